// The keyboard while the page has it, in the program under Wine with the double: the engine keeps
// its own editing keys, the menu's editing items run the engine's own editing, the menu's other
// shortcuts stay the menu's, and the menu bar and the system menu open from the keyboard.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_menu.hpp"
#include "program_support.hpp"

namespace qs::wintest {
namespace {

// The resources the page's calls below make: create_default makes the bar (1), its File submenu
// (2) with three entries, the Edit submenu (6) with Undo, Redo, a separator, Cut, Copy, Paste, a
// separator and Select All (7-14), then Window and Help with theirs (15-19); the page's own item is
// 20, added to Edit.
constexpr int kEditSubmenu = 6;
constexpr int kKillItem = 20;
// The bar's items get their ids in menu order: Close Window and Quit, then Undo, Redo, Cut, Copy,
// Paste, Select All and the page's own item.
constexpr UINT kPasteId = win32::Win32NativeMenu::kFirstId + 6;

ScriptedPage default_menu_page() {
    ScriptedPage page;
    page.call("plugin:event|listen", {{"event", "menu:activated"}, {"handler", 1}})
        .call("plugin:menu|create_default", json::object())
        .call("plugin:menu|new",
              {{"kind", "item"}, {"id", "kill"}, {"text", "Kill"}, {"accelerator", "Ctrl+Shift+K"}})
        .call("plugin:menu|append", {{"rid", kEditSubmenu}, {"items", {kKillItem}}})
        .call("plugin:menu|set_as_window_menu", {{"rid", 1}});
    return page;
}

json key(UINT virtual_key, std::vector<std::string> modifiers = {}, const char* kind = "key-down") {
    return {{"key", virtual_key}, {"modifiers", modifiers}, {"kind", kind}};
}

// The events of the log called one of `names`, in order.
std::vector<json> of(const std::vector<json>& log, std::initializer_list<const char*> names) {
    std::vector<json> found;
    for (const json& e : log) {
        for (const char* name : names) {
            if (e.value("event", "") == name) found.push_back(e);
        }
    }
    return found;
}

// One run: the page installs the default menu with an item of its own, focuses a field, and the
// user types Ctrl+V, Ctrl+A, Ctrl+Z and the page item's Ctrl+Shift+K; then chooses Paste from the
// menu; then the page cancels Ctrl+V in its keydown listener, and the user types it and chooses
// Paste again. The tests read what it left behind.
struct EditingSeen {
    bool finished = false;
    std::vector<json> log;
};

class EditingKeys : public PlayedOnce<EditingKeys, EditingSeen> {
protected:
    friend PlayedOnce<EditingKeys, EditingSeen>;
    using Seen = EditingSeen;

    static void play(Seen& seen) {
        const fs::path go[] = {test_folder() / "keys-edit.go1", test_folder() / "keys-edit.go2",
                               test_folder() / "keys-edit.go3"};
        ScriptedPage page = default_menu_page();
        page.await(go[0])
            .step({{"field", "abc"}})
            .step({{"clipboard", "XYZ"}})
            .step(key('V', {"ctrl"}))
            .step(key('A', {"ctrl"}))
            .step(key('Z', {"ctrl"}))
            .step(key('K', {"ctrl", "shift"}))
            .await(go[1])
            .step({{"page-cancels", {{{"key", 'V'}, {"modifiers", {"ctrl"}}}}}})
            .step(key('V', {"ctrl"}))
            .await(go[2]);
        const DoubleSession session("EditingKeys");
        auto child = session.start("normal", page.steps());
        ASSERT_TRUE(session.wait_for("awaiting " + go[0].string(), *child)) << child->output();
        const HWND window = child->main_window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(eventually([&] { return ::GetMenu(window) != nullptr; })) << child->output();
        release(go[0]);

        // Paste chosen from the menu, once the keys have been played.
        ASSERT_TRUE(session.wait_for("awaiting " + go[1].string(), *child)) << child->output();
        // The menu's editing as the engine heard of it, to its end: the release of a protocol call's
        // key, or a script's editing command.
        const auto edits_done = [&] {
            std::size_t count = 0;
            for (const json& e : of(session.events(), {"page-key", "exec-command"})) {
                count +=
                    e["event"] == "exec-command" || (e["from"] == "protocol" && e["type"] == "keyup") ? 1 : 0;
            }
            return count;
        };
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kPasteId, 0), 0);
        ASSERT_TRUE(eventually([&] { return edits_done() >= 1; }, child.get())) << child->output();
        release(go[1]);

