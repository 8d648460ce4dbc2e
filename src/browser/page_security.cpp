/*
 * Reaches the security verdict on a page, reads the answer of the probe script and words the
 * results for the popover. The script starts the permission queries and returns at once with what
 * is known so far, so a first run can report "unknown" and a later one the real state.
 * read_probe_answer turns that answer into a struct, and the text functions turn its states into
 * lines.
 */
#include "browser/page_security.h"

#include "browser/url.h"
#include "core/json.h"

namespace zuvo {

SecurityVerdict security_verdict(std::string_view committed_url, bool verified_tls)
{
    auto url = Url::parse(committed_url);
    if (!url)
        return { "null", false };
    // Both conditions count: an http address gives false even when verified_tls is true.
    return { url->origin().serialize(), url->scheme() == "https" && verified_tls };
}

// Permission states are kept on the isolated world's window, so they last as long as the
// document and later probes report what the queries answered meanwhile.
const std::string_view SECURITY_PROBE_SCRIPT = R"JS((() => {
  const state = window.__zuvoSecurityPermissionState || (window.__zuvoSecurityPermissionState = {});
  const names = [["geolocation", "location"], ["camera", "camera"], ["microphone", "microphone"]];
  for (const [name, key] of names) {
    if (state[key] !== undefined || state[key + "Pending"]) continue;
    state[key + "Pending"] = true;
    try {
      navigator.permissions.query({ name }).then((status) => {
        state[key] = status.state;
        status.onchange = () => { state[key] = status.state; };
        state[key + "Pending"] = false;
      }, () => {
        state[key] = "unsupported";
        state[key + "Pending"] = false;
      });
    } catch (error) {
      state[key] = "unsupported";
      state[key + "Pending"] = false;
    }
  }
  const playingAudio = Array.from(document.querySelectorAll("audio,video")).some(
    (media) => !media.paused && !media.ended && !media.muted && media.volume > 0);
  return JSON.stringify({
    location: state.location || "unknown",
    camera: state.camera || "unknown",
    microphone: state.microphone || "unknown",
    playingAudio,
  });
})())JS";

Result<ProbeAnswer> read_probe_answer(std::string_view text)
{
    // The script returns text made by JSON.stringify, and that string arrives encoded as JSON once
    // more. The first parse yields the string, the second the object inside it.
    auto outer = TRY(parse_json(text));
    if (!outer.is_string())
        return Error { "The page's security probe did not answer" };
    auto inner = TRY(parse_json(outer.get<std::string>()));
    // Checks for an object before looking up the key. The playingAudio test further down relies on
    // this: an inner value that is not an object has already returned an error at "location".
    auto text_of = [&](const char* key) -> Result<std::string> {
        if (!inner.is_object() || !inner.contains(key) || !inner[key].is_string())
            return Error { "The page's security probe did not answer" };
        return inner[key].get<std::string>();
    };
    ProbeAnswer answer;
    answer.location = TRY(text_of("location"));
    answer.camera = TRY(text_of("camera"));
    answer.microphone = TRY(text_of("microphone"));
    if (!inner.contains("playingAudio") || !inner["playingAudio"].is_boolean())
        return Error { "The page's security probe did not answer" };
    answer.playing_audio = inner["playingAudio"].get<bool>();
    return answer;
}

std::string connection_text(bool secure_https)
{
    return secure_https ? "\u2713  Secure HTTPS connection" : "!  Not a validated HTTPS connection";
}

std::string permission_text(std::string_view state)
{
    if (state == "granted")
        return "Allowed";
    if (state == "denied")
        return "Blocked";
    if (state == "prompt")
        return "Ask first";
    if (state == "unsupported")
        return "Not reported";
    // The script's "unknown", meaning that a query has not settled yet, ends up here.
    return "Checking\u2026";
}

namespace {

std::string padded(std::string_view name, std::string_view value)
{
    std::string line(name);
    // "Audio" has 5 bytes and gets 8 spaces. The size counts bytes, not characters, and a name of
    // 13 or more gets no space.
    if (line.size() < 13)
        line.append(13 - line.size(), ' ');
    return line + std::string(value);
}

} // namespace

std::string permission_line(std::string_view name, std::string_view state)
{
    return padded(name, permission_text(state));
}

std::string audio_line(bool playing)
{
    return padded("Audio", playing ? "Playing" : "Not playing");
}

} // namespace zuvo
