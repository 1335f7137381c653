// Menus and tray icons that a page builds, shown by the program under Wine: the menu bar, popup
// menus and the notification area's icon, each reporting back to the page.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_notification_area.hpp"
#include "platform/win32/win32_menu.hpp"
#include "platform/win32/win32_tray.hpp"
#include "program_support.hpp"
#include "support/utf16.hpp"

namespace qs::wintest {
namespace {

using ::testing::HasSubstr;

// The menu bar a page builds is shown by the window above the web view, and its commands reach the
// page as "menu:activated": chosen from the bar (WM_COMMAND), by a key that reaches the event loop
// (TranslateAcceleratorW), and by a key the engine reports while the page has the keyboard. One
// run; the tests read what it left behind.
struct MenuBarSeen {
    bool finished = false;
    RECT client{};
    RECT container{};  // in the window's client coordinates
    int dpi = 96;
    bool bar_items_readable = true;
    int last_id = 0;
    std::vector<json> log;
};

class MenuBar : public PlayedOnce<MenuBar, MenuBarSeen> {
protected:
    friend PlayedOnce<MenuBar, MenuBarSeen>;
    using Seen = MenuBarSeen;

    static void play(Seen& seen) {
        const fs::path go[] = {test_folder() / "menu-bar.go1", test_folder() / "menu-bar.go2"};
        ScriptedPage page;
        page.call("plugin:event|listen", {{"event", "menu:activated"}, {"handler", 1}})
            .call("plugin:menu|new",
                  {{"kind", "item"}, {"id", "open"}, {"text", "Open"}, {"accelerator", "Ctrl+O"}})
            .call("plugin:menu|new",
                  {{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap & Fill"}, {"accelerator", "F7"}})
            .call("plugin:menu|new",
                  {{"kind", "submenu"}, {"id", "file"}, {"text", "File"}, {"items", {1, 2}}})
            .call("plugin:menu|new", {{"kind", "menu"}, {"id", "bar"}, {"items", {3}}})
            .call("plugin:menu|set_as_window_menu", {{"rid", 4}})
            .await(go[0])
            .call("plugin:webview|webview_size", json::object())
            .call("plugin:window|inner_size", json::object())
            // Keys the engine reports: Ctrl+O is the menu's, O alone and a release are the page's.
            .step({{"key", 'O'}, {"modifiers", {"ctrl"}}})
            .step({{"key", 'O'}})
            .step({{"key", VK_F7}, {"kind", "key-up"}})
            .step({{"key", 'O'}, {"modifiers", {"ctrl", "shift"}}})
            .await(go[1])
            .call("plugin:menu|is_checked", {{"rid", 2}});
        seen.last_id = page.last_id();
        const DoubleSession session("MenuBar");
        auto child = session.start("normal", page.steps());
        const auto activations = [&](std::size_t count) {
            return eventually([&] { return page_events(session.events(), "menu:activated").size() >= count; },
                              child.get());
        };
        ASSERT_TRUE(session.wait_for("awaiting " + go[0].string(), *child)) << child->output();
        const HWND window = child->main_window();
        ASSERT_NE(window, nullptr);

        // The bar comes at the next turn of the program's loop.
        ASSERT_TRUE(eventually([&] { return ::GetMenu(window) != nullptr; })) << child->output();
        const HMENU bar = ::GetMenu(window);
        ::GetClientRect(window, &seen.client);
        seen.dpi = static_cast<int>(::GetDpiForWindow(window));
        const HWND container = child_of_class(window, L"QuillstoneWebViewContainer");
        ASSERT_NE(container, nullptr);
        ::GetClientRect(container, &seen.container);
        ::MapWindowPoints(container, window, reinterpret_cast<POINT*>(&seen.container), 2);
        const json full = json::array({0, 0, seen.client.right, seen.client.bottom});
        ASSERT_TRUE(eventually([&] {
            const auto bounds = named(session.events(), "bounds");
            return !bounds.empty() && bounds.back()["rect"] == full;
        })) << "the web view does not fill the area below the bar";
        // Wine keeps a menu in the process that made it: another process sees the bar's handle but
        // cannot read its items (the builder's own test reads them).
        seen.bar_items_readable = ::GetSubMenu(bar, 0) != nullptr;

        // Items get their ids in menu order, and each bar the ids after the last one's (two here). A
        // click on "Open", then F7 sent to the engine's window, which the loop turns into the check's
        // command before the window sees the key; the check's new state makes the bar again.
        const UINT open_id = win32::Win32NativeMenu::kFirstId;
        const UINT wrap_id_after_check = open_id + 2 + 1;
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(open_id, 0), 0);
        const HWND engine = child_of_class(container, L"QuillstoneDoubleEngineWindow");
        ASSERT_NE(engine, nullptr);
        ::PostMessageW(engine, WM_KEYDOWN, VK_F7, 1);
        ASSERT_TRUE(activations(2)) << child->output();
        release(go[0]);

        // The keys the engine reports.
        ASSERT_TRUE(session.wait_for("awaiting " + go[1].string(), *child)) << child->output();
        ASSERT_TRUE(activations(3)) << child->output();
        // "Open" as the first bar had it, chosen after the bar was made again: dropped, not taken for
        // an item of the new bar. Then the check again, from the bar: it turns back.
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(open_id, 0), 0);
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(wrap_id_after_check, 0), 0);
        ASSERT_TRUE(activations(4)) << child->output();
        // Ctrl+O typed on the keyboard, as the system hands it to the window in the foreground: the
        // loop reads the modifier from the input state it carries.
        ASSERT_TRUE(::SetForegroundWindow(window));
        ASSERT_TRUE(eventually([&] { return ::GetForegroundWindow() == window; }));
        INPUT typed[4] = {};
        const WORD keys_typed[4] = {VK_CONTROL, 'O', 'O', VK_CONTROL};
        for (int i = 0; i < 4; ++i) {
            typed[i].type = INPUT_KEYBOARD;
            typed[i].ki.wVk = keys_typed[i];
            typed[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
        }
        ASSERT_EQ(::SendInput(4, typed, sizeof(INPUT)), 4u);
        ASSERT_TRUE(activations(5)) << child->output();
        release(go[1]);
        ASSERT_TRUE(session.wait_for("page-done", *child)) << child->output();
        ASSERT_TRUE(eventually([&] { return call_replies(session.events()).count(seen.last_id) == 1; }));
        close_and_expect_exit_0(*child);
        seen.log = session.events();
        seen.finished = true;
    }
};

// The calls made the items, the submenu and the bar under the rids the page then used.
TEST_F(MenuBar, TheCallsMadeTheMenusUnderTheRidsThePageUsed) {
    const auto replies = call_replies(seen_->log);
    for (int id = 2; id <= 5; ++id) {
        ASSERT_EQ(replies.count(id), 1u) << id;
        EXPECT_EQ(replies.at(id)["value"]["rid"], id - 1);
    }
    for (const auto& [id, reply] : replies) EXPECT_EQ(reply["ok"], true) << reply.dump();
}

// The web view's container fills the client area, which lost the bar's height, and so does the web
// view; the page hears the same size.
TEST_F(MenuBar, TheBarTakesItsHeightFromTheWebView) {
    const Seen& s = *seen_;
    EXPECT_LT(s.client.bottom, physical(600, s.dpi));
    EXPECT_EQ(s.client.right, physical(800, s.dpi));
    EXPECT_EQ(s.container.left, 0);
    EXPECT_EQ(s.container.top, 0);
    EXPECT_EQ(s.container.right, s.client.right);
    EXPECT_EQ(s.container.bottom, s.client.bottom);
    EXPECT_FALSE(s.bar_items_readable) << "Wine let another process read the bar's items";
    const auto replies = call_replies(s.log);
    EXPECT_EQ(replies.at(7)["value"], size_json(s.client.right, s.client.bottom));  // webview_size
    EXPECT_EQ(replies.at(8)["value"], size_json(s.client.right, s.client.bottom));  // inner_size
}

// In order: "Open" clicked, F7 through the loop (checks), Ctrl+O from the engine, "Wrap" clicked
// (unchecks), Ctrl+O typed; the check ends unchecked.
TEST_F(MenuBar, ItemsReportByClickAndByKeyAndTheCheckTurns) {
    const auto activated = page_events(seen_->log, "menu:activated");
    ASSERT_EQ(activated.size(), 5u);
    const json open{{"id", "open"}, {"rid", 1}};
    EXPECT_EQ(activated[0]["payload"], open);
    EXPECT_EQ(activated[1]["payload"], json({{"id", "wrap"}, {"rid", 2}, {"checked", true}}));
    EXPECT_EQ(activated[2]["payload"], open);
    EXPECT_EQ(activated[3]["payload"], json({{"id", "wrap"}, {"rid", 2}, {"checked", false}}));
    EXPECT_EQ(activated[4]["payload"], open);
    for (const json& e : activated) EXPECT_EQ(e["handlers"], json({1}));
    EXPECT_EQ(call_replies(seen_->log).at(seen_->last_id)["value"], false);
}

// Of the keys the engine reports, only the menu's accelerator is taken from the page: not a key's
// release, not Ctrl+Shift+O. O alone, a key with a character and no Ctrl or Alt, the engine hands
// the page without reporting it.
TEST_F(MenuBar, OnlyTheMenusAcceleratorIsTakenFromTheEngine) {
    const auto keys = named(seen_->log, "accelerator-key");
    ASSERT_EQ(keys.size(), 4u);
    const bool reported[] = {true, false, true, true};
    const bool handled[] = {true, false, false, false};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i]["reported"], reported[i]) << keys[i].dump();
        EXPECT_EQ(keys[i]["handlers"], reported[i] ? 1 : 0) << keys[i].dump();
        EXPECT_EQ(keys[i]["handled"], handled[i]) << keys[i].dump();
    }
    EXPECT_EQ(named(seen_->log, "page-key").size(), 3u);
}

