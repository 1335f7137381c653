#include "policy/call_origin.hpp"

#include <algorithm>

namespace qs {
namespace {

// After WHATWG host parsing a host is a domain unless it is an IPv6 literal ("[...]") or an IPv4
// address, which the parser always serialises as dotted decimal (a domain cannot end in a number).
bool host_is_domain(const Url& url) {
    const std::string_view host = url.host();
    if (host.empty() || host.front() == '[') return false;
    return !std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// A base whose scheme is followed by "/" (not an opaque-path URL such as "mailto:x").
bool is_hierarchical(const Url& url) {
    const std::string& href = url.href();
    const std::size_t after_colon = url.scheme().size() + 1;
    return after_colon < href.size() && href[after_colon] == '/';
}

bool same_scheme_host_port(const Url& page, const Url& base) {
    // Url never stores a default port, so "https://h:443" and "https://h" compare equal here.
    return is_hierarchical(base) && page.scheme() == base.scheme() && page.has_host() == base.has_host() &&
           page.host() == base.host() && page.port() == base.port();
}

// Only "http://<name>.localhost" counts: the name alone would let any remote site choose a first
// label equal to a protocol name and be taken for a local page.
bool on_custom_protocol_host(const Url& page, const std::vector<std::string>& protocols) {
    if (page.scheme() != "http" || !host_is_domain(page)) return false;
    const std::string_view host = page.host();
    const std::size_t dot = host.find('.');
    if (dot == std::string_view::npos) return false;  // a dotless domain gives an empty name
    const std::string_view name = host.substr(0, dot);
    if (name.empty() || host.substr(dot + 1) != kCustomProtocolDomain) return false;
    return std::find(protocols.begin(), protocols.end(), name) != protocols.end();
}

}  // namespace

Result<Url> parse_local_asset_origin() { return Url::parse(kLocalAssetOrigin); }

bool on_local_asset_origin(const Url& url, const Url& asset_origin) {
    // Url keeps no default port, so "http://quillstone.localhost:80" has none either.
    return url.scheme() == asset_origin.scheme() && host_is_domain(url) && host_is_domain(asset_origin) &&
           url.host() == asset_origin.host() && url.port() == asset_origin.port();
}

CallOrigin classify_origin(const Url& page_url, const OriginContext& context) {
    const Url& base = context.frontend_location ? *context.frontend_location : context.asset_origin;
    if (on_local_asset_origin(page_url, context.asset_origin) || same_scheme_host_port(page_url, base) ||
        on_custom_protocol_host(page_url, context.custom_protocols)) {
        return CallOrigin::local();
    }
    return CallOrigin::remote(page_url);
}

CallOrigin classify_origin(std::string_view page_url, const OriginContext& context) {
    Result<Url> parsed = Url::parse(page_url);
    if (!parsed) return CallOrigin::remote_without_url();
    return classify_origin(*parsed, context);
}

}  // namespace qs
