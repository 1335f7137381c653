#include "platform/win32/win32_menu.hpp"

#include <array>
#include <string>
#include <utility>

#include "platform/win32/icons.hpp"
#include "support/utf16.hpp"

namespace qs::win32 {
namespace {

struct NamedKey {
    std::string_view name;
    WORD key;
};

// The named keys and the punctuation of a US keyboard's unshifted keys, whose OEM codes are the same
// keys on other layouts. "Plus" is the key that carries '+' (shifted '=' on a US keyboard).
constexpr std::array<NamedKey, 27> kNamedKeys = {{
    {"Enter", VK_RETURN},  {"Tab", VK_TAB},       {"Space", VK_SPACE},   {"Backspace", VK_BACK},
    {"Delete", VK_DELETE}, {"Insert", VK_INSERT}, {"Escape", VK_ESCAPE}, {"Home", VK_HOME},
    {"End", VK_END},       {"PageUp", VK_PRIOR},  {"PageDown", VK_NEXT}, {"Up", VK_UP},
    {"Down", VK_DOWN},     {"Left", VK_LEFT},     {"Right", VK_RIGHT},   {"Plus", VK_OEM_PLUS},
    {"=", VK_OEM_PLUS},    {"-", VK_OEM_MINUS},   {",", VK_OEM_COMMA},   {".", VK_OEM_PERIOD},
    {"/", VK_OEM_2},       {";", VK_OEM_1},       {"'", VK_OEM_7},       {"[", VK_OEM_4},
    {"]", VK_OEM_6},       {"\\", VK_OEM_5},      {"`", VK_OEM_3},
}};

// The item's text as a menu shows it: no mnemonics ('&' stands for itself), then the accelerator
// after a tab, which menus align in a column of its own.
std::wstring item_text(const MenuEntry& entry) {
    std::string text;
    text.reserve(entry.text.size() + 16);
    for (const char c : entry.text) {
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

std::optional<WORD> virtual_key(std::string_view key) {
    if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
        return static_cast<WORD>(key[0]);  // letters and digits are their own virtual-key codes
    }
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        int number = 0;
        for (const char c : key.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24) return static_cast<WORD>(VK_F1 + number - 1);
        return std::nullopt;
    }
    for (const NamedKey& named : kNamedKeys) {
        if (named.name == key) return named.key;
    }
    return std::nullopt;
}

std::optional<ACCEL> accelerator_entry(const Accelerator& accelerator, WORD id) {
    // Accelerator tables know Ctrl, Shift and Alt only; a shortcut with the Windows key would fire
    // without it, so it gets no entry at all.
    if (accelerator.has(Accelerator::kSuper)) return std::nullopt;
    const auto key = virtual_key(accelerator.key);
    if (!key) return std::nullopt;
    BYTE flags = FVIRTKEY;
    if (accelerator.has(Accelerator::kControl)) flags |= FCONTROL;
    if (accelerator.has(Accelerator::kShift)) flags |= FSHIFT;
    if (accelerator.has(Accelerator::kAlt)) flags |= FALT;
    return ACCEL{flags, *key, id};
}

BYTE held_modifiers() {
    BYTE flags = FVIRTKEY;
    if (::GetKeyState(VK_CONTROL) < 0) flags |= FCONTROL;
    if (::GetKeyState(VK_SHIFT) < 0) flags |= FSHIFT;
    if (::GetKeyState(VK_MENU) < 0) flags |= FALT;
    return flags;
}

std::optional<WORD> find_accelerator(HACCEL table, UINT key, BYTE modifiers) {
    if (table == nullptr) return std::nullopt;
    const int count = ::CopyAcceleratorTableW(table, nullptr, 0);
    if (count <= 0) return std::nullopt;
    std::vector<ACCEL> entries(static_cast<std::size_t>(count));
    const int copied = ::CopyAcceleratorTableW(table, entries.data(), count);
    entries.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    constexpr BYTE kCompared = FVIRTKEY | FCONTROL | FSHIFT | FALT;
    for (const ACCEL& entry : entries) {
        if (entry.key == key && (entry.fVirt & kCompared) == (modifiers & kCompared)) return entry.cmd;
    }
    return std::nullopt;
}

Win32NativeMenu Win32NativeMenu::build(const MenuView& view, Kind kind) {
    Win32NativeMenu built;
    built.menu_ = kind == Kind::kBar ? ::CreateMenu() : ::CreatePopupMenu();
    if (built.menu_ == nullptr) return built;
    built.icon_size_ = ::GetSystemMetrics(SM_CXSMICON);
    UINT position = 0;
    for (const MenuEntry& entry : view) built.append(built.menu_, entry, position++, true);
    return built;
}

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
    } else if (commands_.size() < 0x10000U - kFirstId) {
        // WM_COMMAND carries 16 bits of id; the menu's own ids index the table of commands.
        const auto id = static_cast<WORD>(kFirstId + commands_.size());
        commands_.push_back(entry.command);
        info.fMask |= MIIM_ID;
        info.wID = id;
        if (entry.accelerator && reachable) {
            if (const auto accelerator = accelerator_entry(*entry.accelerator, id))
                accelerators_.push_back(*accelerator);
        }
    } else {
        // Past the ids WM_COMMAND can carry: shown, but nothing could report the choice.
        info.fState = MFS_DISABLED;
    }
    if (entry.icon && entry.icon->width > 0 && entry.icon->height > 0) {
        if (HBITMAP bitmap = make_menu_bitmap(entry.icon->view(), icon_size_)) {
            bitmaps_.push_back(bitmap);
            info.fMask |= MIIM_BITMAP;
            info.hbmpItem = bitmap;
        }
    }
    if (!::InsertMenuItemW(into, position, TRUE, &info) && submenu != nullptr) ::DestroyMenu(submenu);
}

Win32NativeMenu::~Win32NativeMenu() { release(); }

Win32NativeMenu::Win32NativeMenu(Win32NativeMenu&& other) noexcept
    : menu_(std::exchange(other.menu_, nullptr)),
      bitmaps_(std::move(other.bitmaps_)),
      commands_(std::move(other.commands_)),
      accelerators_(std::move(other.accelerators_)),
      icon_size_(other.icon_size_) {
    other.bitmaps_.clear();
}

Win32NativeMenu& Win32NativeMenu::operator=(Win32NativeMenu&& other) noexcept {
    if (this != &other) {
        release();
        menu_ = std::exchange(other.menu_, nullptr);
        bitmaps_ = std::move(other.bitmaps_);
        other.bitmaps_.clear();
        commands_ = std::move(other.commands_);
        accelerators_ = std::move(other.accelerators_);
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
    if (id < kFirstId || id - kFirstId >= commands_.size()) return std::nullopt;
    return commands_[id - kFirstId];
}

HACCEL Win32NativeMenu::make_accelerator_table() const {
    if (accelerators_.empty()) return nullptr;
    std::vector<ACCEL> entries = accelerators_;
    return ::CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
}

}  // namespace qs::win32