// The page that makes the tray icon and listens to it.
ScriptedPage tray_page(int* created) {
    const std::string long_tooltip = std::string(126, 'x') + "\xF0\x9F\x98\x80";  // a pair past 127
    ScriptedPage page;
    page.call("plugin:event|listen", {{"event", "tray:click"}, {"handler", 1}})
        .call("plugin:event|listen", {{"event", "tray:double-click"}, {"handler", 2}})
        .call("plugin:event|listen", {{"event", "menu:activated"}, {"handler", 3}})
        .call("plugin:menu|new", {{"kind", "item"}, {"id", "hide"}, {"text", "Hide"}})
        .call("plugin:menu|new", {{"kind", "item"}, {"id", "show"}, {"text", "Show"}})
        .call("plugin:menu|new", {{"kind", "menu"}, {"id", "tray-menu"}, {"items", {1, 2}}})
        .call("plugin:tray|new",
              {{"id", "status"}, {"tooltip", long_tooltip}, {"menu", 3}, {"showMenuOnLeftClick", false}});
    *created = page.last_id();
    return page;
}

// Without a notification area the page hears why.
TEST_F(WithDouble, ATrayIconIsRefusedWhereThereIsNoNotificationArea) {
    int created = 0;
    const ScriptedPage page = tray_page(&created);
    std::string output;
    ASSERT_NO_FATAL_FAILURE(run_to_exit("normal", page.steps(), &output));
    const auto replies = call_replies(events());
    ASSERT_EQ(replies.count(created), 1u);
    EXPECT_EQ(replies.at(created)["value"],
              "failed to create the tray icon: the system has no notification area (no task bar is running)");
}

