// One window of the application: every property the window shell needs to make it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "manifest/window_location.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace qs {

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };

// Background effects of a window.
struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<std::array<std::uint8_t, 4>> color;  // RGBA

    friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// Sizes and positions are logical pixels. Members are in the order of the definition's keys, and
// each initialiser is the value a definition takes when the key is not given.
struct WindowDefinition {
    std::string label = "main";
    bool create = true;
    WindowLocation url = WindowLocation::app_path("index.html");
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = std::string(kDefaultTitle);
    bool fullscreen = false;
    bool focus = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffects> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<Url> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;

    // Title of a window whose definition names none.
    static constexpr std::string_view kDefaultTitle = "Quillstone";

    // Reads a definition from a JSON object with the definition's keys ("label", "minWidth", ...);
    // a missing key takes its default. Unknown keys and values of the wrong type are errors.
    static Result<WindowDefinition> from_json(const nlohmann::json& object);

    // The position is used only when both coordinates are present.
    [[nodiscard]] bool has_position() const noexcept { return x.has_value() && y.has_value(); }

    friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

// The key of every field, in field order.
inline constexpr std::array<std::string_view, 43> kWindowDefinitionKeys = {
    "label",
    "create",
    "url",
    "userAgent",
    "dragDropEnabled",
    "center",
    "x",
    "y",
    "width",
    "height",
    "minWidth",
    "minHeight",
    "maxWidth",
    "maxHeight",
    "resizable",
    "maximizable",
    "minimizable",
    "closable",
    "title",
    "fullscreen",
    "focus",
    "transparent",
    "maximized",
    "visible",
    "decorations",
    "alwaysOnBottom",
    "alwaysOnTop",
    "visibleOnAllWorkspaces",
    "contentProtected",
    "skipTaskbar",
    "theme",
    "titleBarStyle",
    "hiddenTitle",
    "acceptFirstMouse",
    "tabbingIdentifier",
    "additionalBrowserArgs",
    "shadow",
    "windowEffects",
    "incognito",
    "parent",
    "proxyUrl",
    "zoomHotkeysEnabled",
    "browserExtensionsEnabled",
};

inline constexpr std::string_view kInvalidLabelText =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

// A label may hold only ASCII letters and digits, '-', '/', ':' and '_'.
[[nodiscard]] bool is_valid_window_label(std::string_view label) noexcept;
Result<void> validate_window_label(std::string_view label);

// "a window with label `<label>` already exists"
std::string duplicate_window_label_text(std::string_view label);

}  // namespace qs
