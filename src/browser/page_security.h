#pragma once
// What the security popover tells about a page: the verdict the browser itself reaches
// from the committed address and the certificate, the probe that reads the permissions
// and the audio from the browser's isolated script world, and the popover's texts.

#include "core/result.h"

#include <string>
#include <string_view>

namespace zuvo {

// The origin to show ("null" for an opaque one or an address that does not parse), and
// whether this is a validated HTTPS page: an https address whose certificate verified.
struct SecurityVerdict {
    std::string origin;
    bool secure_https = false;
};
SecurityVerdict security_verdict(std::string_view committed_url, bool verified_tls);

// The probe answers the JSON text of {location, camera, microphone, playingAudio}. It runs
// in the browser's isolated world: the page's own scripts cannot replace what it calls,
// and its permission record lives where they cannot write.
extern const std::string_view SECURITY_PROBE_SCRIPT;

struct ProbeAnswer {
    std::string location;
    std::string camera;
    std::string microphone;
    bool playing_audio = false;
};
// The probe's completion value as it arrives: a JSON string holding that object.
Result<ProbeAnswer> read_probe_answer(std::string_view text);

// The popover's value texts.
std::string connection_text(bool secure_https);
// "granted" -> "Allowed", "denied" -> "Blocked", "prompt" -> "Ask first",
// "unsupported" -> "Not reported", anything else -> "Checking…".
std::string permission_text(std::string_view state);
// "Location     Allowed", the name padded to 13 characters.
std::string permission_line(std::string_view name, std::string_view state);
std::string audio_line(bool playing);

} // namespace zuvo
