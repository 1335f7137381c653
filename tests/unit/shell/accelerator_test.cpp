// Shortcuts as pages write them, read once in the shell into the key and modifiers every backend maps.
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "shell/menu_model.hpp"

namespace qs {
namespace {

// Checks parse_accelerator and accelerator_label as a pair, from text to key and modifier bits and
// back to text. The tests go through accepted spellings, then the keys from index 0 to kKeyCount -
// 1 by name, then refused texts with their exact errors. A trace or message carries the input, so
// a failing row can be found. The parse result is asserted before it is read, because a failed
// parse has an error and no value.
TEST(Accelerator, ReadsModifiersInAnyCaseAndOrderAndNamesTheKeyOneWay) {
    struct Case {
        std::string_view text;
        std::uint8_t modifiers;
        Key key;
        std::string_view label;
    };
    const Case cases[] = {
        {"CmdOrCtrl+Shift+K", Accelerator::kControl | Accelerator::kShift, Key::kK, "Ctrl+Shift+K"},
        {"shift+ctrl+k", Accelerator::kControl | Accelerator::kShift, Key::kK, "Ctrl+Shift+K"},
        {"Alt+F4", Accelerator::kAlt, Key::kF4, "Alt+F4"},
        {"F24", 0, Key::kF24, "F24"},
        {"CommandOrControl+Plus", Accelerator::kControl, Key::kPlus, "Ctrl++"},
        {"Ctrl+-", Accelerator::kControl, Key::kMinus, "Ctrl+-"},
        {"Super+Option+Return", Accelerator::kSuper | Accelerator::kAlt, Key::kEnter, "Alt+Super+Enter"},
        {"Meta+esc", Accelerator::kSuper, Key::kEscape, "Super+Escape"},
        {"Control+ArrowUp", Accelerator::kControl, Key::kUp, "Ctrl+Up"},
        {"Cmd+7", Accelerator::kControl, Key::k7, "Ctrl+7"},
        {"Ctrl+\\", Accelerator::kControl, Key::kBackslash, "Ctrl+\\"},
        {"Ctrl+Shift+PageDown", Accelerator::kControl | Accelerator::kShift, Key::kPageDown,
         "Ctrl+Shift+PageDown"},
    };
    // The label is built from the parsed value, so aliases and the written order are lost:
    // "Super+Option+Return" becomes kSuper | kAlt with kEnter and comes back as "Alt+Super+Enter".
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto parsed = parse_accelerator(c.text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->modifiers, c.modifiers);
        EXPECT_EQ(parsed->key, c.key);
        EXPECT_EQ(accelerator_label(*parsed), c.label);
        // The label reads back as the same shortcut, except for the plus key, which is named.
        if (c.key != Key::kPlus) {
            // Ctrl with the plus key is labelled "Ctrl++", a text the parser itself refuses for
            // its empty part, so the round trip cannot hold there.
            EXPECT_EQ(parse_accelerator(accelerator_label(*parsed)).value(), *parsed);
        }
    }
}

TEST(Accelerator, ReadsEveryKeyByItsNameInAnyCase) {
    // The index is cast straight to Key, so the key values must run from 0 without gaps and
    // kKeyCount must count them all.
    for (std::size_t index = 0; index < kKeyCount; ++index) {
        const auto key = static_cast<Key>(index);
        const std::string name(key_name(key));
        SCOPED_TRACE(name);
        ASSERT_FALSE(name.empty());
        std::string folded = name;
        // std::tolower is undefined for negative values other than EOF, and a plain char can be
        // negative, hence the cast.
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& text : {name, folded, "Ctrl+" + name}) {
            const auto parsed = parse_accelerator(text);
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(parsed->key, key);
        }
    }
}

TEST(Accelerator, SaysWhatIsWrongWithABadOne) {
    // Parts before the last must be modifiers, so "K+Ctrl" fails at "K". Repeats are found by
    // meaning, not spelling: Ctrl and CmdOrCtrl both stand for kControl, so the second counts as
    // given twice.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "an accelerator cannot be empty"},
        {"Ctrl+", "invalid accelerator \"Ctrl+\": empty part; write the plus key as \"Plus\""},
        {"Ctrl++", "invalid accelerator \"Ctrl++\": empty part; write the plus key as \"Plus\""},
        {"+K", "invalid accelerator \"+K\": empty part; write the plus key as \"Plus\""},
        {"Ctrl+Shift", "invalid accelerator \"Ctrl+Shift\": it has no key"},
        {"Ctrl+Foo", "invalid accelerator \"Ctrl+Foo\": unknown key \"Foo\""},
        {"Hyper+K", "invalid accelerator \"Hyper+K\": unknown modifier \"Hyper\""},
        {"K+Ctrl", "invalid accelerator \"K+Ctrl\": unknown modifier \"K\""},
        {"Shift+shift+A", "invalid accelerator \"Shift+shift+A\": modifier \"shift\" given twice"},
        {"Ctrl+CmdOrCtrl+A", "invalid accelerator \"Ctrl+CmdOrCtrl+A\": modifier \"CmdOrCtrl\" given twice"},
        {"F0", "invalid accelerator \"F0\": unknown key \"F0\""},
        {"F25", "invalid accelerator \"F25\": unknown key \"F25\""},
        {"F01", "invalid accelerator \"F01\": unknown key \"F01\""},
        {"Ctrl+é", "invalid accelerator \"Ctrl+é\": unknown key \"é\""},
        {"Ctrl+!", "invalid accelerator \"Ctrl+!\": unknown key \"!\""},
    };
    for (const auto& [text, error] : cases) {
        const auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), error);
    }
}

}  // namespace
}  // namespace qs
