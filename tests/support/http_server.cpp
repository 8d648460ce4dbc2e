/*
 * Accepts connections on a thread of its own and gives each one a further thread, which parses a
 * single request, records it, runs the matching handler, writes the response and closes. The test
 * thread and the connection threads share the routes and the recorded requests under m_mutex, and
 * m_changed wakes a test that waits for a request. Routes can be added while the server runs, but
 * a path requested before its route exists gets a 404. A byte written to the m_wake pipe stops the
 * threads on destruction.
 */
#include "support/http_server.h"

#include "support/time_limits.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zuvo::testing {

namespace {

// Header names are lowered both when stored and when looked up, which makes them match in any
// case. The cast matters because std::tolower is undefined for negative char values.
std::string lower(std::string text)
{
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

// One call may take only part of the data, so it loops until all is sent. It gives up silently
// when the peer has gone; on a plain socket MSG_NOSIGNAL turns that into an error return where
// SIGPIPE would end the test process.
void write_all(int fd, SSL* ssl, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ssl ? SSL_write(ssl, data.data() + done, int(data.size() - done))
                        : ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

} // namespace

// A header that was not sent and one sent empty both give "".
std::string HttpRequest::header(const std::string& name) const
{
    auto it = headers.find(lower(name));
    return it == headers.end() ? "" : it->second;
}

HttpServer::HttpServer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one, so servers
    // in parallel tests do not collide.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(m_listener, 64) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        std::perror("test HTTP server");
        std::abort();
    }
    m_port = ntohs(address.sin_port);
    // The thread starts last, as serve() uses the listener and the wake pipe at once.
    m_thread = std::thread([this] { serve(); });
}

TlsFiles make_self_signed_certificate(const std::string& directory)
{
    TlsFiles files { directory + "/certificate.pem", directory + "/key.pem" };
    const std::string key_out = files.key, cert_out = files.certificate;
    pid_t child = ::fork();
    if (child == 0) {
        const char* argv[] = { "openssl",  "req",           "-x509",   "-newkey",
                               "rsa:2048", "-nodes",        "-days",   "1",
                               "-subj",    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                               "-keyout",  key_out.c_str(), "-out",    cert_out.c_str(),
                               nullptr };
        // This hides the program's progress output. If exec fails, _exit(127) ends the child
        // without running the parent's exit handlers, and the parent sees a non-zero status.
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execvp("openssl", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "test HTTPS server: openssl could not make a certificate\n");
        std::abort();
    }
    return files;
}

// The delegated constructor has already started the serving thread, so m_tls is set under the
// mutex that handle() takes to read it.
HttpServer::HttpServer(const TlsFiles& tls) : HttpServer()
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, tls.certificate.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(context, tls.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        ERR_print_errors_fp(stderr);
        std::abort();
    }
    std::lock_guard guard(m_mutex);
    m_tls = context;
}

// The byte is never read, so the pipe stays readable and wakes serve() and each connection waiting
// in poll. The serving thread is joined first because it alone adds to m_clients; after that the
// list is stable and can be joined. Descriptors and the TLS context go last, when no thread uses
// them.
HttpServer::~HttpServer()
{
    char byte = 0;
    (void)!::write(m_wake[1], &byte, 1);
    m_thread.join();
    for (auto& client : m_clients)
        client.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    if (m_tls)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
}

std::string HttpServer::url(const std::string& path) const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpServer::route(const std::string& path, HttpResponse response)
{
    route(path, [response](const HttpRequest&) { return response; });
}

// A second call for the same path replaces the earlier handler.
void HttpServer::route(const std::string& path, Handler handler)
{
    std::lock_guard guard(m_mutex);
    m_routes[path] = std::move(handler);
}

// Returns a copy, so the caller can walk it while connection threads go on adding requests.
std::vector<HttpRequest> HttpServer::requests() const
{
    std::lock_guard guard(m_mutex);
    return m_requests;
}

std::vector<HttpRequest> HttpServer::requests_for(const std::string& path) const
{
    std::lock_guard guard(m_mutex);
    std::vector<HttpRequest> out;
    for (auto& request : m_requests)
        if (request.path == path)
            out.push_back(request);
    return out;
}

bool HttpServer::wait_for_request(const std::string& path, int limit_ms) const
{
    const auto limit = scaled(std::chrono::milliseconds(limit_ms));
    std::unique_lock lock(m_mutex);
    // The condition is tested before waiting, so a request that came before the call counts and
    // returns at once.
    const bool arrived = m_changed.wait_for(lock, limit, [&] {
        for (auto& request : m_requests)
            if (request.path == path)
                return true;
        return false;
    });
    if (!arrived) {
        std::string seen = "requests for";
        for (auto& request : m_requests)
            seen += " " + request.path;
        note_seen(m_requests.empty() ? "no request at " + url("") : seen);
        // The list of paths is built under the lock, which is released before reporting so that
        // connections are not held up.
        lock.unlock();
        report_timeout("a request for " + path, limit);
    }
    return arrived;
}