        // And again once the page cancels the key.
        ASSERT_TRUE(session.wait_for("awaiting " + go[2].string(), *child)) << child->output();
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kPasteId, 0), 0);
        ASSERT_TRUE(eventually([&] { return edits_done() >= 2; }, child.get())) << child->output();
        release(go[2]);
        ASSERT_TRUE(session.wait_for("page-done", *child)) << child->output();
        close_and_expect_exit_0(*child);
        seen.log = session.events();
        seen.finished = true;
    }
};

// The page's calls made the menu as the constants above say.
TEST_F(EditingKeys, TheCallsMadeTheDefaultMenuAndThePagesItem) {
    const auto replies = call_replies(seen_->log);
    ASSERT_EQ(replies.size(), 5u);
    for (const auto& [id, reply] : replies) EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(replies.at(2)["value"]["rid"], 1);
    EXPECT_EQ(replies.at(3)["value"]["rid"], kKillItem);
}

// Ctrl+V with the Edit menu installed: the engine reports it, nobody takes it, the page's listener
// sees it and the engine pastes the clipboard into the field. No script is asked to paste.
TEST_F(EditingKeys, CtrlVPastesIntoTheFieldWithTheEditMenuInstalled) {
    const auto keys = named(seen_->log, "accelerator-key");
    ASSERT_GE(keys.size(), 1u);
    EXPECT_EQ(keys[0]["key"], 'V');
    EXPECT_EQ(keys[0]["reported"], true);
    EXPECT_EQ(keys[0]["handlers"], 1);
    EXPECT_EQ(keys[0]["handled"], false);
    const auto page_keys = named(seen_->log, "page-key");
    ASSERT_GE(page_keys.size(), 1u);
    EXPECT_EQ(page_keys[0]["key"], 'V');
    EXPECT_EQ(page_keys[0]["from"], "keyboard");
    EXPECT_EQ(page_keys[0]["cancelled"], false);
    const auto fields = named(seen_->log, "field");
    ASSERT_GE(fields.size(), 2u);
    EXPECT_EQ(fields[0]["text"], "abc");
    EXPECT_EQ(fields[1]["text"], "abcXYZ");
    EXPECT_EQ(fields[1]["by"], "paste");
    EXPECT_TRUE(named(seen_->log, "exec-command").empty());
}

// The page's own keydown listener sees Ctrl+A and Ctrl+Z, and the engine then selects all and
// undoes the paste.
TEST_F(EditingKeys, ThePagesListenerSeesCtrlAAndCtrlZAndTheEngineEdits) {
    const auto page_keys = named(seen_->log, "page-key");
    ASSERT_GE(page_keys.size(), 3u);
    for (std::size_t i : {1U, 2U}) {
        EXPECT_EQ(page_keys[i]["key"], i == 1 ? 'A' : 'Z') << page_keys[i].dump();
        EXPECT_EQ(page_keys[i]["modifiers"], json({"ctrl"}));
        EXPECT_EQ(page_keys[i]["type"], "keydown");
        EXPECT_EQ(page_keys[i]["from"], "keyboard") << "not the user's own key";
        EXPECT_EQ(page_keys[i]["cancelled"], false);
    }
    const auto keys = named(seen_->log, "accelerator-key");
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[1]["handled"], false);
    EXPECT_EQ(keys[2]["handled"], false);
    const auto fields = named(seen_->log, "field");
    ASSERT_GE(fields.size(), 4u);
    EXPECT_EQ(fields[2]["by"], "selectAll");
    EXPECT_EQ(fields[2]["selection"], json({0, 6}));
    EXPECT_EQ(fields[3]["by"], "undo");
    EXPECT_EQ(fields[3]["text"], "abc");
}

