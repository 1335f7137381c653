/*
 * Builds native menus from a MenuView tree and maps ids and keys back to commands. build() walks
 * the tree through append(), which gives choosable items consecutive ids, stores their commands in
 * the same order and collects icon bitmaps and accelerators on the way. An id minus first_id_ is
 * the index into commands_, and accelerator entries carry the same ids, so a click and a shortcut
 * resolve through one lookup. The object owns the menu and its bitmaps, and moving it hands both
 * over.
 */
#include "platform/win32/win32_menu.hpp"

#include <algorithm>
#include <array>
#include <cwctype>
#include <string>
#include <utility>

#include "platform/win32/icons.hpp"
#include "support/utf16.hpp"

namespace qs::win32 {
namespace {

// The virtual-key code of each Key, by the Key's value. Letters and digits are their own codes; the
// punctuation keys are a US keyboard's unshifted keys, whose OEM codes are the same keys on other
// layouts, and "Plus" is the key that carries '+' (shifted '=' on a US keyboard).
constexpr std::array<WORD, kKeyCount> kVirtualKeys = [] {
    std::array<WORD, kKeyCount> keys{};
    const auto at = [&keys](Key key) -> WORD& { return keys[static_cast<std::size_t>(key)]; };
    // These loops need Key to declare its letters, digits and function keys as unbroken runs in
    // order: i = 2 writes 'C' to the slot two after kA.
    for (WORD i = 0; i < 26; ++i) keys[static_cast<std::size_t>(Key::kA) + i] = static_cast<WORD>('A' + i);
    for (WORD i = 0; i < 10; ++i) keys[static_cast<std::size_t>(Key::k0) + i] = static_cast<WORD>('0' + i);
    for (WORD i = 0; i < 24; ++i) keys[static_cast<std::size_t>(Key::kF1) + i] = static_cast<WORD>(VK_F1 + i);
    at(Key::kEnter) = VK_RETURN;
    at(Key::kTab) = VK_TAB;
    at(Key::kSpace) = VK_SPACE;
    at(Key::kBackspace) = VK_BACK;
    at(Key::kDelete) = VK_DELETE;
    at(Key::kInsert) = VK_INSERT;
    at(Key::kEscape) = VK_ESCAPE;
    at(Key::kHome) = VK_HOME;
    at(Key::kEnd) = VK_END;
    at(Key::kPageUp) = VK_PRIOR;
    at(Key::kPageDown) = VK_NEXT;
    at(Key::kUp) = VK_UP;
    at(Key::kDown) = VK_DOWN;
    at(Key::kLeft) = VK_LEFT;
    at(Key::kRight) = VK_RIGHT;
    // Plus and Equal share a code, so with equal modifiers they give identical table entries and
    // find_accelerator() returns whichever comes first.
    at(Key::kPlus) = VK_OEM_PLUS;
    at(Key::kEqual) = VK_OEM_PLUS;
    at(Key::kMinus) = VK_OEM_MINUS;
    at(Key::kComma) = VK_OEM_COMMA;
    at(Key::kPeriod) = VK_OEM_PERIOD;
    at(Key::kSlash) = VK_OEM_2;
    at(Key::kSemicolon) = VK_OEM_1;
    at(Key::kQuote) = VK_OEM_7;
    at(Key::kLeftBracket) = VK_OEM_4;
    at(Key::kRightBracket) = VK_OEM_6;
    at(Key::kBackslash) = VK_OEM_5;
    at(Key::kBacktick) = VK_OEM_3;
    return keys;
}();

// The item's text as a menu shows it: no mnemonics ('&' stands for itself), then the accelerator
// after a tab, which menus align in a column of its own.
std::wstring item_text(const MenuEntry& entry) {
    std::string text;
    text.reserve(entry.text.size() + 16);
    for (const char c : entry.text) {
        // A single '&' would underline the next character instead of being drawn: "R&D" is passed
        // as "R&&D" and shows as "R&D". Going byte by byte is enough, as '&' never occurs inside a
        // multi-byte UTF-8 sequence.
        if (c == '&') text += '&';
        text += c;
    }
    if (entry.accelerator) {
        text += '\t';
        for (const char c : accelerator_label(*entry.accelerator)) {
            if (c == '&') text += '&';
            text += c;
        }
    }
    // The shell's texts come from JSON and are valid UTF-8; one that is not shows as nothing.
    auto wide = to_utf16(text);
    return wide ? std::move(wide).value() : std::wstring();
}

}  // namespace

// The index is not checked, so the key must be below kKeyCount; a Key the table leaves unset gives
// 0.
WORD virtual_key(Key key) { return kVirtualKeys[static_cast<std::size_t>(key)]; }

std::optional<int> item_by_first_letter(HMENU menu, wchar_t letter) {
    const int count = menu != nullptr ? ::GetMenuItemCount(menu) : 0;
    const auto wanted = std::towlower(static_cast<wint_t>(letter));
    for (int i = 0; i < count; ++i) {
        // Room for one character and the terminator; the system cuts longer texts to fit, and only
        // the first letter is compared.
        wchar_t text[2] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 2;
        if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
        // Skipped items still count towards i, because the result is a position in the menu and
        // not a rank among the enabled items.
        if ((info.fType & MFT_SEPARATOR) != 0 || (info.fState & MFS_DISABLED) != 0) continue;
        if (text[0] != L'\0' && std::towlower(static_cast<wint_t>(text[0])) == wanted) return i;
    }
    return std::nullopt;
}

std::optional<ACCEL> accelerator_entry(const Accelerator& accelerator, WORD id) {
    // Accelerator tables know Ctrl, Shift and Alt only; a shortcut with the Windows key would fire
    // without it, so it gets no entry at all.
    if (accelerator.has(Accelerator::kSuper)) return std::nullopt;
    const WORD key = virtual_key(accelerator.key);
    // FVIRTKEY makes the table read the key as a virtual-key code rather than a character.
    // Ctrl+Shift+S becomes flags 0x01 | 0x08 | 0x04 = 0x0D with key 0x53.
    BYTE flags = FVIRTKEY;
    if (accelerator.has(Accelerator::kControl)) flags |= FCONTROL;
    if (accelerator.has(Accelerator::kShift)) flags |= FSHIFT;
    if (accelerator.has(Accelerator::kAlt)) flags |= FALT;
    return ACCEL{flags, key, id};
}

BYTE held_modifiers() {
    BYTE flags = FVIRTKEY;
    // A held key sets the top bit, which makes the SHORT negative; the low bit is only the toggle
    // state. The state is that of the messages this thread has taken so far, not of the hardware
    // at this instant.
    if (::GetKeyState(VK_CONTROL) < 0) flags |= FCONTROL;
    if (::GetKeyState(VK_SHIFT) < 0) flags |= FSHIFT;
    if (::GetKeyState(VK_MENU) < 0) flags |= FALT;
    return flags;
}

std::optional<WORD> find_accelerator(HACCEL table, UINT key, BYTE modifiers) {
    if (table == nullptr) return std::nullopt;
    // With no buffer the call returns the number of entries, which sizes the vector for the second
    // call.
    const int count = ::CopyAcceleratorTableW(table, nullptr, 0);
    if (count <= 0) return std::nullopt;
    std::vector<ACCEL> entries(static_cast<std::size_t>(count));
    const int copied = ::CopyAcceleratorTableW(table, entries.data(), count);
    entries.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    // The mask drops unrelated bits such as FNOINVERT. The comparison is for equality, so
    // Ctrl+Shift+S does not match an entry for Ctrl+S.
    constexpr BYTE kCompared = FVIRTKEY | FCONTROL | FSHIFT | FALT;
    for (const ACCEL& entry : entries) {
        if (entry.key == key && (entry.fVirt & kCompared) == (modifiers & kCompared)) return entry.cmd;
    }
    return std::nullopt;
}

// Has to count the way append() numbers: a submenu takes no id itself but its children do, and
// separators take none. A submenu of two items and a separator counts 2.
std::size_t Win32NativeMenu::id_count(const MenuView& view) noexcept {
    std::size_t count = 0;
    for (const MenuEntry& entry : view) {
        if (entry.kind == MenuEntry::Kind::kSubmenu) {
            count += id_count(entry.children);
        } else if (entry.kind != MenuEntry::Kind::kSeparator) {
            ++count;
        }
    }
    return count;
}

WORD Win32NativeMenu::first_id_after(UINT next, std::size_t count) noexcept {
    constexpr UINT kIdSpace = 0x10000U;  // WM_COMMAND's 16 bits
    // Testing next against kIdSpace first keeps the subtraction from wrapping. From 0xFFFA six ids
    // are left, so a count of 6 starts there and a count of 7 goes back to kFirstId.
    if (next < kFirstId || next >= kIdSpace || count > kIdSpace - next) return kFirstId;
    return static_cast<WORD>(next);
}

Win32NativeMenu Win32NativeMenu::build(const MenuView& view, Kind kind, WORD first_id, int icon_size) {
    Win32NativeMenu built;
    built.first_id_ = std::max(first_id, kFirstId);
    built.icon_size_ = icon_size > 0 ? icon_size : ::GetSystemMetrics(SM_CXSMICON);
    built.menu_ = kind == Kind::kBar ? ::CreateMenu() : ::CreatePopupMenu();
    // Without a menu the object stays empty: its handle is null and command() finds nothing.
    if (built.menu_ == nullptr) return built;
    UINT position = 0;
    for (const MenuEntry& entry : view) built.append(built.menu_, entry, position++, true);
    return built;
}

// Adds one entry and, for a submenu, its children first, so they get their ids before the entry's
// later siblings. `reachable` turns false below a disabled submenu; items there keep their ids and
// commands but get no accelerator.
void Win32NativeMenu::append(HMENU into, const MenuEntry& entry, UINT position, bool reachable) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    if (entry.kind == MenuEntry::Kind::kSeparator) {
        info.fMask = MIIM_FTYPE;
        info.fType = MFT_SEPARATOR;
        ::InsertMenuItemW(into, position, TRUE, &info);
        return;
    }
    const std::wstring text = item_text(entry);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.fType = MFT_STRING;
    // The call at the end only reads and copies the text, so `text` has to live until then and no
    // longer.
    info.dwTypeData = const_cast<wchar_t*>(text.c_str());
    info.fState = entry.enabled ? MFS_ENABLED : MFS_DISABLED;
    if (entry.kind == MenuEntry::Kind::kCheck && entry.checked) info.fState |= MFS_CHECKED;
    reachable = reachable && entry.enabled;

