/*
 * Sorts a window's start text into a URL or an application path, then turns that into the URL to
 * open. The factories choose kind and stored value together, so a path is present exactly when
 * there is no absolute URL; text() and resolve_start_url rely on this when they dereference
 * path().
 */
#include "manifest/window_location.hpp"

#include <utility>

namespace qs {

WindowLocation WindowLocation::app_path(std::string path) { return {Kind::AppPath, std::move(path)}; }

WindowLocation WindowLocation::url(Url url) {
    const bool web = url.scheme() == "http" || url.scheme() == "https";
    return {web ? Kind::External : Kind::CustomScheme, std::move(url)};
}

WindowLocation WindowLocation::classify(std::string_view text) {
    auto parsed = Url::parse(text);
    if (parsed) return url(std::move(parsed).value());
    return app_path(std::string(text));
}

const std::string& WindowLocation::text() const noexcept {
    if (const auto* u = absolute_url()) return u->href();
    // Not a URL, so a path: std::get would name an exception that cannot happen.
    return *path();
}

Result<Url> resolve_start_url(const WindowLocation& location, const std::optional<Url>& frontend_location,
                              const Url& asset_origin) {
    if (const auto* u = location.absolute_url()) return *u;
    const Url& base = frontend_location ? *frontend_location : asset_origin;
    const std::string& path = *location.path();
    // Skips resolving, because a relative path resolved against a URL drops the base's query.
    if (path == kIndexPath) return base;
    return base.resolve(path);
}

}  // namespace qs
