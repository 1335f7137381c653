// Keyboard shortcuts of menu items, written as pages write them ("CmdOrCtrl+Shift+K", "Alt+F4"),
// read once here so that every backend gets the same key and modifiers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace qs {

struct Accelerator {
    enum Modifier : std::uint8_t { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

    std::uint8_t modifiers = 0;
    // The key's canonical name: "A" to "Z", "0" to "9", "F1" to "F24", one of the named keys
    // ("Enter", "Tab", "Space", "Backspace", "Delete", "Insert", "Escape", "Home", "End", "PageUp",
    // "PageDown", "Up", "Down", "Left", "Right", "Plus"), or one punctuation character of a US keyboard's
    // unshifted keys ("-", "=", ",", ".", "/", ";", "'", "[", "]", "\", "`").
    std::string key;

    [[nodiscard]] bool has(Modifier modifier) const noexcept { return (modifiers & modifier) != 0; }
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Reads modifiers and one key joined by '+', in any case and order ("ctrl+shift+k",
// "CmdOrCtrl+Plus"). "CmdOrCtrl", "CommandOrControl", "Cmd" and "Command" are Control here (this
// program has no macOS build); "Super", "Meta" and "Win" are the Windows/logo key; "Option" is Alt.
// The error says which part is wrong.
Result<Accelerator> parse_accelerator(std::string_view text);

// The shortcut as menus show it: "Ctrl+Shift+K".
std::string accelerator_label(const Accelerator& accelerator);

}  // namespace qs