// Ctrl+Shift+K, the page item's shortcut, is the menu's: taken from the engine, the page never sees
// it, and the item reports to the page.
TEST_F(EditingKeys, ANonEditingShortcutFiresItsItemAndNeverReachesThePage) {
    const auto keys = named(seen_->log, "accelerator-key");
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys[3]["key"], 'K');
    EXPECT_EQ(keys[3]["handled"], true);
    for (const json& e : named(seen_->log, "page-key")) EXPECT_NE(e["key"], 'K') << e.dump();
    const auto activated = page_events(seen_->log, "menu:activated");
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0]["payload"], json({{"id", "kill"}, {"rid", kKillItem}}));
}

// Paste chosen from the menu runs the engine's own paste: a protocol key event, Ctrl+V down with
// the paste command and then up, which the page's listener sees as a key; the clipboard's text goes
// into the field. The editing items tell the page nothing else.
TEST_F(EditingKeys, TheMenusPasteRunsTheEnginesOwnPaste) {
    const auto calls = named(seen_->log, "devtools-call");
    ASSERT_GE(calls.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(calls[i]["method"], "Input.dispatchKeyEvent");
        EXPECT_EQ(calls[i]["params"]["modifiers"], 2);  // Ctrl
        EXPECT_EQ(calls[i]["params"]["windowsVirtualKeyCode"], 'V');
        EXPECT_EQ(calls[i]["params"]["key"], "v");
    }
    EXPECT_EQ(calls[0]["params"]["type"], "keyDown");
    EXPECT_EQ(calls[0]["params"]["commands"], json({"paste"}));
    EXPECT_EQ(calls[1]["params"]["type"], "keyUp");
    EXPECT_FALSE(calls[1]["params"].contains("commands"));

    // The field after the undo, then the menu's paste at the caret.
    const auto after_menu = of(seen_->log, {"field", "page-key"});
    std::vector<json> from_menu;
    for (const json& e : after_menu) {
        if (e["event"] == "page-key" && e["from"] == "protocol") from_menu.push_back(e);
    }
    ASSERT_GE(from_menu.size(), 2u);
    EXPECT_EQ(from_menu[0]["type"], "keydown");
    EXPECT_EQ(from_menu[0]["cancelled"], false);
    EXPECT_EQ(from_menu[1]["type"], "keyup");
    const auto fields = named(seen_->log, "field");
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[4]["by"], "paste");
    EXPECT_EQ(fields[4]["text"], "abcXYZ");
    EXPECT_EQ(fields[4]["selection"], json({6, 6}));
    EXPECT_TRUE(page_events(seen_->log, "menu:activated").size() == 1u) << "an editing item told the page";
}

// A page that cancels Ctrl+V in its keydown listener keeps it: typed or chosen from the menu, the
// engine pastes nothing.
TEST_F(EditingKeys, APageThatCancelsTheKeyKeepsIt) {
    const auto page_keys = named(seen_->log, "page-key");
    std::vector<json> cancelled;
    for (const json& e : page_keys) {
        if (e["cancelled"] == true) cancelled.push_back(e);
    }
    ASSERT_EQ(cancelled.size(), 2u);
    EXPECT_EQ(cancelled[0]["from"], "keyboard");
    EXPECT_EQ(cancelled[1]["from"], "protocol");
    EXPECT_EQ(named(seen_->log, "field").size(), 5u) << "the field changed after the page cancelled";
}

// The thread's menu state as the system tells another process: GUI_INMENUMODE while the menu bar
// (or the system menu) has the keyboard, GUI_SYSTEMMENUMODE for the system menu, GUI_POPUPMENUMODE
// while a menu is open.
DWORD menu_flags(const ChildProcess& child) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!::GetGUIThreadInfo(child.main_thread_id(), &info)) return 0;
    return info.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE | GUI_POPUPMENUMODE);
}

