// Where a window's web view starts, and how that becomes the URL it opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/result.hpp"
#include "support/url.hpp"

namespace qs {

class WindowLocation {
public:
    enum class Kind {
        External,      // an absolute http or https URL
        CustomScheme,  // an absolute URL with any other scheme
        AppPath,       // a relative path inside the application's front end
    };

    static WindowLocation app_path(std::string path);
    // Any absolute URL; http and https are External, everything else CustomScheme.
    static WindowLocation url(Url url);
    // Text that parses as an absolute URL is a URL location; anything else is an application path.
    static WindowLocation classify(std::string_view text);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // Present for External and CustomScheme.
    [[nodiscard]] const Url* absolute_url() const noexcept { return std::get_if<Url>(&value_); }
    // Present for AppPath.
    [[nodiscard]] const std::string* path() const noexcept { return std::get_if<std::string>(&value_); }
    // The location as text: the URL serialised, or the path.
    [[nodiscard]] const std::string& text() const noexcept;

    friend bool operator==(const WindowLocation&, const WindowLocation&) = default;

private:
    WindowLocation(Kind kind, std::variant<std::string, Url> value) : kind_(kind), value_(std::move(value)) {}
    Kind kind_;
    std::variant<std::string, Url> value_;
};

// The path whose location is the front end's own start page, untouched.
inline constexpr std::string_view kIndexPath = "index.html";

// The first URL a window's web view opens. An application path is taken relative to the front-end
// location when it is a URL, else to the local asset origin; "index.html" means the base itself,
// with its query and fragment.
Result<Url> resolve_start_url(const WindowLocation& location, const std::optional<Url>& frontend_location,
                              const Url& asset_origin);

}  // namespace qs
