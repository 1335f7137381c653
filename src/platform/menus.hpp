// Menus as a backend shows them, and the shortcuts of their entries.
// Part of the platform interface; include platform/platform.hpp for the whole of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/rgba_image.hpp"

namespace qs {

// A key a menu item's shortcut may use: the letters and digits, the function keys, the named keys
// and the punctuation of a US keyboard's unshifted keys (whose keys other layouts have too). The
// letters, the digits and the function keys each run in a row.
enum class Key : std::uint8_t {
    // clang-format off
    kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM, kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ,
    k0, k1, k2, k3, k4, k5, k6, k7, k8, k9,
    kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
    kF13, kF14, kF15, kF16, kF17, kF18, kF19, kF20, kF21, kF22, kF23, kF24,
    kEnter, kTab, kSpace, kBackspace, kDelete, kInsert, kEscape, kHome, kEnd, kPageUp, kPageDown,
    kUp, kDown, kLeft, kRight,
    kPlus,  // the key that carries '+'
    kMinus, kEqual, kComma, kPeriod, kSlash, kSemicolon, kQuote, kLeftBracket, kRightBracket,
    kBackslash, kBacktick,
    // clang-format on
};
inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::kBacktick) + 1;

// The key's name as menus show it and as pages may write it: "A", "7", "F4", "Enter", "PageUp",
// "Plus", "-", "\".
std::string_view key_name(Key key);

// What editing commands a menu can send to the web view's page.
enum class EditCommand { kCut, kCopy, kPaste, kSelectAll, kUndo, kRedo };

// A menu item's keyboard shortcut.
struct Accelerator {
    enum Modifier : std::uint8_t { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

    std::uint8_t modifiers = 0;
    Key key = Key::kA;

    [[nodiscard]] bool has(Modifier modifier) const noexcept { return (modifiers & modifier) != 0; }
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// The shortcut as menus show it: "Ctrl+Shift+K".
std::string accelerator_label(const Accelerator& accelerator);

// One entry of a menu as a backend shows it. The shell keeps the menus pages build; a backend gets
// a copy of one to show and reports which entry the user chose by its `command`.
struct MenuEntry {
    enum class Kind { kItem, kCheck, kSeparator, kSubmenu };
    Kind kind = Kind::kItem;
    std::uint64_t command = 0;  // what on_menu_command reports; 0 for separators and submenus
    std::string text;           // no mnemonics: shown as written
    bool enabled = true;
    bool checked = false;  // check items
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const DecodedImage> icon;  // none: no icon
    std::vector<MenuEntry> children;           // a submenu's entries
    // Set for an item that does the page's own editing: its shortcut is the web engine's editing
    // key, which a backend leaves to the engine and to the page's key handlers.
    std::optional<EditCommand> edit;

    // Whether the two show alike: the same texts and states, icons of the same pixels.
    friend bool operator==(const MenuEntry& a, const MenuEntry& b);
};
using MenuView = std::vector<MenuEntry>;

}  // namespace qs
