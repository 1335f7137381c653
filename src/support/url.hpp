// A URL parser that follows the WHATWG URL Standard (parse, serialise, resolve, origin parts).
//
// Hosts that need IDNA processing (non-ASCII labels, or labels starting with "xn--") are refused
// with an error: the web engines we sit on always hand us ASCII hosts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace qs {

class Url {
public:
    // Parses `input` as an absolute URL, or as a reference resolved against `base` when given.
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    // Resolves `reference` against this URL.
    [[nodiscard]] Result<Url> resolve(std::string_view reference) const { return parse(reference, this); }

    // The serialised URL ("href").
    [[nodiscard]] const std::string& href() const { return href_; }
    // Scheme without the trailing ":", lower case.
    [[nodiscard]] std::string_view scheme() const;
    [[nodiscard]] std::string_view username() const;
    [[nodiscard]] std::string_view password() const;
    // Serialised host ("example.com", "127.0.0.1", "[::1]"); empty when the URL has no host.
    [[nodiscard]] std::string_view host() const;
    [[nodiscard]] bool has_host() const { return host_start_ != host_end_ || has_empty_host_; }
    // Port; nullopt when absent. A port equal to the scheme's default is never stored.
    [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
    // Path as serialised ("/a/b", or the opaque path of "mailto:x").
    [[nodiscard]] std::string_view pathname() const;
    // Query without the leading "?"; nullopt when the URL has none (distinct from an empty query).
    [[nodiscard]] std::optional<std::string_view> query() const;
    // Fragment without the leading "#"; nullopt when the URL has none.
    [[nodiscard]] std::optional<std::string_view> fragment() const;
    // True for URLs such as "mailto:x" whose path is opaque (not hierarchical).
    [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
    // True for the special schemes: http, https, ws, wss, ftp, file.
    [[nodiscard]] bool is_special() const;

    // Default port of a special scheme, if it has one.
    static std::optional<std::uint16_t> default_port(std::string_view scheme);

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    Url() = default;
    friend class UrlParser;

    std::string href_;
    // Offsets into href_.
    std::uint32_t scheme_end_ = 0;  // position of ':'
    std::uint32_t username_start_ = 0, username_end_ = 0;
    std::uint32_t password_start_ = 0, password_end_ = 0;
    std::uint32_t host_start_ = 0, host_end_ = 0;
    std::uint32_t path_start_ = 0, path_end_ = 0;
    std::optional<std::uint32_t> query_start_;     // position after '?'
    std::optional<std::uint32_t> fragment_start_;  // position after '#'
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    bool has_empty_host_ = false;
};

}  // namespace qs