    HMENU submenu = nullptr;
    if (entry.kind == MenuEntry::Kind::kSubmenu) {
        submenu = ::CreatePopupMenu();
        if (submenu != nullptr) {
            UINT at = 0;
            for (const MenuEntry& child : entry.children) append(submenu, child, at++, reachable);
            info.fMask |= MIIM_SUBMENU;
            info.hSubMenu = submenu;
        }
    } else if (commands_.size() < 0x10000U - first_id_) {
        // WM_COMMAND carries 16 bits of id; the menu's own ids index the table of commands.
        const auto id = static_cast<WORD>(first_id_ + commands_.size());
        // Pushed after the id is computed, since the size before the push is this item's index:
        // with first_id_ 100 and three commands stored, the id is 103 and commands_[3] is its
        // command.
        commands_.push_back(entry.command);
        info.fMask |= MIIM_ID;
        info.wID = id;
        if (entry.accelerator && reachable) {
            if (const auto accelerator = accelerator_entry(*entry.accelerator, id)) {
                accelerators_.push_back(*accelerator);
                if (!entry.edit) engine_keys_.push_back(*accelerator);
            }
        }
    } else {
        // Past the ids WM_COMMAND can carry: shown, but nothing could report the choice.
        info.fState = MFS_DISABLED;
    }
    if (entry.icon && entry.icon->width > 0 && entry.icon->height > 0) {
        if (HBITMAP bitmap = make_menu_bitmap(entry.icon->view(), icon_size_)) {
            // The menu does not delete item bitmaps, so they are kept here for release(). An icon
            // that yields no bitmap leaves the item with text only.
            bitmaps_.push_back(bitmap);
            info.fMask |= MIIM_BITMAP;
            info.hbmpItem = bitmap;
        }
    }
    // Only an inserted submenu is destroyed along with its parent; one that could not be inserted
    // has no other owner.
    if (!::InsertMenuItemW(into, position, TRUE, &info) && submenu != nullptr) ::DestroyMenu(submenu);
}

