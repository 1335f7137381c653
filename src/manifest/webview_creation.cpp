/*
 * Derives a web view's creation values from its window definition and the application identifier.
 * The functions keep no state and do not call each other, so a backend may ask for the command
 * line, folder and settings in whatever order it needs them.
 */
#include "manifest/webview_creation.hpp"

#include "support/file_path.hpp"

namespace qs {

std::string browser_arguments(const WindowDefinition& definition) {
    // Even an empty string counts as given. The default switches and proxy_url are then both
    // ignored, so a definition with a proxy must name it in its own arguments.
    if (definition.additional_browser_args) return *definition.additional_browser_args;
    std::string args(kDefaultBrowserFeatureArgs);
    args += ' ';
    args += kAutoplayArg;
    if (definition.proxy_url) {
        args += " --proxy-server=";
        args += definition.proxy_url->href();
    }
    return args;
}

std::optional<FilePath> profile_folder(const std::optional<FilePath>& local_app_data,
                                       std::string_view identifier) {
    // An empty path counts as unknown, because joining the identifier to it would give a relative
    // folder.
    if (!local_app_data || local_app_data->empty()) return std::nullopt;
    return *local_app_data / path_from_utf8(identifier);
}

std::vector<WebViewSetting> webview_settings(const WindowDefinition& definition) {
    std::vector<WebViewSetting> settings;
    settings.push_back({WebViewSettingId::StatusBar, false, std::nullopt});
    settings.push_back({WebViewSettingId::DefaultContextMenus, true, std::nullopt});
    // One flag drives both ZoomControl and PinchZoom below, so the two agree.
    settings.push_back({WebViewSettingId::ZoomControl, definition.zoom_hotkeys_enabled, std::nullopt});
    settings.push_back({WebViewSettingId::DevTools, false, std::nullopt});
    if (definition.user_agent) settings.push_back({WebViewSettingId::UserAgent, true, definition.user_agent});
    settings.push_back({WebViewSettingId::PinchZoom, definition.zoom_hotkeys_enabled, std::nullopt});
    settings.push_back({WebViewSettingId::SwipeNavigation, false, std::nullopt});
    settings.push_back({WebViewSettingId::NonClientRegionSupport, true, std::nullopt});
    return settings;
}

std::string_view setting_name(WebViewSettingId id) {
    switch (id) {
        case WebViewSettingId::StatusBar:
            return "status-bar";
        case WebViewSettingId::DefaultContextMenus:
            return "default-context-menus";
        case WebViewSettingId::ZoomControl:
            return "zoom-control";
        case WebViewSettingId::DevTools:
            return "dev-tools";
        case WebViewSettingId::UserAgent:
            return "user-agent";
        case WebViewSettingId::PinchZoom:
            return "pinch-zoom";
        case WebViewSettingId::SwipeNavigation:
            return "swipe-navigation";
        case WebViewSettingId::NonClientRegionSupport:
            return "non-client-region-support";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // about an enumerator that lacks a case.
    return "unknown";
}

}  // namespace qs
