// Where a page call comes from: Local (the program's own front end or its local asset origin) or
// Remote (any other page), decided from the calling page's URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"
#include "support/url.hpp"

namespace qs {

// The origin under which the window shell serves built-in files. Its host sits under the reserved
// ".localhost" domain, so it can never name a host on the network.
inline constexpr std::string_view kLocalAssetScheme = "http";
inline constexpr std::string_view kLocalAssetHost = "quillstone.localhost";
inline constexpr std::string_view kLocalAssetOrigin = "http://quillstone.localhost";

// Custom URI-scheme protocols are reached over http at "<name>.localhost".
inline constexpr std::string_view kCustomProtocolDomain = "localhost";

class CallOrigin {
public:
    static CallOrigin local() { return CallOrigin(); }
    static CallOrigin remote(Url page_url) {
        CallOrigin origin;
        origin.local_ = false;
        origin.url_.emplace(std::move(page_url));
        return origin;
    }
    // A remote caller whose page address could not be read; no URL pattern can match it.
    static CallOrigin remote_without_url() {
        CallOrigin origin;
        origin.local_ = false;
        return origin;
    }

    [[nodiscard]] bool is_local() const noexcept { return local_; }
    [[nodiscard]] bool is_remote() const noexcept { return !local_; }
    // The calling page's URL for a remote caller, when known.
    [[nodiscard]] const Url* remote_url() const noexcept { return url_ ? &*url_ : nullptr; }

private:
    CallOrigin() = default;

    std::optional<Url> url_;
    bool local_ = true;
};

struct OriginContext {
    // The manifest's front-end location when it is a URL; nullopt when the front end is a folder of
    // built-in files, in which case the local asset origin takes its place.
    std::optional<Url> frontend_location;
    Url asset_origin;
    // Names of the custom URI-scheme protocols registered with the window shell.
    std::vector<std::string> custom_protocols;
};

// Parses kLocalAssetOrigin.
[[nodiscard]] Result<Url> parse_local_asset_origin();

// Whether `url` is on the local asset origin: its scheme and host, and no port of its own. A URL
// that names a port is somewhere else: whatever listens there is not the program.
[[nodiscard]] bool on_local_asset_origin(const Url& url, const Url& asset_origin);

// Local when the page is on the local asset origin, on the scheme, host and port of
// the front-end base, or on "http://<custom protocol>.localhost"; Remote otherwise.
[[nodiscard]] CallOrigin classify_origin(const Url& page_url, const OriginContext& context);
// Same, for a URL as the web engine reports it; text that does not parse is Remote.
[[nodiscard]] CallOrigin classify_origin(std::string_view page_url, const OriginContext& context);

}  // namespace qs