// One run: the page installs the default menu, then the user presses and releases Alt alone; F10;
// Alt+Space; Alt with another key between its press and its release; Alt+E and Alt+Q; Alt alone
// while the page cancels its release, then its press, then neither; and the page posts a verdict
// on Alt of its own with no Alt pressed. After each the test reads the program's menu state, and
// ends the menus.
struct MenuKeysSeen {
    bool finished = false;
    DWORD after_alt = 0;
    DWORD after_f10 = 0;
    DWORD after_alt_space = 0;
    bool alt_popup_shown = true;
    bool system_menu_shown = false;
    LONG system_menu_top = 0;  // screen coordinates
    LONG client_top = 0;       // the window's client area's, in screen coordinates
    DWORD after_alt_with_key = 0;
    DWORD after_alt_letter = 0;
    bool letter_menu_shown = false;
    LONG letter_menu_top = 0;  // screen coordinates
    DWORD after_alt_other_letter = 0;
    DWORD after_alt_release_cancelled = 0;
    DWORD after_alt_press_cancelled = 0;
    DWORD after_alt_left_again = 0;
    DWORD after_posted_verdict = 0;
    std::vector<json> log;
    std::string output;  // the program's
};

class MenuKeys : public PlayedOnce<MenuKeys, MenuKeysSeen> {
protected:
    friend PlayedOnce<MenuKeys, MenuKeysSeen>;
    using Seen = MenuKeysSeen;

    static void play(Seen& seen) {
        std::vector<fs::path> go;
        for (int i = 0; i < 11; ++i) go.push_back(test_folder() / ("keys-menu.go" + std::to_string(i)));
        ScriptedPage page = default_menu_page();
        page.await(go[0])
            .step(key(VK_MENU))
            .step(key(VK_MENU, {}, "key-up"))
            .await(go[1])
            .step(key(VK_F10))
            .step(key(VK_F10, {}, "key-up"))
            .await(go[2])
            .step(key(VK_MENU))
            .step(key(VK_SPACE, {"alt"}))
            .step(key(VK_SPACE, {"alt"}, "key-up"))
            .step(key(VK_MENU, {}, "key-up"))
            .await(go[3])
            .step(key(VK_MENU))
            .step(key(VK_LEFT, {"alt"}))
            .step(key(VK_LEFT, {"alt"}, "key-up"))
            .step(key(VK_MENU, {}, "key-up"))
            .await(go[4])
            .step(key(VK_MENU))
            .step(key('E', {"alt"}))
            .step(key('E', {"alt"}, "key-up"))
            .step(key(VK_MENU, {}, "key-up"))
            .await(go[5])
            .step(key(VK_MENU))
            .step(key('Q', {"alt"}))
            .step(key('Q', {"alt"}, "key-up"))
            .step(key(VK_MENU, {}, "key-up"))
            .await(go[6])
            .step({{"page-cancels", {{{"key", VK_MENU}, {"type", "keyup"}}}}})
            .step(key(VK_MENU))
            .step(key(VK_MENU, {}, "key-up"))
            .await(go[7])
            .step({{"page-cancels", {{{"key", VK_MENU}, {"modifiers", {"alt"}}}}}})
            .step(key(VK_MENU))
            .step(key(VK_MENU, {}, "key-up"))
            .await(go[8])
            .step({{"page-cancels", json::array()}})
            .step(key(VK_MENU))
            .step(key(VK_MENU, {}, "key-up"))
            .await(go[9])
            .step({{"post", json{{"altVerdict", "left"}}.dump()}, {"string", false}})
            .await(go[10]);
        const DoubleSession session("MenuKeys");
        auto child = session.start("normal", page.steps());
        ASSERT_TRUE(session.wait_for("awaiting " + go[0].string(), *child)) << child->output();
        const HWND window = child->main_window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(eventually([&] { return ::GetMenu(window) != nullptr; })) << child->output();
        ASSERT_EQ(menu_flags(*child), 0u);

        // Lets the page play the next keys, waits for them, and reads the menu state once it has
        // held for a moment; then ends the menus.
        const auto play_next = [&](std::size_t next, DWORD& flags, bool* popup, LONG* popup_top = nullptr) {
            release(go[next - 1]);
            ASSERT_TRUE(session.wait_for("awaiting " + go[next].string(), *child)) << child->output();
            wait_until([&] { return menu_flags(*child) != 0; }, std::chrono::seconds(5), child.get());
            ::Sleep(300);
            flags = menu_flags(*child);
            const HWND shown = open_menu_of(*child);
            if (popup != nullptr) *popup = shown != nullptr;
            RECT area{};
            if (popup_top != nullptr && shown != nullptr && ::GetWindowRect(shown, &area))
                *popup_top = area.top;
            // The window's own way out of the menus (DefWindowProc ends them on WM_CANCELMODE); a
            // short wait, so that menus that keep the keyboard fail the run rather than time it out.
            ::PostMessageW(window, WM_CANCELMODE, 0, 0);
            wait_until([&] { return menu_flags(*child) == 0; }, std::chrono::seconds(10), child.get());
            ASSERT_EQ(menu_flags(*child), 0u) << "the menus kept the keyboard";
        };
        POINT origin{0, 0};
        ::ClientToScreen(window, &origin);
        seen.client_top = origin.y;
        play_next(1, seen.after_alt, &seen.alt_popup_shown);
        play_next(2, seen.after_f10, nullptr);
        play_next(3, seen.after_alt_space, &seen.system_menu_shown, &seen.system_menu_top);
        play_next(4, seen.after_alt_with_key, nullptr);
        play_next(5, seen.after_alt_letter, &seen.letter_menu_shown, &seen.letter_menu_top);
        play_next(6, seen.after_alt_other_letter, nullptr);
        play_next(7, seen.after_alt_release_cancelled, nullptr);
        play_next(8, seen.after_alt_press_cancelled, nullptr);
        play_next(9, seen.after_alt_left_again, nullptr);
        play_next(10, seen.after_posted_verdict, nullptr);
        release(go[10]);
        ASSERT_TRUE(session.wait_for("page-done", *child)) << child->output();
        close_and_expect_exit_0(*child);
        seen.output = child->output();
        seen.log = session.events();
        seen.finished = true;
    }
};