void HttpServer::serve()
{
    for (;;) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The wake pipe is checked before the listener, so stopping wins over a connection that is
        // still pending.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            // One thread per connection: the engine opens spare connections it may never use.
            if (client >= 0)
                m_clients.emplace_back([this, client] {
                    handle(client);
                    ::close(client);
                });
        }
    }
}

void HttpServer::handle(int client)
{
    SSL* ssl = nullptr;
    {
        std::lock_guard guard(m_mutex);
        if (m_tls)
            ssl = SSL_new(static_cast<SSL_CTX*>(m_tls));
    }
    // Ends the TLS session on every return path. It runs before the calling thread closes the
    // socket, so SSL_shutdown can still send its notice.
    struct SslGuard {
        SSL* ssl;
        ~SslGuard()
        {
            if (ssl) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
        }
    } ssl_guard { ssl };
    if (ssl) {
        // A client that refuses the certificate ends here.
        const auto limit = scaled(std::chrono::seconds(5));
        // The limit is split into seconds and microseconds: 7500 ms gives 7 s and 500000 µs. It
        // bounds SSL_accept, which blocks outside the poll below.
        timeval timeout { time_t(limit.count() / 1000), suseconds_t(limit.count() % 1000 * 1000) };
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) != 1)
            return;
    }
    // Read the head, then as much body as Content-Length says; give up after 5 s (scaled).
    std::string data;
    size_t head_end = std::string::npos;
    // One deadline covers head and body together, so a client sending a byte at a time cannot
    // extend it.
    auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(5));
    char buffer[8192];
    // Appends one chunk to data; false means the time ran out, the server is stopping, or the peer
    // closed or failed.
    auto read_more = [&]() {
        pollfd fds[2] = { { client, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Bytes OpenSSL has already decrypted do not show up in poll on the socket, so waiting
        // then could stall with data at hand.
        const bool buffered = ssl && SSL_pending(ssl) > 0;
        if (!buffered && (left.count() <= 0 || ::poll(fds, 2, int(left.count())) <= 0 || fds[1].revents))
            return false;
        ssize_t n = ssl ? SSL_read(ssl, buffer, int(sizeof(buffer))) : ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        data.append(buffer, size_t(n));
        return true;
    };
    // The whole buffer is searched each time, so a blank line split over two reads is found. A
    // connection that never sends a full head ends here unrecorded.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
        if (!read_more())
            return;

    HttpRequest request;
    size_t line_end = data.find("\r\n");
    std::string line = data.substr(0, line_end);
    // The target lies between the first and last space: "GET /a?x=1 HTTP/1.1" has them at 3 and
    // 10, giving "/a?x=1" and the path "/a". A line with fewer than two spaces is dropped.
    size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || b == a)
        return;
    request.method = line.substr(0, a);
    request.target = line.substr(a + 1, b - a - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    size_t pos = line_end + 2;
    while (pos < head_end) {
        size_t end = data.find("\r\n", pos);
        std::string header = data.substr(pos, end - pos);
        size_t colon = header.find(':');
        if (colon != std::string::npos) {
            std::string value = header.substr(colon + 1);
            // A value of spaces only becomes empty, as find_first_not_of then returns npos and
            // erase removes everything.
            value.erase(0, value.find_first_not_of(' '));
            request.headers[lower(header.substr(0, colon))] = value;
        }
        pos = end + 2;
    }
    // Without the header this parses "" to 0, so no body is awaited.
    size_t length = std::strtoul(request.header("content-length").c_str(), nullptr, 10);
    while (data.size() < head_end + 4 + length)
        if (!read_more())
            break;
    // The 4 skips the blank line's "\r\n\r\n". If reading stopped early, the body is recorded as
    // far as it came.
    request.body = data.substr(head_end + 4, length);

    // The handler is copied under the lock and called after its release, so it may itself call
    // route() or requests(), which take the same non-recursive mutex. The request is recorded
    // first, so wait_for_request can return before the response is sent.
    Handler handler;
    {
        std::lock_guard guard(m_mutex);
        m_requests.push_back(request);
        if (auto it = m_routes.find(request.path); it != m_routes.end())
            handler = it->second;
    }
    m_changed.notify_all();

    HttpResponse response = handler ? handler(request) : HttpResponse { 404, "text/plain", {}, "not found" };
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    // An empty type sends no Content-Type; a Content-Length among the headers replaces the
    // true one (a server that lies about its body).
    if (!response.content_type.empty())
        out += "Content-Type: " + response.content_type + "\r\n";
    bool declared = false;
    for (auto& [name, value] : response.headers)
        declared = declared || lower(name) == "content-length";
    if (!declared)
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    // no-store keeps the client from answering a later load out of its cache, which would leave
    // that load out of m_requests.
    out += "Connection: close\r\nCache-Control: no-store\r\n";
    for (auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    // HEAD gets the same headers, with the length of the body it would have had, but no body.
    if (request.method != "HEAD")
        out += response.body;
    write_all(client, ssl, out);
}

} // namespace zuvo::testing
