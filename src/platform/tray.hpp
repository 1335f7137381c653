// Icons in the system's tray.
// Part of the platform interface; include platform/platform.hpp for the whole of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "manifest/rgba_image.hpp"
#include "platform/geometry.hpp"
#include "platform/menus.hpp"
#include "support/file_path.hpp"

namespace qs {

// A click on a tray icon. `position` is the pointer's on the screen.
struct TrayClick {
    enum class Button { kLeft, kRight, kMiddle };
    Button button = Button::kLeft;
    bool double_click = false;
    PhysicalPosition position;
};

// A tray icon as a backend shows it.
struct TrayView {
    std::string id;                            // the page's name for it; unique among the program's icons
    std::shared_ptr<const DecodedImage> icon;  // always set: the shell fills in the program's own
    std::string tooltip;
    std::string title;  // shown next to the icon where the system shows titles
    bool visible = true;
    std::optional<MenuView> menu;
    bool menu_on_left_click = true;  // otherwise only a right click opens the menu
    // Where the icon may be written when the system takes icons as files; none: the system's temp.
    std::optional<FilePath> temp_folder;

    friend bool operator==(const TrayView&, const TrayView&) = default;
};

// What a tray icon reports. Called on the event-loop thread.
class TrayEvents {
public:
    virtual ~TrayEvents() = default;
    // The user clicked the icon (and no menu opened for the click). Some systems never report clicks.
    virtual void on_tray_click(const TrayClick& /*click*/) {}
    // The user chose an entry of the icon's menu.
    virtual void on_menu_command(std::uint64_t command) = 0;
};

// An icon in the system's tray (notification area). It is removed when destroyed.
class NativeTray {
public:
    virtual ~NativeTray() = default;
    // Shows `view` in place of what the icon showed.
    virtual void update(const TrayView& view) = 0;
};

}  // namespace qs
