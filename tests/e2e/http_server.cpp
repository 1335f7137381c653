/*
 * Runs a loopback HTTP server on its own threads: an accept thread polls the listening socket and
 * gives each accepted connection a worker, which reads one request, chooses an answer, records the
 * request and writes the response. Callers set pages, hold paths and wait for requests meanwhile,
 * so those tables are guarded by mutex_, while arrived_ signals recorded requests as well as
 * releases and stopping. The accept thread joins its workers before it ends, so stopping waits for
 * them all. The query helpers at the end work on plain strings and need no server.
 */
#include "http_server.hpp"

#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qs::e2e {

HttpServer::HttpServer(std::uint16_t port) { listen_on(port); }

void HttpServer::listen_on(std::uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    // Lets start() bind the same port again while connections from the previous run linger in
    // TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0) {
        ::close(listener_);
        throw std::runtime_error("bind/listen failed on port " + std::to_string(port));
    }
    // For port 0 the kernel picks the port, so it is read back here; start() later reuses port_.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because serve() reads listener_ without the lock.
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::stop() {
    // A second call, such as the destructor's after an explicit stop(), ends here; joining thread_
    // twice would throw.
    if (listener_ < 0) return;
    {
        // Set under the lock so that a held worker cannot miss the wake-up between testing
        // stopping_ and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    arrived_.notify_all();  // held requests end
    ::shutdown(listener_, SHUT_RDWR);
    // serve() joins the workers before it returns, so afterwards nothing uses the listener or
    // workers_. A connection idle in handle() can delay this by up to five seconds.
    thread_.join();
    ::close(listener_);
    listener_ = -1;
    workers_.clear();
}

void HttpServer::start() {
    if (listener_ >= 0) return;
    {
        std::lock_guard lock(mutex_);
        // Must precede listen_on(), whose new thread would otherwise see the old flag and end at
        // once.
        stopping_ = false;
    }
    listen_on(port_);
}

void HttpServer::page(const std::string& path, std::string body, std::string content_type) {
    std::lock_guard lock(mutex_);
    pages_[path] = {std::move(body), std::move(content_type), {}, std::string::npos};
}

void HttpServer::attachment(const std::string& path, std::string body, const std::string& file_name,
                            std::string content_type, std::size_t cut_after) {
    std::lock_guard lock(mutex_);
    pages_[path] = {std::move(body), std::move(content_type),
                    "Content-Disposition: attachment; filename=\"" + file_name + "\"\r\n", cut_after};
}

void HttpServer::not_found_page(std::string body) {
    std::lock_guard lock(mutex_);
    not_found_html_ = std::move(body);
}

void HttpServer::hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
}

void HttpServer::release(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(path);
    }
    // Held workers and wait_for() callers share arrived_, so all are woken and recheck their own
    // conditions.
    arrived_.notify_all();
}

std::optional<Request> HttpServer::wait_for(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Request> found;
    // The predicate runs under the lock and before any sleep, so a request recorded earlier is
    // found at once. Marking it taken makes repeated calls with one prefix return successive
    // requests in recorded order; a timeout leaves the result empty.
    arrived_.wait_for(lock, timeout, [&] {
        for (std::size_t i = 0; i < requests_.size(); ++i) {
            if (!taken_[i] && requests_[i].target.rfind(prefix, 0) == 0) {
                taken_[i] = true;
                found = requests_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<Request> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpServer::serve() {
    for (;;) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 200) < 0) break;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        if ((p.revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Browsers open spare connections and may leave them idle, so each gets its own thread.
        workers_.emplace_back([this, fd] {
            handle(fd);
            ::close(fd);
        });
    }
    for (auto& worker : workers_) worker.join();
}

void HttpServer::handle(int fd) {
    // One request per connection; the response says "Connection: close".
    std::string data;
    char buffer[65536];
    std::size_t header_end = std::string::npos;
    std::size_t content_length = 0;
    // One recv may bring only part of a request. With header_end at 100 and a content length of
    // 20, reading goes on until 124 bytes are there. A closed connection or five silent seconds
    // ends the worker with nothing recorded.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
        if (header_end == std::string::npos) {
            header_end = data.find("\r\n\r\n");
            if (header_end != std::string::npos) {
                // Header names are case-insensitive, hence the lowered copy. 15 is the length of
                // "content-length:", and stoul skips the blank after it.
                std::string lower = data.substr(0, header_end);
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const auto at = lower.find("content-length:");
                if (at != std::string::npos) content_length = std::stoul(lower.substr(at + 15));
            }
        }
        if (header_end != std::string::npos && data.size() >= header_end + 4 + content_length) break;
    }
    Request request;
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4.
    const auto first_space = data.find(' ');
    const auto second_space = data.find(' ', first_space + 1);
    request.method = data.substr(0, first_space);
    request.target = data.substr(first_space + 1, second_space - first_space - 1);
    request.body = data.substr(header_end + 4, content_length);

    std::string path = request.target.substr(0, request.target.find('?'));
    std::string status = "404 Not Found";
    std::string body = "not found";
    std::string type = "text/plain";
    std::string headers;
    std::size_t cut_after = std::string::npos;
    {
        std::unique_lock lock(mutex_);
        // A held request is recorded before the wait, so wait_for() can see it while the client
        // hangs. The flag is kept because held_ no longer has the path after release, and the
        // request would be recorded twice.
        const bool held = held_.contains(path);
        if (held) {
            requests_.push_back(request);
            taken_.push_back(false);
            arrived_.notify_all();
            arrived_.wait(lock, [&] { return stopping_ || !held_.contains(path); });
            if (stopping_) return;
        }
        // Looked up after any hold, so a page set during it is served. A registered page also wins
        // over the built-in "/report" answer.
        if (auto it = pages_.find(path); it != pages_.end()) {
            status = "200 OK";
            body = it->second.body;
            type = it->second.content_type;
            headers = it->second.headers;
            cut_after = it->second.cut_after;
        } else if (path.rfind("/report", 0) == 0 || path == "/favicon.ico") {
            status = "204 No Content";
            body.clear();
        } else if (!not_found_html_.empty()) {
            body = not_found_html_;
            type = "text/html; charset=utf-8";
        }
        if (!held) {
            requests_.push_back(request);
            taken_.push_back(false);
        }
    }
    arrived_.notify_all();
    std::string response =
        "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
        "\r\nCache-Control: no-store\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
    // Content-Length above still counts the full body. With 150 header bytes, a body of 1000 and
    // cut_after 300, 1150 bytes shrink to 450.
    if (cut_after < body.size()) response.resize(response.size() - body.size() + cut_after);
    std::size_t sent = 0;
    while (sent < response.size()) {
        // send may take only part of the data; MSG_NOSIGNAL makes a vanished client an error here
        // instead of a SIGPIPE that ends the process.
        const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
}

std::string url_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two characters after it is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> query_value(const std::string& target, const std::string& key) {
    const auto q = target.find('?');
    if (q == std::string::npos) return std::nullopt;
    std::size_t at = q + 1;
    while (at <= target.size()) {
        auto end = target.find('&', at);
        if (end == std::string::npos) end = target.size();
        const std::string pair = target.substr(at, end - at);
        const auto eq = pair.find('=');
        // The first match wins, and the key is compared undecoded. In
        // "/report?name=shown&value=%2Fa%201", "value" gives "/a 1"; a key without '=' gives an
        // empty string, a missing one nullopt.
        if (pair.substr(0, eq) == key) return eq == std::string::npos ? "" : url_decode(pair.substr(eq + 1));
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace qs::e2e
