// The command bridge of the GTK platform (the script each web view gets, calls in,
// answers out), the interface's assets and downloads.

#include "platform/gtk/gtk_internal.h"

#include "core/json.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

namespace zuvo::platform {

std::string bridge_script(const std::string& label, const std::string& window_label)
{
    // The shape is documented in platform.h. Calls travel as JSON text ([name, args
    // text]) and answers as {"ok", "value"|"error"} text, so no JSCValue conversion can
    // reorder keys or turn a rejection into an Error object.
    return "(() => {\n"
           "  if (window.__ZUVO__) return;\n"
           "  const label = "
        + to_compact_json(Json(label))
        + ";\n"
          "  const windowLabel = "
        + to_compact_json(Json(window_label))
        + ";\n"
          "  const channel = window.webkit.messageHandlers."
        + kBridgeChannel
        + ";\n"
          "  const listeners = new Map();\n"
          // Events sent before the interface listens for them (a menu item chosen while it
          // loads) wait for the first listener instead of being lost; a few at most.
          "  const held = [];\n"
          "  const deliver = (event, payloadText) => {\n"
          "    const set = listeners.get(event);\n"
          "    if (!set || set.size === 0) {\n"
          "      held.push([event, payloadText]);\n"
          "      if (held.length > "
        + std::to_string(kEventsHeldForInterface)
        + ") held.shift();\n"
          "      return;\n"
          "    }\n"
          "    const payload = JSON.parse(payloadText);\n"
          "    for (const entry of [...set]) {\n"
          "      try { entry.callback({ event, payload }); } catch (error) { console.error(error); }\n"
          "    }\n"
          "  };\n"
          "  const invoke = (name, args) => {\n"
          "    let argsText;\n"
          "    try { argsText = JSON.stringify(args === undefined ? {} : args); }\n"
          "    catch (error) { return Promise.reject(String(error)); }\n"
          "    return channel.postMessage(JSON.stringify([String(name), argsText === undefined ? 'null' : argsText]))\n"
          "      .then((text) => {\n"
          "        const answer = JSON.parse(text);\n"
          "        if (answer.ok) return answer.value;\n"
          "        throw answer.error;\n"
          "      }, (error) => { throw String(error && error.message ? error.message : error); });\n"
          "  };\n"
          "  const listen = (event, callback) => {\n"
          "    let set = listeners.get(event);\n"
          "    if (!set) { set = new Set(); listeners.set(event, set); }\n"
          "    const entry = { callback };\n"
          "    set.add(entry);\n"
          // Held events go out after the listener's caller has finished subscribing, in the
          // order they were sent.
          "    if (held.some((h) => h[0] === event)) {\n"
          "      const mine = held.filter((h) => h[0] === event);\n"
          "      held.splice(0, held.length, ...held.filter((h) => h[0] !== event));\n"
          "      queueMicrotask(() => { for (const [name, text] of mine) deliver(name, text); });\n"
          "    }\n"
          "    return () => { set.delete(entry); };\n"
          "  };\n"
          "  Object.defineProperty(window, '__ZUVO_DISPATCH__', { value: deliver });\n"
          "  Object.defineProperty(window, '__ZUVO__', {\n"
          "    value: Object.freeze({ label, windowLabel, invoke, listen }),\n"
          "  });\n"
          "})();\n";
}

namespace {

// Holds the engine's reply object until the core answers, from whatever thread. It is
// released on the main thread only, after the answer.
struct PendingReply {
    ScriptReplyPtr reply;
    GObjectPtr<JSCContext> context;
};

// The answer as the page's script reads it. Made on the answering thread: an answer may be
// tens of megabytes (the bookmark tree), and the main thread only hands it to the engine. The
// head goes in front of the text where it lies: an answer written with room to spare is not
// copied into a second buffer as large.
std::string envelope(bool ok, std::string text)
{
    if (!ok)
        return "{\"ok\":false,\"error\":" + to_compact_json(Json(text)) + "}";
    constexpr std::string_view head = "{\"ok\":true,\"value\":";
    if (text.empty())
        text = "null";
    text.insert(0, head);
    text += '}';
    return text;
}

void answer(const PendingReply& pending, std::string envelope)
{
    // Handed over as bytes: the engine keeps an ASCII text as it is, where from a C string it
    // widens every text to UTF-16 first, which nearly doubled the main thread's time over an
    // answer of 20 MB (the bookmark tree).
    auto* owned = new std::string(std::move(envelope));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(pending.context.get(), bytes));
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(pending.reply.get(), value.get());
}

} // namespace

void GtkPlatform::handle_invocation(ViewEntry* entry, std::string_view message, WebKitScriptMessageReply* reply,
                                    JSCContext* context)
{
    if (entry->kind == ViewKind::Page && *entry->calls_in_flight >= kPageCallsInFlight) {
        webkit_script_message_reply_return_error_message(reply, "Too many calls at once");
        return;
    }
    auto text = read_call(message);
    if (!text) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge call");
        return;
    }
    Invocation call;
    call.caller_label = entry->label;
    call.window_label = entry->window_label;
    call.command = std::move(text->command);
    call.args_json = std::move(text->args_json);
    call.origin.url = entry->committed_uri;
    call.origin.kind = is_interface_url(entry->committed_uri) ? OriginKind::Local : OriginKind::Remote;

    // The answer is made in the context the call came from.
    auto* pending = new PendingReply { ScriptReplyPtr(webkit_script_message_reply_ref(reply)), take_ref(context) };
    ++*entry->calls_in_flight;
    call.reply
        = std::make_shared<Reply>(call.command, [pending, held = entry->calls_in_flight](bool ok, std::string text) {
              // The engine's reply is answered on the main thread only.
              auto status = run_on_main([pending, held, text = envelope(ok, std::move(text))]() mutable {
                  std::unique_ptr<PendingReply> owned(pending);
                  answer(*owned, std::move(text));
                  --*held;
              });
              if (!status.ok())
                  std::fprintf(stderr, "could not answer a bridge call: %s\n", status.message().c_str());
          });

    InvokeHandler handler;
    {
        std::lock_guard guard(m_handlers_mutex);
        handler = m_invoke_handler;
    }
    if (handler)
        handler(std::move(call));
    else
        call.reply->reject("Command " + call.command + " not found");
}

