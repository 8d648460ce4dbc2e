#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: routes by path, records every request,
// answers with "Connection: close". Runs on its own thread; stops when destroyed. Given a
// certificate it speaks HTTPS instead.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvo::testing {

struct HttpRequest {
    std::string method;
    std::string target; // path with query, as sent
    std::string path; // without the query
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string header(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8"; // empty: no Content-Type header
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A certificate and its key, PEM files.
struct TlsFiles {
    std::string certificate;
    std::string key;
};

// Makes a self-signed certificate for 127.0.0.1 (valid one day) in `directory` with the
// openssl program; aborts the test binary if it cannot.
TlsFiles make_self_signed_certificate(const std::string& directory);

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Listens on 127.0.0.1 at a free port; aborts the test binary if it cannot.
    HttpServer();
    // The same over TLS with this certificate.
    explicit HttpServer(const TlsFiles& tls);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:{port}{path}" ("https://" with a certificate)
    std::string url(const std::string& path) const;

    // Exact path match (query ignored); unknown paths answer 404.
    void route(const std::string& path, HttpResponse response);
    void route(const std::string& path, Handler handler);

    std::vector<HttpRequest> requests() const;
    std::vector<HttpRequest> requests_for(const std::string& path) const;
    // Waits on the calling thread (no main loop turns) up to `limit_ms` scaled by the tests' time
    // factor (support/time_limits.h); a wait that runs out prints the paths it saw.
    bool wait_for_request(const std::string& path, int limit_ms = 10000) const;

private:
    void serve();
    void handle(int client);

    void* m_tls = nullptr; // the OpenSSL context when serving HTTPS
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = { -1, -1 };
    std::thread m_thread;
    std::vector<std::thread> m_clients; // touched by the serving thread, then joined
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, Handler> m_routes;
    std::vector<HttpRequest> m_requests;
};

} // namespace zuvo::testing