// Alt pressed and released alone puts the menu bar in charge of the keyboard, with no menu open
// yet; the page saw both keys. (Wine reports the system menu's mode as GUI_INMENUMODE as well.)
TEST_F(MenuKeys, AltAloneOpensTheMenuBar) {
    EXPECT_NE(seen_->after_alt & GUI_INMENUMODE, 0u) << seen_->after_alt;
    EXPECT_FALSE(seen_->alt_popup_shown);
    const auto keys = named(seen_->log, "accelerator-key");
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[0]["kind"], "system-key-down");
    EXPECT_EQ(keys[1]["kind"], "system-key-up");
    EXPECT_EQ(keys[0]["handled"], false);
    EXPECT_EQ(keys[1]["handled"], false);
}

// F10 opens the bar too, and is the bar's: the page does not see it.
TEST_F(MenuKeys, F10OpensTheMenuBar) {
    EXPECT_NE(seen_->after_f10 & GUI_INMENUMODE, 0u) << seen_->after_f10;
    const auto keys = named(seen_->log, "accelerator-key");
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[2]["key"], VK_F10);
    EXPECT_EQ(keys[2]["kind"], "system-key-down");
    EXPECT_EQ(keys[2]["handled"], true);
    for (const json& e : named(seen_->log, "page-key")) EXPECT_NE(e["key"], VK_F10) << e.dump();
}

// Alt+Space opens the system menu: a menu opens at once, below the title bar, where the menu bar
// is (a menu of the bar would open below the bar).
TEST_F(MenuKeys, AltSpaceOpensTheSystemMenu) {
    EXPECT_NE(seen_->after_alt_space & GUI_INMENUMODE, 0u) << seen_->after_alt_space;
    ASSERT_TRUE(seen_->system_menu_shown);
    EXPECT_LT(seen_->system_menu_top, seen_->client_top);
}

