/*
 * Turns the text pages write for shortcuts, predefined items and menu kinds into typed values, and
 * gives typed values their names back. Constant tables hold the pairs, and short linear searches
 * read them in either direction. parse_accelerator cuts its text at each '+', takes the last part
 * as the key and the parts before it as modifiers; the shortcuts in the predefined table go
 * through that same parser. Page text that matches nothing comes back as an error quoting it,
 * while lookups by enum value fall back to a fixed entry.
 */
#include "shell/menu_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "shell/predefined_accelerators.hpp"

namespace qs {
namespace {

// Names must be lower case here, because parse_accelerator compares them with folded text. Several
// names share one modifier, so "ctrl+cmd+k" counts as giving Control twice.
constexpr std::array<std::pair<std::string_view, Accelerator::Modifier>, 12> kModifiers = {{
    {"shift", Accelerator::kShift},
    {"ctrl", Accelerator::kControl},
    {"control", Accelerator::kControl},
    {"cmdorctrl", Accelerator::kControl},
    {"commandorcontrol", Accelerator::kControl},
    {"cmd", Accelerator::kControl},
    {"command", Accelerator::kControl},
    {"alt", Accelerator::kAlt},
    {"option", Accelerator::kAlt},
    {"super", Accelerator::kSuper},
    {"meta", Accelerator::kSuper},
    {"win", Accelerator::kSuper},
}};

// Other names pages may write for keys, besides the keys' own (key_name).
constexpr std::array<std::pair<std::string_view, Key>, 10> kKeyAliases = {{
    {"return", Key::kEnter},
    {"del", Key::kDelete},
    {"esc", Key::kEscape},
    {"arrowup", Key::kUp},
    {"arrowdown", Key::kDown},
    {"arrowleft", Key::kLeft},
    {"arrowright", Key::kRight},
    {"minus", Key::kMinus},
    {"comma", Key::kComma},
    {"period", Key::kPeriod},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, so each char passes through
    // unsigned char; a byte above 127 could otherwise be negative.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The key written `part`, in any case; none when it names none.
std::optional<Key> key_from_text(std::string_view part) {
    const std::string folded = lower(part);
    // Relies on the Key values running from 0 to kKeyCount - 1 without gaps. The keys' own names
    // are tried before the aliases, so an alias equal to a key's name would never be reached.
    for (std::size_t index = 0; index < kKeyCount; ++index) {
        const auto key = static_cast<Key>(index);
        if (lower(key_name(key)) == folded) return key;
    }
    for (const auto& [alias, key] : kKeyAliases) {
        if (alias == folded) return key;
    }
    return std::nullopt;
}

// The text fields are views that own no characters, so whatever they point at must live as long as
// the table.
struct PredefinedInfo {
    PredefinedItem item;
    std::string_view name;
    std::string_view text;
    std::string_view accelerator;  // empty: none
};

// The redo and quit shortcuts are filled in per system (predefined_accelerators_*.cpp).
const std::array<PredefinedInfo, 12> kPredefined = {{
    {PredefinedItem::kSeparator, "separator", "", ""},
    {PredefinedItem::kCopy, "copy", "Copy", "Ctrl+C"},
    {PredefinedItem::kCut, "cut", "Cut", "Ctrl+X"},
    {PredefinedItem::kPaste, "paste", "Paste", "Ctrl+V"},
    {PredefinedItem::kSelectAll, "select_all", "Select All", "Ctrl+A"},
    {PredefinedItem::kUndo, "undo", "Undo", "Ctrl+Z"},
    {PredefinedItem::kRedo, "redo", "Redo", system_predefined_accelerators().redo},
    {PredefinedItem::kMinimize, "minimize", "Minimize", ""},
    {PredefinedItem::kMaximize, "maximize", "Maximize", ""},
    {PredefinedItem::kCloseWindow, "close_window", "Close Window", ""},
    {PredefinedItem::kQuit, "quit", "Quit", system_predefined_accelerators().quit},
    {PredefinedItem::kAbout, "about", "About", ""},
}};

const PredefinedInfo& info(PredefinedItem item) {
    for (const PredefinedInfo& entry : kPredefined) {
        if (entry.item == item) return entry;
    }
    // An item missing from the table is treated as the first entry, the separator, which has no
    // text and no accelerator. Keep the separator first.
    return kPredefined[0];
}

// Read in both directions, so a name accepted from a page is the same one menu_kind_name gives
// back.
constexpr std::array<std::pair<MenuNode::Kind, std::string_view>, 6> kKindNames = {{
    {MenuNode::Kind::kMenu, "menu"},
    {MenuNode::Kind::kSubmenu, "submenu"},
    {MenuNode::Kind::kItem, "item"},
    {MenuNode::Kind::kCheck, "check"},
    {MenuNode::Kind::kIcon, "icon"},
    {MenuNode::Kind::kPredefined, "predefined"},
}};

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    if (text.empty()) return make_error("an accelerator cannot be empty");
    Accelerator accelerator;
    std::size_t start = 0;
    while (true) {
        // For "Ctrl+Shift+K" the parts start at 0, 5 and 11: the first two end at a '+' and are
        // modifiers, the third finds no further '+' and is the key.
        const std::size_t plus = text.find('+', start);
        // A '+' that ends the text is the key itself only when it stands alone ("Ctrl++" is not read).
        const std::string_view part =
            text.substr(start, plus == std::string_view::npos ? plus : plus - start);
        // Catches "+K", "Ctrl+" and "Ctrl++". After a trailing '+', start equals the length of the
        // text, which substr still accepts, giving an empty part.
        if (part.empty()) {
            return make_error("invalid accelerator \"" + std::string(text) +
                              "\": empty part; write the plus key as \"Plus\"");
        }
        const std::string folded = lower(part);
        // Only the last part can be the key. Modifiers may come in any order, but "K+Ctrl" fails
        // below because "K" is not a modifier.
        if (plus == std::string_view::npos) {
            const auto key = key_from_text(part);
            if (key) {
                accelerator.key = *key;
                return accelerator;
            }
            // Tells "Ctrl+Shift", which lacks a key, from a misspelt key, so that the error fits
            // the mistake.
            for (const auto& [name, modifier] : kModifiers) {
                if (folded == name)
                    return make_error("invalid accelerator \"" + std::string(text) + "\": it has no key");
            }
            return make_error("invalid accelerator \"" + std::string(text) + "\": unknown key \"" +
                              std::string(part) + "\"");
        }
        const auto* found = std::find_if(kModifiers.begin(), kModifiers.end(),
                                         [&](const auto& entry) { return entry.first == folded; });
        if (found == kModifiers.end()) {
            return make_error("invalid accelerator \"" + std::string(text) + "\": unknown modifier \"" +
                              std::string(part) + "\"");
        }
        if (accelerator.has(found->second)) {
            return make_error("invalid accelerator \"" + std::string(text) + "\": modifier \"" +
                              std::string(part) + "\" given twice");
        }
        // The bitwise or works in int, hence the cast back to the width of the field.
        accelerator.modifiers = static_cast<std::uint8_t>(accelerator.modifiers | found->second);
        start = plus + 1;
    }
}

Result<PredefinedItem> predefined_item_from_name(std::string_view name) {
    std::string names;
    for (const PredefinedInfo& entry : kPredefined) {
        if (entry.name == name) return entry.item;
        // The list grows while the search runs, so it holds all the names by the time the search
        // has failed and the error needs them.
        names += names.empty() ? "" : ", ";
        names += entry.name;
    }
    return make_error("unknown predefined item \"" + std::string(name) + "\"; expected one of " + names);
}

std::string_view predefined_item_name(PredefinedItem item) { return info(item).name; }

std::string predefined_item_text(PredefinedItem item, std::string_view product) {
    // The one text that depends on the program: with the product "Notes" it reads "About Notes",
    // and the table's plain "About" is not used.
    if (item == PredefinedItem::kAbout) {
        std::string text = "About ";
        text += product;
        return text;
    }
    return std::string(info(item).text);
}

std::optional<Accelerator> predefined_item_accelerator(PredefinedItem item) {
    const std::string_view text = info(item).accelerator;
    if (text.empty()) return std::nullopt;
    auto parsed = parse_accelerator(text);
    // A table shortcut that does not parse leaves the item without an accelerator instead of
    // raising an error.
    return parsed ? std::optional<Accelerator>(std::move(parsed).value()) : std::nullopt;
}

Result<MenuNode::Kind> menu_kind_from_name(std::string_view name) {
    for (const auto& [kind, text] : kKindNames) {
        if (text == name) return kind;
    }
    return make_error("unknown kind \"" + std::string(name) +
                      "\"; expected menu, submenu, item, check, icon or predefined");
}

std::string_view menu_kind_name(MenuNode::Kind kind) {
    for (const auto& [known, text] : kKindNames) {
        if (known == kind) return text;
    }
    return "item";
}

std::string_view MenuNode::kind() const noexcept {
    // These words are for messages, such as "check menu item 7", and differ from the names pages
    // write, which menu_kind_name gives.
    switch (kind_) {
        case Kind::kMenu:
            return "menu";
        case Kind::kSubmenu:
            return "submenu";
        case Kind::kItem:
            return "menu item";
        case Kind::kCheck:
            return "check menu item";
        case Kind::kIcon:
            return "icon menu item";
        case Kind::kPredefined:
            return "predefined menu item";
    }
    return "menu item";
}

// An estimate: it counts the characters and ids in use, not the spare capacity of the strings and
// the vector. It changes as entries, text or icon change.
std::size_t MenuNode::footprint() const noexcept {
    // The icon is shared with the image it came from only until that closes; count it here too.
    return sizeof(*this) + id.size() + text.size() + entries.size() * sizeof(ResourceId) +
           (icon ? icon->rgba.size() : 0);
}

}  // namespace qs