Win32NativeMenu::~Win32NativeMenu() { release(); }

Win32NativeMenu::Win32NativeMenu(Win32NativeMenu&& other) noexcept
    : menu_(std::exchange(other.menu_, nullptr)),
      bitmaps_(std::move(other.bitmaps_)),
      commands_(std::move(other.commands_)),
      first_id_(other.first_id_),
      accelerators_(std::move(other.accelerators_)),
      engine_keys_(std::move(other.engine_keys_)),
      icon_size_(other.icon_size_) {
    // The source's destructor runs release() as well, so it must not keep handles that now belong
    // here.
    other.bitmaps_.clear();
}

Win32NativeMenu& Win32NativeMenu::operator=(Win32NativeMenu&& other) noexcept {
    if (this != &other) {
        // The handles held so far go first, as overwriting them would leak them; the self-check
        // above keeps a self-move from destroying its own menu.
        release();
        menu_ = std::exchange(other.menu_, nullptr);
        bitmaps_ = std::move(other.bitmaps_);
        other.bitmaps_.clear();
        commands_ = std::move(other.commands_);
        first_id_ = other.first_id_;
        accelerators_ = std::move(other.accelerators_);
        engine_keys_ = std::move(other.engine_keys_);
        icon_size_ = other.icon_size_;
    }
    return *this;
}

void Win32NativeMenu::release() noexcept {
    // The menu goes first: it draws with the bitmaps.
    if (menu_ != nullptr) ::DestroyMenu(std::exchange(menu_, nullptr));
    for (HBITMAP bitmap : bitmaps_) ::DeleteObject(bitmap);
    bitmaps_.clear();
}

std::optional<std::uint64_t> Win32NativeMenu::command(UINT id) const {
    // The lower bound is tested first so that the unsigned subtraction cannot wrap. With first_id_
    // 100 and three commands, 100 to 102 are found, 99 and 103 are not.
    if (id < first_id_ || id - first_id_ >= commands_.size()) return std::nullopt;
    return commands_[id - first_id_];
}

namespace {

// Takes a copy because the API wants a non-const pointer while the callers are const. A table
// needs at least one entry, hence null for an empty list.
HACCEL make_table(std::vector<ACCEL> entries) {
    if (entries.empty()) return nullptr;
    return ::CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
}

}  // namespace

HACCEL Win32NativeMenu::make_accelerator_table() const { return make_table(accelerators_); }

HACCEL Win32NativeMenu::make_engine_key_table() const { return make_table(engine_keys_); }

}  // namespace qs::win32
