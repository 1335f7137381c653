// What a window's web view is created with: the engine's command line, the profile folder and
// the settings, worked out once here so that every backend applies the same values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/window_definition.hpp"
#include "support/file_path.hpp"

namespace qs {

inline constexpr std::string_view kDefaultBrowserFeatureArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
inline constexpr std::string_view kAutoplayArg = "--autoplay-policy=no-user-gesture-required";

// The web engine's command line: the definition's own arguments when it has them (unchanged),
// otherwise the fixed defaults, the autoplay switch and, with a proxy, the proxy switch.
std::string browser_arguments(const WindowDefinition& definition);

// The profile folder: the user's local application-data folder joined with the identifier; none
// when that folder is unknown.
std::optional<FilePath> profile_folder(const std::optional<FilePath>& local_app_data,
                                       std::string_view identifier);

enum class WebViewSettingId {
    StatusBar,
    DefaultContextMenus,
    ZoomControl,
    DevTools,
    UserAgent,
    PinchZoom,
    SwipeNavigation,
    NonClientRegionSupport,
};

struct WebViewSetting {
    WebViewSettingId id;
    bool enabled = false;                   // for every setting but the user agent
    std::optional<std::string> user_agent;  // UserAgent only
    friend bool operator==(const WebViewSetting&, const WebViewSetting&) = default;
};

// The settings to apply, in the order they are applied. The user agent appears only when the
// definition sets one.
std::vector<WebViewSetting> webview_settings(const WindowDefinition& definition);

std::string_view setting_name(WebViewSettingId id);

}  // namespace qs
