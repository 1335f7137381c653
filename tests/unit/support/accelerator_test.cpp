/*
 * Checks that shortcut text is parsed into a modifier bit set plus a key name, and that this pair
 * is written back as a label. Two tables drive the tests: accepted spellings, which are parsed,
 * compared field by field and mostly parsed again from their own label, and rejected texts with
 * the error expected for each. Messages are compared whole, so rewording one in the parser means
 * editing its row here.
 */
#include "support/accelerator.hpp"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(Accelerator, ReadsModifiersInAnyCaseAndOrderAndNamesTheKeyOneWay) {
    struct Case {
        std::string_view text;
        std::uint8_t modifiers;
        std::string_view key;
        std::string_view label;
    };
    // Aliases and letter case fold to one spelling, and the label's order is fixed:
    // "Super+Option+Return" sets kSuper and kAlt, turns Return into "Enter", and is labelled
    // "Alt+Super+Enter" although Super came first.
    const Case cases[] = {
        {"CmdOrCtrl+Shift+K", Accelerator::kControl | Accelerator::kShift, "K", "Ctrl+Shift+K"},
        {"shift+ctrl+k", Accelerator::kControl | Accelerator::kShift, "K", "Ctrl+Shift+K"},
        {"Alt+F4", Accelerator::kAlt, "F4", "Alt+F4"},
        {"F24", 0, "F24", "F24"},
        {"CommandOrControl+Plus", Accelerator::kControl, "Plus", "Ctrl++"},
        {"Ctrl+-", Accelerator::kControl, "-", "Ctrl+-"},
        {"Super+Option+Return", Accelerator::kSuper | Accelerator::kAlt, "Enter", "Alt+Super+Enter"},
        {"Meta+esc", Accelerator::kSuper, "Escape", "Super+Escape"},
        {"Control+ArrowUp", Accelerator::kControl, "Up", "Ctrl+Up"},
        {"Cmd+7", Accelerator::kControl, "7", "Ctrl+7"},
        {"Ctrl+\\", Accelerator::kControl, "\\", "Ctrl+\\"},
        {"Ctrl+Shift+PageDown", Accelerator::kControl | Accelerator::kShift, "PageDown",
         "Ctrl+Shift+PageDown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto parsed = parse_accelerator(c.text);
        // A failed parse has no value to dereference below, so it must end the test.
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->modifiers, c.modifiers);
        EXPECT_EQ(parsed->key, c.key);
        EXPECT_EQ(accelerator_label(*parsed), c.label);
        // The label reads back as the same shortcut, except for the plus key, which is named.
        if (c.key != "Plus") {
            // The label "Ctrl++" would fail here, because the parser sees an empty part after the
            // first plus.
            EXPECT_EQ(parse_accelerator(accelerator_label(*parsed)).value(), *parsed);
        }
    }
}

TEST(Accelerator, SaysWhatIsWrongWithABadOne) {
    // Parts before the last are read as modifiers, so "K+Ctrl" complains about K. Repeats are
    // found by meaning, not spelling: Ctrl followed by CmdOrCtrl counts as twice. F0, F25 and F01
    // pin the edges of F1 to F24.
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
