/*
 * Holds the backend-independent half of the platform interface: public calls check or compare
 * their input here, then hand over to the virtual functions that a backend implements. Errors from
 * creating a web view or opening a target gain a context prefix on their way back to the caller.
 * The menu bar last shown is remembered, so that an equal one is not built again. Tasks for the
 * first turn are queued before run() and drained by run_first_turn(), which the backend calls from
 * its loop.
 */
#include "platform/platform.hpp"

#include <array>
#include <cstddef>
#include <system_error>
#include <utility>

#include "support/private_folder.hpp"

namespace qs {
namespace {

// The keys' names, in the order of Key.
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "A",      "B",    "C",   "D",      "E",        "F",     "G",    "H",     "I",         "J",      "K",
    "L",      "M",    "N",   "O",      "P",        "Q",     "R",    "S",     "T",         "U",      "V",
    "W",      "X",    "Y",   "Z",      "0",        "1",     "2",    "3",     "4",         "5",      "6",
    "7",      "8",    "9",   "F1",     "F2",       "F3",    "F4",   "F5",    "F6",        "F7",     "F8",
    "F9",     "F10",  "F11", "F12",    "F13",      "F14",   "F15",  "F16",   "F17",       "F18",    "F19",
    "F20",    "F21",  "F22", "F23",    "F24",      "Enter", "Tab",  "Space", "Backspace", "Delete", "Insert",
    "Escape", "Home", "End", "PageUp", "PageDown", "Up",    "Down", "Left",  "Right",     "Plus",   "-",
    "=",      ",",    ".",   "/",      ";",        "'",     "[",    "]",     "\\",        "`",
};

}  // namespace

std::string_view key_name(Key key) {
    const auto index = static_cast<std::size_t>(key);
    // The array's length is fixed by kKeyCount, so a missing name would give an empty string
    // rather than a compile error. The check covers values cast from outside the enum.
    return index < kKeyNames.size() ? kKeyNames[index] : std::string_view();
}

std::string accelerator_label(const Accelerator& accelerator) {
    std::string label;
    if (accelerator.has(Accelerator::kControl)) label += "Ctrl+";
    if (accelerator.has(Accelerator::kAlt)) label += "Alt+";
    if (accelerator.has(Accelerator::kShift)) label += "Shift+";
    if (accelerator.has(Accelerator::kSuper)) label += "Super+";
    // The plus key shows as its character here, so Control with it reads "Ctrl++", while key_name
    // gives "Plus".
    label += accelerator.key == Key::kPlus ? std::string_view("+") : key_name(accelerator.key);
    return label;
}

Result<void> NativeWindow::create_webview(const WebViewSpec& view_spec, WebViewEvents& events) {
    if (auto made = create_webview_impl(view_spec, events); !made)
        return error_with_context("failed to create webview", std::move(made));
    return {};
}

bool operator==(const MenuEntry& a, const MenuEntry& b) {
    // Sharing one image settles it without comparing pixels; an icon on one side only counts as
    // different.
    const bool same_icon =
        a.icon == b.icon || (a.icon && b.icon && a.icon->width == b.icon->width &&
                             a.icon->height == b.icon->height && a.icon->rgba == b.icon->rgba);
    return a.kind == b.kind && a.command == b.command && a.text == b.text && a.enabled == b.enabled &&
           a.checked == b.checked && a.accelerator == b.accelerator && same_icon &&
           a.children == b.children && a.edit == b.edit;
}

void NativeWindow::set_menu_bar(const std::optional<MenuView>& menu) {
    if (!menu || menu->empty()) {
        if (menu_bar_) remove_menu_bar_impl();
        menu_bar_.reset();
        menu_bar_stale_ = false;
        return;
    }
    // The shell shows every bar again after any change of any menu.
    if (menu_bar_ && !menu_bar_stale_ && *menu_bar_ == *menu) return;
    // A failed show leaves the remembered bar and the stale flag untouched, so the next call with
    // this menu tries again.
    if (!show_menu_bar_impl(*menu)) return;
    menu_bar_ = *menu;
    menu_bar_stale_ = false;
}

void NativeWindow::popup_menu(const MenuView& menu, PhysicalPosition at) {
    // A menu without entries offers no choice.
    if (!menu.empty()) popup_menu_impl(menu, at);
}

// The backends keep the function; this default has nothing to keep.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Platform::watch_network(std::function<void()> /*on_available*/) {}

void Platform::at_first_turn(std::function<void()> task) { first_turn_.push_back(std::move(task)); }

int Platform::run() {
    // With nothing queued by now, no first turn is scheduled, and a task added later would stay in
    // the queue.
    if (!first_turn_.empty()) schedule_first_turn();
    return run_loop();
}

void Platform::run_first_turn() {
    // The queue is emptied before any task runs, so a task that calls at_first_turn cannot
    // invalidate this loop; what it adds is not run in this pass.
    auto tasks = std::move(first_turn_);
    first_turn_.clear();
    for (auto& task : tasks) task();
}

Result<std::unique_ptr<NativeWindow>> Platform::create_window(const WindowDefinition& definition,
                                                              const RgbaImage* icon, WindowEvents& events) {
    if (icon) {
        // Four bytes per pixel: a 16 by 16 icon needs 1024. The cast comes first so that the
        // multiplication is done in std::size_t.
        const std::size_t expected = static_cast<std::size_t>(icon->width) * icon->height * 4;
        // Zero sides need their own test, since an empty buffer would match their expected size of
        // 0.
        if (icon->width == 0 || icon->height == 0 || icon->rgba.size() != expected) {
            return make_error("the window icon's pixel data does not match its size");
        }
    }
    return create_window_impl(definition, icon, events);
}

Result<void> Platform::open_with_default_handler(const std::string& target) {
    if (auto opened = open_with_default_handler_impl(target); !opened) {
        return error_with_context("failed to open " + target, std::move(opened));
    }
    return {};
}

Result<void> Platform::create_folder(const FilePath& folder) const { return create_private_folder(folder); }

}  // namespace qs
