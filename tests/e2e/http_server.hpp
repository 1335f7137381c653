// A small HTTP/1.1 server on 127.0.0.1 for end-to-end tests: serves fixed pages and records every
// request, so that pages can report what they saw by fetching "/report?...".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qs::e2e {

struct Request {
    std::string method;
    std::string target;  // path and query, as sent
    std::string body;
};

class HttpServer {
public:
    // Binds 127.0.0.1 on `port` (0: a free one) and starts serving; throws when it cannot bind.
    explicit HttpServer(std::uint16_t port = 0);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Stops listening and serving, as a server that went down; start() serves again on the same port.
    void stop();
    void start();

    [[nodiscard]] std::uint16_t port() const noexcept { return port_; }
    [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Serves `body` as text/html (or `content_type`) at `path` (without query).
    void page(const std::string& path, std::string body,
              std::string content_type = "text/html; charset=utf-8");

    // Serves `body` at `path` as a download named `file_name` (Content-Disposition: attachment).
    // With `cut_after`, the response promises the whole body but the connection closes after that
    // many bytes of it, as a server that fails half way.
    void attachment(const std::string& path, std::string body, const std::string& file_name,
                    std::string content_type = "application/octet-stream",
                    std::size_t cut_after = std::string::npos);

    // Answers every path with no page with "404 Not Found" and `body` as text/html, in place of a
    // short plain text.
    void not_found_page(std::string body);

    // Requests for `path` (without query) are taken and recorded but not answered, as a server that
    // hangs, until release(`path`) (then they are answered) or stop() (then the connection closes).
    void hold(const std::string& path);
    void release(const std::string& path);

    // Waits for the first request whose target starts with `prefix` and that was not taken before.
    std::optional<Request> wait_for(const std::string& prefix, std::chrono::milliseconds timeout);
    [[nodiscard]] std::vector<Request> requests() const;

private:
    void listen_on(std::uint16_t port);
    void serve();
    void handle(int fd);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    struct Page {
        std::string body;
        std::string content_type;
        std::string headers;  // more header lines, each ending in CRLF
        std::size_t cut_after = std::string::npos;
    };
    std::map<std::string, Page> pages_;
    std::string not_found_html_;
    std::vector<Request> requests_;
    std::vector<bool> taken_;
    std::set<std::string> held_;
    bool stopping_ = false;
};

// Decodes a percent-encoded query value (and '+' as blank).
std::string url_decode(const std::string& text);
// The value of `key` in the query part of `target`.
std::optional<std::string> query_value(const std::string& target, const std::string& key);

}  // namespace qs::e2e
