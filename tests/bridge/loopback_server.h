/*
 * Answers HTTP requests from a fixed map of pages on a background thread, so a test can turn its
 * GUI loop on its own thread meanwhile. The constructor binds, listens and starts the thread, so
 * url() is usable as soon as it returns. The thread accepts a client, reads its request header,
 * records the path, replies and closes the connection. The path record is shared between threads
 * under a mutex, while the pages do not change after construction.
 */
#pragma once
// A tiny HTTP/1.0 server on 127.0.0.1 for GUI tests: fixed pages by path, every request
// path recorded. One connection at a time; stops with the object.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LoopbackServer {
public:
    struct Page {
        std::string type;
        std::string body;
    };

    explicit LoopbackServer(std::map<std::string, Page> pages) : m_pages(std::move(pages))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname below reads back which one, for
        // url().
        addr.sin_port = 0;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started last, once the descriptor that serve() polls is listening.
        m_thread = std::thread([this] { serve(); });
    }

    // The thread is joined before the descriptor is closed, so it never polls a closed one. An
    // idle thread notices the flag within about 50 ms.
    ~LoopbackServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    std::vector<std::string> requested() const
    {
        std::lock_guard guard(m_mutex);
        return m_requested;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd pfd { m_fd, POLLIN, 0 };
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            handle(client);
            ::close(client);
        }
    }

    void handle(int client)
    {
        std::string request;
        char buffer[4096];
        // A header may arrive in pieces, so reading goes on to the blank line. A silent client is
        // dropped after 100 polls of 50 ms, about five seconds.
        for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos; ++i) {
            pollfd pfd { client, POLLIN, 0 };
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            auto n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, size_t(n));
        }
        auto first_space = request.find(' ');
        auto second_space = request.find(' ', first_space + 1);
        if (first_space == std::string::npos || second_space == std::string::npos)
            return;
        // For "GET /page.html HTTP/1.0" the spaces are at 3 and 14, so ten characters from
        // position 4 are taken.
        std::string path = request.substr(first_space + 1, second_space - first_space - 1);
        {
            std::lock_guard guard(m_mutex);
            m_requested.push_back(path);
        }
        // The record keeps the query but the lookup drops it. Without a question mark the position
        // is npos and substr keeps the whole path.
        auto query = path.find('?');
        auto it = m_pages.find(path.substr(0, query));
        std::string response;
        if (it == m_pages.end()) {
            response = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            response = "HTTP/1.0 200 OK\r\nContent-Type: " + it->second.type
                + "\r\nContent-Length: " + std::to_string(it->second.body.size())
                + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + it->second.body;
        }
        // A write may take only part of the response, so the rest is sent from where it stopped.
        for (size_t sent = 0; sent < response.size();) {
            auto n = ::write(client, response.data() + sent, response.size() - sent);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
    }

    std::map<std::string, Page> m_pages;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requested;
};
