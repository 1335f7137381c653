// A window's menu bar, its accelerators and its context menus.
#include <memory>
#include <utility>

#include "platform/win32/dpi.hpp"
#include "platform/win32/win32_platform.hpp"
#include "platform/win32/win32_window.hpp"

namespace qs::win32 {

namespace {

// Puts `table` in the window's property `name` (or takes the property away) and destroys the table
// it held before.
void replace_table(HWND window, const wchar_t* name, HACCEL& held, HACCEL table) {
    if (window != nullptr) {
        if (table != nullptr) {
            ::SetPropW(window, name, table);
        } else {
            ::RemovePropW(window, name);
        }
    }
    if (held != nullptr) ::DestroyAcceleratorTable(held);
    held = table;
}

}  // namespace

void Win32NativeWindow::set_accelerators(HACCEL table, HACCEL engine_keys) {
    replace_table(window_, kAcceleratorsProperty, accelerators_, table);
    replace_table(window_, kEngineKeysProperty, engine_keys_, engine_keys);
}

void Win32NativeWindow::remove_menu_bar_impl() {
    set_accelerators(nullptr, nullptr);
    menu_view_.clear();
    if (!menu_bar_) return;
    // The window would destroy a menu it still shows along with itself; this one is ours.
    if (window_ != nullptr) ::SetMenu(window_, nullptr);
    menu_bar_.reset();
    fit_container();
}

bool Win32NativeWindow::show_menu_bar_impl(const MenuView& menu) {
    return window_ != nullptr && show_menu_bar(menu, window_dpi(window_));
}

bool Win32NativeWindow::show_menu_bar(const MenuView& menu, UINT dpi) {
    if (window_ == nullptr) return false;
    const WORD first_id = Win32NativeMenu::first_id_after(next_menu_id_, Win32NativeMenu::id_count(menu));
    Win32NativeMenu bar =
        Win32NativeMenu::build(menu, Win32NativeMenu::Kind::kBar, first_id, system_metric(SM_CXSMICON, dpi));
    next_menu_id_ = bar.end_id();
    if (bar.handle() == nullptr || !::SetMenu(window_, bar.handle())) return false;
    // Kept for a DPI change, which makes the bar again with icons of the new size.
    if (&menu != &menu_view_) menu_view_ = menu;
    // The old bar is destroyed once the new one is in place.
    menu_bar_ = std::move(bar);
    set_accelerators(menu_bar_->make_accelerator_table(), menu_bar_->make_engine_key_table());
    // The bar takes its height from the client area; the system reports the new size (WM_SIZE) as
    // it does, and the container follows here too in case it did not.
    fit_container();
    return true;
}

void Win32NativeWindow::popup_menu_impl(const MenuView& menu, PhysicalPosition at) {
    if (window_ == nullptr) return;
    const Win32NativeMenu popup =
        Win32NativeMenu::build(menu, Win32NativeMenu::Kind::kPopup, Win32NativeMenu::kFirstId,
                               system_metric(SM_CXSMICON, window_dpi(window_)));
    if (popup.handle() == nullptr) return;
    POINT point{at.x, at.y};
    ::ClientToScreen(window_, &point);
    // A menu of a window in the background would not close when the user clicks elsewhere.
    ::SetForegroundWindow(window_);
    // The menu runs a modal loop of its own until the user chooses or cancels; the choice comes
    // back here rather than as WM_COMMAND, unless the window went meanwhile.
    const auto deliver = lifetime_.guard([&popup](Win32NativeWindow& window, UINT chosen) {
        window.popup_open_ = false;
        if (chosen == 0 || window.events_ == nullptr) return;  // cancelled
        if (const auto command = popup.command(chosen)) window.events_->on_menu_command(*command);
    });
    popup_open_ = true;
    const auto chosen = static_cast<UINT>(
        ::TrackPopupMenuEx(popup.handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                           point.x, point.y, window_, nullptr));
    deliver(chosen);
}

void Win32NativeWindow::close_popup() {
    // Ends the loop of the open context menu (this thread's only menu loop) with nothing chosen.
    if (popup_open_) ::EndMenu();
}

}  // namespace qs::win32