// ---- Assets --------------------------------------------------------------------------

void GtkPlatform::serve_asset(WebKitURISchemeRequest* request)
{
    AssetProvider provider;
    {
        std::lock_guard guard(m_handlers_mutex);
        provider = m_asset_provider;
    }
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
    std::optional<AssetResponse> asset = provider ? provider(path) : std::nullopt;
    if (!asset) {
        GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s was not found", path.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    GBytesPtr bytes(g_bytes_new(asset->body.data(), asset->body.size()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), gint64(asset->body.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [name, value] : asset->headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---- Downloads -----------------------------------------------------------------------

namespace {

struct DownloadState {
    GtkPlatform* platform;
    std::uint64_t id;
    std::string label;
    std::string url;
    bool refused = false;
    bool failed = false;
    std::string destination; // where the engine was told to write, once it was
    // Kept from the start: a download outlives its view, and whoever accepted it must hear
    // how it ended.
    std::function<void(const std::string&, const DownloadFinished&)> finished_handler;
};

std::uint64_t g_next_download = 0;

// Received bytes of the running downloads, by our number: written on the main thread as data
// arrives, read by the download monitors on their own threads.
std::mutex g_received_mutex;
std::map<std::uint64_t, std::uint64_t> g_received;

void on_download_received_data(WebKitDownload* download, guint64, gpointer data)
{
    auto* state = static_cast<DownloadState*>(data);
    const auto bytes = webkit_download_get_received_data_length(download);
    std::lock_guard lock(g_received_mutex);
    g_received[state->id] = bytes;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data)
{
    auto* state = static_cast<DownloadState*>(data);
    ViewEntry* entry = state->platform->find_view(state->label);
    std::optional<std::string> path;
    if (entry && entry->handlers.download) {
        path = entry->handlers.download(state->label, { state->id, state->url, suggested ? suggested : "" });
        state->finished_handler = entry->handlers.download_finished;
    }
    if (!path) {
        state->refused = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    // WebKit fails on an existing file and then deletes it: only ever hand it a new path.
    // An accepted download that cannot go there ends as failed.
    if (path->empty() || !g_path_is_absolute(path->c_str())
        || g_file_test(path->c_str(), GFileTest(G_FILE_TEST_EXISTS | G_FILE_TEST_IS_SYMLINK))) {
        state->failed = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, path->c_str());
    state->destination = *path;
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, gpointer data)
{
    static_cast<DownloadState*>(data)->failed = true;
}

// The engine calls a download finished when its connection closes, also before the end the
// response announced: fewer bytes than its Content-Length is a cut-off file. A length that
// counts encoded bytes (Content-Encoding) says nothing about the bytes written.
bool ended_short(WebKitDownload* download)
{
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response)
        return false;
    const guint64 announced = webkit_uri_response_get_content_length(response);
    if (announced == 0)
        return false;
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        const char* encoding = soup_message_headers_get_one(headers, "Content-Encoding");
        if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0)
            return false;
    }
    return webkit_download_get_received_data_length(download) < announced;
}

// Also fires after "failed".
void on_download_finished(WebKitDownload* download, gpointer data)
{
    std::unique_ptr<DownloadState> state(static_cast<DownloadState*>(data));
    g_signal_handlers_disconnect_by_data(download, data);
    {
        std::lock_guard lock(g_received_mutex);
        g_received.erase(state->id);
    }
    if (!state->failed && !state->refused && ended_short(download))
        state->failed = true;
    // A failed download leaves no part of its file under the name meant for the whole one. Only
    // the path the engine was handed is ours to remove: it did not exist before.
    if (state->failed && !state->destination.empty())
        (void)g_remove(state->destination.c_str());
    if (state->refused || !state->finished_handler)
        return;
    DownloadFinished finished;
    finished.id = state->id;
    finished.url = state->url;
    if (const char* destination = webkit_download_get_destination(download))
        finished.final_path = destination;
    finished.success = !state->failed;
    state->finished_handler(state->label, finished);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    auto* platform = static_cast<GtkPlatform*>(data);
    WebKitWebView* view = webkit_download_get_web_view(download);
    ViewEntry* entry = view ? platform->find_view(view) : nullptr;
    if (!entry || entry->kind != ViewKind::Page) {
        webkit_download_cancel(download);
        return;
    }
    auto* state = new DownloadState { platform, ++g_next_download, entry->label, "", false, false, {} };
    if (WebKitURIRequest* request = webkit_download_get_request(download))
        state->url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
    g_signal_connect(download, "received-data", G_CALLBACK(on_download_received_data), state);
}

} // namespace

std::optional<std::uint64_t> GtkPlatform::download_received_bytes(std::uint64_t download_id)
{
    std::lock_guard lock(g_received_mutex);
    auto it = g_received.find(download_id);
    if (it == g_received.end())
        return std::nullopt;
    return it->second;
}

void GtkPlatform::connect_downloads()
{
    g_signal_connect(m_page_context.get(), "download-started", G_CALLBACK(on_download_started), this);
}

} // namespace zuvo::platform