// Alt with another key between its press and its release leaves the menus alone.
TEST_F(MenuKeys, AltWithAnotherKeyBetweenLeavesTheBarAlone) { EXPECT_EQ(seen_->after_alt_with_key, 0u); }

// Alt+E opens the bar's Edit menu, below the bar: the menus have no mnemonics, and a menu's first
// letter stands in. Alt+Q, which no menu of the bar starts with, stays the page's.
TEST_F(MenuKeys, AltAndAMenusFirstLetterOpensThatMenu) {
    EXPECT_NE(seen_->after_alt_letter & GUI_INMENUMODE, 0u) << seen_->after_alt_letter;
    ASSERT_TRUE(seen_->letter_menu_shown);
    EXPECT_GE(seen_->letter_menu_top, seen_->client_top);
    EXPECT_EQ(seen_->after_alt_other_letter, 0u);
    std::vector<json> letters;
    for (const json& e : named(seen_->log, "accelerator-key")) {
        if (e["key"] == 'E' || e["key"] == 'Q') letters.push_back(e);
    }
    ASSERT_EQ(letters.size(), 4u);
    EXPECT_EQ(letters[0]["handled"], true);   // E down
    EXPECT_EQ(letters[2]["handled"], false);  // Q down
    std::size_t q_seen = 0;
    for (const json& e : named(seen_->log, "page-key")) q_seen += e["key"] == 'Q' ? 1 : 0;
    EXPECT_EQ(q_seen, 2u);
}

// The verdicts of the backend's Alt script, in the order the double's page posted them.
std::vector<std::string> alt_verdicts(const std::vector<json>& log) {
    std::vector<std::string> verdicts;
    for (const json& e : named(log, "web-message")) {
        const json message = json::parse(e.value("message", ""), nullptr, false);
        if (message.is_object() && message.contains("altVerdict")) verdicts.push_back(message["altVerdict"]);
    }
    return verdicts;
}

// A page that handles Alt itself keeps it: when its listener cancels the release of a lone Alt, or
// its press, the bar stays closed; once the page cancels neither again, lone Alt opens the bar. The
// page still heard every Alt (the host marks none handled), and its script said what the page did
// after every release, the page's own verdict last.
TEST_F(MenuKeys, APageThatCancelsAltKeepsIt) {
    EXPECT_EQ(seen_->after_alt_release_cancelled, 0u);
    EXPECT_EQ(seen_->after_alt_press_cancelled, 0u);
    EXPECT_NE(seen_->after_alt_left_again & GUI_INMENUMODE, 0u) << seen_->after_alt_left_again;
    for (const json& e : named(seen_->log, "accelerator-key")) {
        if (e["key"] == VK_MENU) {
            EXPECT_EQ(e["handled"], false) << e.dump();
        }
    }
    std::vector<json> cancelled;
    for (const json& e : named(seen_->log, "page-key")) {
        if (e["key"] == VK_MENU && e["cancelled"] == true) cancelled.push_back(e);
    }
    ASSERT_EQ(cancelled.size(), 2u);
    EXPECT_EQ(cancelled[0]["type"], "keyup");
    EXPECT_EQ(cancelled[1]["type"], "keydown");
    // Lone Alt, then Alt with Space, Left, E and Q between (left alone, but no lone Alt), then the
    // three above, then the page's own.
    const std::vector<std::string> expected = {"left",      "left",      "left", "left", "left",
                                               "cancelled", "cancelled", "left", "left"};
    EXPECT_EQ(alt_verdicts(seen_->log), expected);
}

// A verdict the page posts with no lone Alt released just before opens nothing. No verdict reaches
// the command bridge, which would have dropped it (and said so) as belonging to no document.
TEST_F(MenuKeys, AVerdictWithoutALoneAltDoesNothing) {
    EXPECT_EQ(seen_->after_posted_verdict, 0u);
    EXPECT_EQ(seen_->output.find("command bridge: dropped"), std::string::npos) << seen_->output;
}

}  // namespace
}  // namespace qs::wintest
