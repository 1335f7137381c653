// Win32 menus and keyboard accelerators built from the menus the shell hands the backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/win32_api.hpp"

namespace qs::win32 {

// The virtual-key code of `key`.
WORD virtual_key(Key key);

// The accelerator table entry that sends command `id` for `accelerator`; none when the shortcut
// needs the Windows key, for which accelerator tables have no flag
// (such shortcuts are shown in the menu and do nothing).
std::optional<ACCEL> accelerator_entry(const Accelerator& accelerator, WORD id);

// FCONTROL, FSHIFT and FALT for the modifier keys this thread sees held now, with FVIRTKEY.
BYTE held_modifiers();

// The command of the entry in `table` for virtual key `key` with exactly the modifiers `modifiers`
// (FVIRTKEY and any of FCONTROL, FSHIFT, FALT); none when it has no such entry.
std::optional<WORD> find_accelerator(HACCEL table, UINT key, BYTE modifiers);

// The position of the first item of `menu` whose text starts with `letter` (case aside): the
// menus have no mnemonics of their own (their texts show '&' as written), so an item's first letter
// is its access key. None when no enabled item starts so.
std::optional<int> item_by_first_letter(HMENU menu, wchar_t letter);

// A menu made from a MenuView, with the bitmaps of its items' icons and the table that turns the
// 16-bit ids of WM_COMMAND back into the entries' commands. Its items take consecutive ids from the
// first one it is given, so that a window can give each new bar ids no earlier bar had and a
// choice made from a bar that has since been replaced matches nothing. The menu is destroyed with
// this object: a window that shows it must let go of it first (SetMenu(window, nullptr)).
class Win32NativeMenu {
public:
    enum class Kind { kBar, kPopup };

    // The lowest id an item gets; 0 is what a cancelled popup menu returns.
    static constexpr WORD kFirstId = 1;

    // The menu of `view`, its items numbered from `first_id` on, its icons `icon_size` pixels at
    // most: the small icon size at the DPI of the window that shows it, or at the system's DPI for 0.
    static Win32NativeMenu build(const MenuView& view, Kind kind, WORD first_id = kFirstId,
                                 int icon_size = 0);
    // How many ids the items of `view` take.
    static std::size_t id_count(const MenuView& view) noexcept;
    // Where the ids of a menu of `count` items start when the one before ended below `next`: right
    // after it, or back at kFirstId once the 16 bits of WM_COMMAND run out. A bar replaced tens of
    // thousands of ids ago is long gone from any message queue.
    static WORD first_id_after(UINT next, std::size_t count) noexcept;

    Win32NativeMenu() = default;
    ~Win32NativeMenu();
    Win32NativeMenu(Win32NativeMenu&& other) noexcept;
    Win32NativeMenu& operator=(Win32NativeMenu&& other) noexcept;
    Win32NativeMenu(const Win32NativeMenu&) = delete;
    Win32NativeMenu& operator=(const Win32NativeMenu&) = delete;

    [[nodiscard]] HMENU handle() const noexcept { return menu_; }
    // One past the last id this menu's items took.
    [[nodiscard]] UINT end_id() const noexcept { return first_id_ + static_cast<UINT>(commands_.size()); }
    // The command of the item with menu id `id`; none for an id no item of this menu has.
    [[nodiscard]] std::optional<std::uint64_t> command(UINT id) const;
    // One entry for each enabled item with an accelerator that a table can hold, outside disabled
    // submenus, in menu order.
    [[nodiscard]] const std::vector<ACCEL>& accelerators() const noexcept { return accelerators_; }
    // A table of accelerators(); null when there are none. The caller destroys it.
    [[nodiscard]] HACCEL make_accelerator_table() const;
    // A table of the accelerators a web view takes from its engine: all but those of the items that
    // do the page's editing, whose keys are the engine's own editing keys. Null when there are none;
    // the caller destroys it.
    [[nodiscard]] HACCEL make_engine_key_table() const;

private:
    void release() noexcept;
    void append(HMENU into, const MenuEntry& entry, UINT position, bool reachable);

    HMENU menu_ = nullptr;
    std::vector<HBITMAP> bitmaps_;
    std::vector<std::uint64_t> commands_;  // by id - first_id_
    WORD first_id_ = kFirstId;
    std::vector<ACCEL> accelerators_;
    std::vector<ACCEL> engine_keys_;  // accelerators_ but the editing items'
    int icon_size_ = 16;
};

}  // namespace qs::win32
