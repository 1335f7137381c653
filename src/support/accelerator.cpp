/*
 * Turns a shortcut text into one key and a modifier bit mask, and turns that pair back into menu
 * text. Parsing runs left to right over the parts between '+' signs: a part before the last must
 * be in the modifier table, and the last must be a key that key_name knows. The first bad part
 * ends the parse with an error. Spellings with one meaning collapse to one value, so accelerators
 * read from different spellings compare equal.
 */
#include "support/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace qs {
namespace {

struct Name {
    std::string_view text;  // as written, compared without case
    std::string_view canonical;
};

// Names stay in lower case, because the parser folds a part before comparing; an entry with a
// capital would never match.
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

// "plus" has to be a word because '+' separates parts. "minus", "comma" and "period" give the same
// key as the characters themselves.
constexpr std::array<Name, 26> kNamedKeys = {{
    {"enter", "Enter"},
    {"return", "Enter"},
    {"tab", "Tab"},
    {"space", "Space"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"plus", "Plus"},
    {"minus", "-"},
    {"comma", ","},
    {"period", "."},
}};

constexpr std::string_view kPunctuation = "-=,./;'[]\\`";

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The canonical name of the key written `part`; empty when it names none.
std::string key_name(std::string_view part) {
    if (part.size() == 1) {
        const auto c = static_cast<unsigned char>(part[0]);
        if (std::isalpha(c) != 0) return std::string(1, static_cast<char>(std::toupper(c)));
        if (std::isdigit(c) != 0 || kPunctuation.find(part[0]) != std::string_view::npos)
            return std::string(part);
        return {};
    }
    const std::string folded = lower(part);
    // At most three characters means at most two digits, so std::stoi cannot overflow. "f12"
    // becomes "F12"; "f0", "f05" and "f25" name no key, and a lone "f" was already taken as a
    // letter.
    if (folded.size() >= 2 && folded.size() <= 3 && folded[0] == 'f' &&
        std::all_of(folded.begin() + 1, folded.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        const int number = std::stoi(folded.substr(1));
        if (number < 1 || number > 24 || folded[1] == '0') return {};
        std::string name = "F";
        name += std::to_string(number);
        return name;
    }
    for (const Name& name : kNamedKeys) {
        if (folded == name.text) return std::string(name.canonical);
    }
    return {};
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    if (text.empty()) return make_error("an accelerator cannot be empty");
    Accelerator accelerator;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        // A '+' that ends the text is the key itself only when it stands alone ("Ctrl++" is not read).
        std::string_view part = text.substr(start, plus == std::string_view::npos ? plus : plus - start);
        const bool last = plus == std::string_view::npos;
        if (part.empty()) {
            return make_error("invalid accelerator \"" + std::string(text) +
                              "\": empty part; write the plus key as \"Plus\"");
        }
        if (last) {
            accelerator.key = key_name(part);
            // The modifier table is consulted only to choose the message: "Ctrl+Shift" has no key,
            // while "Ctrl+Foo" has an unknown one.
            if (accelerator.key.empty()) {
                for (const auto& [name, modifier] : kModifiers) {
                    if (lower(part) == name)
                        return make_error("invalid accelerator \"" + std::string(text) + "\": it has no key");
                }
                return make_error("invalid accelerator \"" + std::string(text) + "\": unknown key \"" +
                                  std::string(part) + "\"");
            }
            return accelerator;
        }
        const std::string folded = lower(part);
        const auto* found = std::find_if(kModifiers.begin(), kModifiers.end(),
                                         [&](const auto& entry) { return entry.first == folded; });
        if (found == kModifiers.end()) {
            return make_error("invalid accelerator \"" + std::string(text) + "\": unknown modifier \"" +
                              std::string(part) + "\"");
        }
        // Compares bits, not spellings, so "Ctrl+Cmd+K" fails as a repeat too.
        if (accelerator.has(found->second)) {
            return make_error("invalid accelerator \"" + std::string(text) + "\": modifier \"" +
                              std::string(part) + "\" given twice");
        }
        accelerator.modifiers = static_cast<std::uint8_t>(accelerator.modifiers | found->second);
        // May equal text.size(), where substr gives an empty view: "Ctrl+" sets start to 5 and the
        // next round reports an empty part.
        start = plus + 1;
    }
}

// The order is fixed whatever the order typed: "shift+ctrl+k" shows as "Ctrl+Shift+K". The Plus
// key shows as "Ctrl++", which parse_accelerator rejects, so a label is not always readable back.
std::string accelerator_label(const Accelerator& accelerator) {
    std::string label;
    if (accelerator.has(Accelerator::kControl)) label += "Ctrl+";
    if (accelerator.has(Accelerator::kAlt)) label += "Alt+";
    if (accelerator.has(Accelerator::kShift)) label += "Shift+";
    if (accelerator.has(Accelerator::kSuper)) label += "Super+";
    return label + (accelerator.key == "Plus" ? std::string("+") : accelerator.key);
}

}  // namespace qs