// A tray icon a page puts up where a notification area runs: added with its tooltip (cut to what
// fits), changed, added again for a new task bar and removed, with its clicks as "tray:click" and
// "tray:double-click" and its menu on a right click. One run; the tests read what it left behind.
struct TrayIconSeen {
    bool finished = false;
    json created;  // the reply to the creating call
    HWND tray = nullptr;
    bool visible = true;
    std::wstring title;
    bool shell_had_it = false;
    bool added_again = false;
    bool shell_had_it_after_change = false;
    bool window_after_removal = true;
    bool shell_had_it_after_removal = true;
    std::optional<FakeNotificationArea::Call> rescaled;
    std::vector<FakeNotificationArea::Call> calls;
    std::vector<json> log;
};

class TrayIcon : public PlayedOnce<TrayIcon, TrayIconSeen> {
protected:
    friend PlayedOnce<TrayIcon, TrayIconSeen>;
    using Seen = TrayIconSeen;

    static void play(Seen& seen) {
        const fs::path go[] = {test_folder() / "tray.go1", test_folder() / "tray.go2",
                               test_folder() / "tray.go3"};
        int created = 0;
        ScriptedPage page = tray_page(&created);
        page.await(go[0])
            .call("plugin:tray|set_tooltip", {{"rid", 4}, {"tooltip", "short"}})
            .call("plugin:tray|set_visible", {{"rid", 4}, {"visible", false}})
            .await(go[1])
            .call("plugin:tray|remove_by_id", {{"id", "status"}})
            .await(go[2]);
        FakeNotificationArea shell;
        ASSERT_TRUE(shell.running());
        const DoubleSession session("TrayIcon");
        auto child = session.start("normal", page.steps());
        ASSERT_TRUE(session.wait_for("awaiting " + go[0].string(), *child)) << child->output();
        const auto replies = call_replies(session.events());
        ASSERT_EQ(replies.count(created), 1u);
        seen.created = replies.at(created);
        ASSERT_EQ(seen.created["ok"], true) << seen.created.dump();

        const HWND tray = child->window_of_class(win32::kTrayWindowClass, false);
        ASSERT_NE(tray, nullptr);
        seen.tray = tray;
        seen.visible = ::IsWindowVisible(tray) != FALSE;
        wchar_t title[32] = {};
        ::GetWindowTextW(tray, title, 32);
        seen.title = title;
        seen.shell_had_it = shell.has(tray);

        // The shell's callbacks under version 4: the event in the low word, the icon's id in the
        // high word, the position in wparam.
        const auto callback = [&](UINT event, short x, short y) {
            ::PostMessageW(tray, win32::kTrayCallbackMessage, MAKEWPARAM(x, y),
                           MAKELPARAM(event, win32::kTrayIconId));
        };
        callback(WM_LBUTTONUP, 1, 1);  // NIN_SELECT follows, which is the click
        callback(NIN_SELECT, 100, 200);
        callback(WM_LBUTTONDBLCLK, 101, 201);
        callback(WM_MBUTTONUP, -5, 7);
        callback(WM_MOUSEMOVE, 3, 3);
        callback(WM_RBUTTONUP, 2, 2);  // WM_CONTEXTMENU follows, which opens the menu
        ASSERT_TRUE(eventually([&] { return page_events(session.events()).size() >= 3; })) << child->output();
        callback(WM_CONTEXTMENU, 50, 60);
        ASSERT_TRUE(choose_from_popup(*child, 1)) << "no menu opened";
        ASSERT_TRUE(eventually([&] { return page_events(session.events(), "menu:activated").size() == 1; }));

        // The primary display gets a new scale, and the tray's window hears it with the new DPI.
        const std::size_t before_rescale = shell.calls().size();
        ::PostMessageW(tray, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
        if (eventually([&] { return shell.calls().size() > before_rescale; }))
            seen.rescaled = shell.calls()[before_rescale];

        // A task bar that starts again knows no icons until the program adds its own again.
        shell.forget_icons();
        ::PostMessageW(tray, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        seen.added_again = eventually([&] { return shell.has(tray); });
        release(go[0]);
        ASSERT_TRUE(session.wait_for("awaiting " + go[1].string(), *child)) << child->output();
        seen.shell_had_it_after_change = shell.has(tray);
        release(go[1]);
        ASSERT_TRUE(session.wait_for("awaiting " + go[2].string(), *child)) << child->output();
        seen.window_after_removal = ::IsWindow(tray) != FALSE;
        seen.shell_had_it_after_removal = shell.has(tray);
        release(go[2]);
        ASSERT_TRUE(session.wait_for("page-done", *child)) << child->output();
        close_and_expect_exit_0(*child);
        seen.calls = shell.calls();
        seen.log = session.events();
        seen.finished = true;
    }
};

// The icon lives in a hidden window of its own, named by the page's id, and the shell is asked to
// add it with the callback, the icon, the tooltip (cut before it would split a pair) and hidden
// state, then to use version 4.
TEST_F(TrayIcon, IsAddedForAHiddenWindowOfItsOwn) {
    const Seen& s = *seen_;
    EXPECT_EQ(s.created["value"], json({{"rid", 4}, {"id", "status"}}));
    EXPECT_FALSE(s.visible);
    EXPECT_EQ(s.title, L"status");
    EXPECT_TRUE(s.shell_had_it);

    ASSERT_GE(s.calls.size(), 2u);
    for (const auto& call : s.calls) {
        EXPECT_EQ(call.owner, s.tray);
        EXPECT_EQ(call.id, win32::kTrayIconId);
    }
    const auto& added = s.calls[0];
    EXPECT_EQ(added.message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(added.answer, TRUE);
    EXPECT_EQ(added.flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_STATE));
    EXPECT_EQ(added.callback, win32::kTrayCallbackMessage);
    EXPECT_EQ(added.tip, std::wstring(126, L'x'));  // 127 units would split the pair
    EXPECT_EQ(added.state, 0u);
    EXPECT_EQ(added.state_mask, static_cast<DWORD>(NIS_HIDDEN));
    // The notification area's own size for small icons, whatever the image's size.
    EXPECT_EQ(added.width, static_cast<UINT>(::GetSystemMetrics(SM_CXSMICON)));
    EXPECT_EQ(added.width, added.height);
    EXPECT_EQ(added.bits_per_pixel, 32u);
    EXPECT_EQ(s.calls[1].message, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_EQ(s.calls[1].version, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_EQ(s.calls[1].answer, TRUE);
}

// Left click (on NIN_SELECT, not on the button's release), double click, middle click; moves and
// the right button's release say nothing; the context menu's choice comes as "menu:activated".
TEST_F(TrayIcon, ClicksAndTheMenusChoiceReachThePage) {
    const auto delivered = page_events(seen_->log);
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(delivered[0]["event"], "tray:click");
    EXPECT_EQ(
        delivered[0]["payload"],
        json({{"id", "status"}, {"rid", 4}, {"button", "left"}, {"position", {{"x", 100}, {"y", 200}}}}));
    EXPECT_EQ(delivered[1]["event"], "tray:double-click");
    EXPECT_EQ(delivered[1]["payload"]["position"], json({{"x", 101}, {"y", 201}}));
    EXPECT_EQ(delivered[2]["event"], "tray:click");
    EXPECT_EQ(delivered[2]["payload"]["button"], "middle");
    EXPECT_EQ(delivered[2]["payload"]["position"], json({{"x", -5}, {"y", 7}}));
    EXPECT_EQ(delivered[3]["event"], "menu:activated");
    EXPECT_EQ(delivered[3]["payload"], json({{"id", "show"}, {"rid", 2}}));
}

TEST_F(TrayIcon, ANewTaskBarGetsTheIconAgainWithItsVersion) {
    const Seen& s = *seen_;
    EXPECT_TRUE(s.added_again);
    EXPECT_TRUE(s.shell_had_it_after_change);
    ASSERT_GE(s.calls.size(), 2u);
    const auto again = std::find_if(s.calls.begin() + 2, s.calls.end(),
                                    [](const auto& call) { return call.message == NIM_ADD; });
    ASSERT_NE(again, s.calls.end());
    EXPECT_EQ(again->answer, TRUE);
    ASSERT_NE(again + 1, s.calls.end());
    EXPECT_EQ((again + 1)->message, static_cast<DWORD>(NIM_SETVERSION));
}

// A new DPI for the notification area: the icon is made again at its small-icon size there, and
// later changes keep that size. The test prefix runs at 96 DPI, with 16-pixel small icons; 144 DPI
// draws them at 24.
TEST_F(TrayIcon, IsMadeAgainAtTheSizeOfANewDpi) {
    const Seen& s = *seen_;
    ASSERT_FALSE(s.calls.empty());
    EXPECT_EQ(s.calls[0].width, 16u);
    ASSERT_TRUE(s.rescaled.has_value()) << "the shell heard nothing after the DPI change";
    EXPECT_EQ(s.rescaled->message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(s.rescaled->width, 24u);
    EXPECT_EQ(s.rescaled->height, 24u);
    const auto last_change = std::find_if(s.calls.rbegin(), s.calls.rend(),
                                          [](const auto& call) { return call.message == NIM_MODIFY; });
    ASSERT_NE(last_change, s.calls.rend());
    EXPECT_EQ(last_change->width, 24u);
}

// The last change: the short tooltip, hidden; then the icon and its window went, and every call
// of the page succeeded.
TEST_F(TrayIcon, ChangesAndTheRemovalReachTheShell) {
    const Seen& s = *seen_;
    ASSERT_GE(s.calls.size(), 6u);
    const auto& last_change = s.calls[s.calls.size() - 2];
    EXPECT_EQ(last_change.message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(last_change.answer, TRUE);
    EXPECT_EQ(last_change.tip, L"short");
    EXPECT_EQ(last_change.state, static_cast<DWORD>(NIS_HIDDEN));
    EXPECT_EQ(s.calls.back().message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(s.calls.back().answer, TRUE);
    EXPECT_FALSE(s.window_after_removal);
    EXPECT_FALSE(s.shell_had_it_after_removal);
    for (const auto& [id, reply] : call_replies(s.log)) EXPECT_EQ(reply["ok"], true) << reply.dump();
}

// A context menu the page opens at a point of the window: the chosen item reaches the page; the
// predefined items do their own work (the about box, an editing command run in the page).
TEST_F(WithDouble, APopupMenuFromThePageReportsTheChosenItem) {
    ScriptedPage page;
    page.call("plugin:event|listen", {{"event", "menu:activated"}, {"handler", 1}})
        .call("plugin:menu|new", {{"kind", "item"}, {"id", "first"}, {"text", "First"}})
        .call("plugin:menu|new", {{"kind", "predefined"}, {"item", "copy"}})
        .call("plugin:menu|new", {{"kind", "predefined"}, {"item", "about"}})
        .call("plugin:menu|new", {{"kind", "item"}, {"id", "last"}, {"text", "Last"}})
        .call("plugin:menu|new", {{"kind", "menu"}, {"id", "context"}, {"items", {1, 2, 3, 4}}})
        .call("plugin:menu|new", {{"kind", "menu"}, {"id", "empty"}})
        .call("plugin:menu|popup", {{"rid", 5}, {"at", {{"x", 30}, {"y", 40}}}})
        .call("plugin:menu|popup", {{"rid", 5}})
        .call("plugin:menu|popup", {{"rid", 5}})
        .call("plugin:menu|popup", {{"rid", 6}});
    auto child = start("normal", page.steps());
    ASSERT_TRUE(wait_for("web-message", *child)) << child->output();

    // The first menu opens where the page asked, relative to the client area.
    HWND menu = nullptr;
    ASSERT_TRUE(eventually([&] { return (menu = open_menu_of(*child)) != nullptr; })) << child->output();
    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);
    POINT corner{30, 40};
    ::ClientToScreen(window, &corner);
    RECT placed{};
    ::GetWindowRect(menu, &placed);
    EXPECT_EQ(placed.left, corner.x);
    EXPECT_EQ(placed.top, corner.y);
    ASSERT_TRUE(choose_from_popup(*child, 3));  // "Last"
    ASSERT_TRUE(choose_from_popup(*child, 1));  // "Copy"
    ASSERT_TRUE(choose_from_popup(*child, 2));  // "About": the box stays until the user closes it
    HWND box = nullptr;
    ASSERT_TRUE(eventually([&] { return (box = child->window_of_class(L"#32770", true)) != nullptr; }));
    // The product's name above its name and version.
    wchar_t title[64] = {};
    ::GetWindowTextW(box, title, 64);
    EXPECT_EQ(std::wstring(title), to_utf16(kTitle).value());
    std::vector<std::wstring> texts;
    ::EnumChildWindows(
        box,
        [](HWND control, LPARAM list) -> BOOL {
            wchar_t text[128] = {};
            ::GetWindowTextW(control, text, 128);
            reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(text);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    EXPECT_THAT(texts, ::testing::Contains(to_utf16(std::string(kTitle) + " 0.1.0").value()));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(wait_for("page-done", *child)) << child->output();
    // The empty menu opened nothing and every popup call was answered.
    ASSERT_TRUE(eventually([&] { return call_replies(events()).count(page.last_id()) == 1; }));
    EXPECT_EQ(open_menu_of(*child), nullptr);
    close_and_expect_exit_0(*child);

    const auto log = events();
    for (const auto& [id, reply] : call_replies(log)) EXPECT_EQ(reply["ok"], true) << reply.dump();
    const auto activated = page_events(log, "menu:activated");
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0]["payload"], json({{"id", "last"}, {"rid", 4}}));
    std::vector<std::string> scripts;
    for (const json& e : named(log, "execute-script")) {
        if (e["source"] != "0") scripts.push_back(e["source"]);
    }
    EXPECT_TRUE(scripts.empty()) << scripts.front();
    // "Copy" has the engine press Ctrl+C in the page with the copy command, then release it.
    const auto calls = named(log, "devtools-call");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["method"], "Input.dispatchKeyEvent");
    EXPECT_EQ(calls[0]["params"]["type"], "keyDown");
    EXPECT_EQ(calls[0]["params"]["windowsVirtualKeyCode"], 'C');
    EXPECT_EQ(calls[0]["params"]["commands"], json({"copy"}));
    EXPECT_EQ(calls[1]["params"]["type"], "keyUp");
}

}  // namespace
}  // namespace qs::wintest
