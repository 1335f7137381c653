// The program's window under Wine: window messages that reach the page as events, files dragged
// onto it, and the window and webview commands answered from the real window.
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ole_drag.hpp"
#include "program_support.hpp"
#include "support/utf16.hpp"

namespace qs::wintest {
namespace {

// Subkey of HKEY_CURRENT_USER. The tests both change and restore the app mode through this one
// key, so they affect the setting of the user that runs them.
constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets the system's app mode: light or dark.
bool set_light_theme(bool light) {
    // The setting is a DWORD flag: 1 for light, 0 for dark. RegSetKeyValueW creates the key when
    // it is missing, so the tests need no prepared registry.
    const DWORD value = light ? 1 : 0;
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD, &value,
                             sizeof value) == ERROR_SUCCESS;
}

// Puts the light app mode back when the test ends, however it ends.
struct LightThemeAfterwards {
    LightThemeAfterwards(const LightThemeAfterwards&) = delete;
    LightThemeAfterwards& operator=(const LightThemeAfterwards&) = delete;
    // Declaring the copy constructor, even as deleted, takes away the implicit default one, so it
    // has to be asked for here.
    LightThemeAfterwards() = default;
    // A failed ASSERT_ macro leaves the test by a plain return, which still runs this destructor.
    // The result is dropped, as there is nobody left to act on it.
    ~LightThemeAfterwards() { set_light_theme(true); }
};

// A page that listens to each of `names`, handler i + 1 for the ith.
json listening_page(const std::vector<std::string>& names) {
    ScriptedPage page;
    // The order of the names is part of each test. In the first test "window:resized" is first and
    // gets handler 1, while "window:focus" is third and gets handler 3, and the expectations check
    // those numbers.
    for (std::size_t i = 0; i < names.size(); ++i)
        page.call("plugin:event|listen", {{"event", names[i]}, {"handler", static_cast<int>(i) + 1}});
    return page.steps();
}

// Window events from real window messages reach the page's listeners as event messages, and a
// close lets the page hear the request and the destruction before the window goes.
TEST_F(WithDouble, WindowMessagesBecomeEventsForThePagesListeners) {
    const json page = listening_page({"window:resized", "window:moved", "window:focus", "window:blur",
                                      "window:scale-change", "window:theme-changed", "window:close-requested",
                                      "window:destroyed"});
    // The system's app mode is light until the test turns it dark.
    const LightThemeAfterwards restore;
    // Light has to be in place before the program starts, so that the later write of dark is a
    // real change of mode.
    ASSERT_TRUE(set_light_theme(true));
    auto child = start("normal", page);
    // The messages below must wait until the page has made its listen calls, or their events would
    // find no listener.
    ASSERT_TRUE(wait_for("page-done", *child)) << child->output();
    const HWND window = child->main_window();
    // SendMessageW returns only when the window's procedure has dealt with the message, so the
    // messages below are handled one after another and before the close.
    ASSERT_NE(window, nullptr);

    ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(700, 500));
    ::SendMessageW(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(-20), 30));
    ::SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    ::SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    // This is 1200 by 900, from 10,10 to 1210,910. The message carries 144 dpi for both axes, and
    // 144 / 96 gives the scale factor 1.5 expected below.
    RECT suggested{10, 10, 1210, 910};
    ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    // WM_SETTINGCHANGE names what changed but does not carry the new mode, so the registry must
    // say dark before the message is sent.
    ASSERT_TRUE(set_light_theme(false));
    ::SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    // The events are read after the child has exited, so that they include those the close itself
    // causes.
    close_and_expect_exit_0(*child);

    // Every listen was answered with a listener id; then the events, each for its own handler.
    const std::vector<json> delivered = page_events(events());
    // Finds the earliest event with this name. Later events of the same name are ignored, so one
    // message may cause several without upsetting the checks.
    auto first = [&](const std::string& name) {
        for (const json& e : delivered) {
            if (e["event"] == name) return e;
        }
        // ADD_FAILURE is used because the fatal macros return void, which a lambda that returns
        // json cannot do. The test is marked as failed and the caller gets a null value.
        ADD_FAILURE() << name << " never reached the page";
        return json();
    };
    EXPECT_EQ(first("window:resized")["payload"], json({{"width", 700}, {"height", 500}}));
    EXPECT_EQ(first("window:resized")["handlers"], json({1}));
    // The WORD cast above turned -20 into 65516. The program has to read the low word as a signed
    // 16-bit number to report -20 again.
    EXPECT_EQ(first("window:moved")["payload"], json({{"x", -20}, {"y", 30}}));
    EXPECT_EQ(first("window:focus")["handlers"], json({3}));
    EXPECT_EQ(first("window:blur")["handlers"], json({4}));
    const json scale = first("window:scale-change")["payload"];
    EXPECT_EQ(scale["scaleFactor"], 1.5);
    EXPECT_TRUE(scale["size"].contains("width") && scale["size"].contains("height")) << scale;
    EXPECT_EQ(first("window:theme-changed")["payload"], "dark");
    // Without two events, size() - 2 would wrap around to a huge unsigned index, so this check has
    // to stop the test.
    ASSERT_GE(delivered.size(), 2u);
    EXPECT_EQ(delivered[delivered.size() - 2]["event"], "window:close-requested");
    EXPECT_EQ(delivered.back()["event"], "window:destroyed");
}

// Makes two drags over the same point of one running program, the first dropped and the second
// cancelled, and then checks both from the one list of events.
TEST_F(WithDouble, FilesDraggedOntoTheWebViewReachThePageAndNeverTheEngine) {
    const json page =
        listening_page({"window:drag-enter", "window:drag-over", "window:drag-drop", "window:drag-leave"});
    // The space and the non-ASCII letter make the path go through a real UTF-16 to UTF-8
    // conversion, and the payload must match it exactly.
    const fs::path file = test_folder() / "dropped file ä.txt";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before the drag begins.
    std::ofstream(file) << "dropped";
    // OLE drag and drop needs OLE initialized on the thread that starts the drag. SUCCEEDED also
    // accepts S_FALSE, the answer when it already was.
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));

    auto child = start("normal", page);
    ASSERT_TRUE(wait_for("page-done", *child)) << child->output();
    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);
    RECT client{};
    ASSERT_TRUE(::GetClientRect(window, &client));
    // In a 900 by 600 client area this is 300,150. The two fractions differ, so an event with x
    // and y swapped would not match there.
    POINT at{client.right / 3, client.bottom / 4};
    // ClientToScreen rewrites its point in place. The drag needs screen coordinates, while the
    // events report client ones, so the client point is kept here.
    const POINT in_client = at;
    ASSERT_TRUE(::ClientToScreen(window, &at));

    const DragResult dropped = drag_files(at, {file.wstring()}, true);
    EXPECT_EQ(dropped.hr, DRAGDROP_S_DROP);
    EXPECT_EQ(dropped.effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // The real file comes first in this list too, so one check of the first path fits both
    // drag-enter events. The second path is only a name; the test does not create that file.
    const DragResult cancelled = drag_files(at, {file.wstring(), L"C:\\other.txt"}, false);
    EXPECT_EQ(cancelled.hr, DRAGDROP_S_CANCEL);
    close_and_expect_exit_0(*child);
    ::OleUninitialize();

    const std::vector<json> delivered = page_events(events());
    std::vector<std::string> order;
    for (const json& e : delivered) {
        // Only neighbouring repeats are folded: enter, over, over, over, drop becomes enter, over,
        // drop. The number of drag-over events depends on timing, while the second drag's own
        // enter and over must still show.
        if (order.empty() || order.back() != e["event"]) order.push_back(e["event"]);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"window:drag-enter", "window:drag-over", "window:drag-drop",
                                        "window:drag-enter", "window:drag-over", "window:drag-leave"}));
    const json position{{"x", in_client.x}, {"y", in_client.y}};
    const auto path = to_utf8(file.wstring());
    // The conversion can fail, so it is checked before the result is dereferenced in the loop.
    ASSERT_TRUE(path.ok());
    for (const json& e : delivered) {
        if (e["event"] == "window:drag-drop") {
            EXPECT_EQ(e["payload"]["paths"], json({*path}));
            EXPECT_EQ(e["payload"]["position"], position);
        } else if (e["event"] == "window:drag-enter") {
            // The two drags carry one and two paths, so only the first path is compared here; the
            // drop above is compared with the whole list.
            EXPECT_EQ(e["payload"]["paths"].front(), *path);
            EXPECT_EQ(e["payload"]["position"], position);
        }
    }
    // The engine's window had a drop target of its own, which never saw the drags.
    const auto engine_window = named(events(), "engine-window");
    // This has to stop the test when the list is empty, because front() needs an element.
    ASSERT_EQ(engine_window.size(), 1u);
    EXPECT_EQ(engine_window.front()["dropTarget"], true);
    EXPECT_THAT(named(events(), "engine-drag"), ::testing::IsEmpty());
}

// A monitor as the window and webview sets lay it out, from what this process reads of it.
BOOL CALLBACK add_monitor_json(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFOEXW info{};
    // GetMonitorInfoW tells from the size that it was given the larger structure, and only then
    // fills in szDevice, the name used below.
    info.cbSize = sizeof info;
    // TRUE keeps the enumeration going, so a monitor that cannot be read is left out without
    // losing those after it.
    if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
    const RECT& m = info.rcMonitor;
    const RECT& w = info.rcWork;
    // 96 dpi is a scale factor of 1, and these values stand when shcore.dll is not there.
    UINT dpi_x = 96, dpi_y = 96;
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
        // The step through void* avoids a direct cast between two unlike function pointer types.
        const auto get_dpi = reinterpret_cast<GetDpiForMonitorFn>(
            reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
        // A failed call may have left something in dpi_x, so it goes back to 96. dpi_y is not read
        // afterwards and needs no reset.
        if (get_dpi == nullptr || FAILED(get_dpi(monitor, 0, &dpi_x, &dpi_y))) dpi_x = 96;
        ::FreeLibrary(shcore);
    }
    // The callback's last parameter is the address handed to EnumDisplayMonitors, so the caller
    // must pass a vector of exactly this type.
    auto* monitors = reinterpret_cast<std::vector<std::pair<bool, json>>*>(list);
    // The primary flag sits beside the JSON because the layout has no such field. The right and
    // bottom edges of a RECT are exclusive, so 0 to 1920 is a width of 1920; 144 dpi gives a scale
    // factor of 1.5.
    monitors->emplace_back((info.dwFlags & MONITORINFOF_PRIMARY) != 0,
                           json{{"name", to_utf8(info.szDevice).value()},
                                {"position", position_json(m.left, m.top)},
                                {"size", size_json(m.right - m.left, m.bottom - m.top)},
                                {"workArea",
                                 {{"position", position_json(w.left, w.top)},
                                  {"size", size_json(w.right - w.left, w.bottom - w.top)}}},
                                {"scaleFactor", dpi_x / 96.0}});
    return TRUE;
}

// The name of the monitor Win32 picks for `monitor`.
json monitor_named_as(HMONITOR monitor, const std::vector<std::pair<bool, json>>& monitors) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(monitor, &info);
    for (const auto& [is_primary, m] : monitors) {
        // The JSON holds no monitor handle, so the device name links the two. What is returned is
        // the whole layout of the monitor, ready to compare with a reply.
        if (m["name"] == to_utf8(info.szDevice).value()) return m;
    }
    // A null pointer becomes JSON null, which readers must test for before they index it.
    return nullptr;
}

// One page call, named for the tests that read its reply.
struct Call {
    // Tags must be unique, because replies are stored under them. The command would not do as a
    // key: is_maximized is called once in each of the three batches.
    const char* tag;
    const char* command;
    json args;
};

// The window and webview sets answered by the Win32 backend from the real window. One run: the
// test places and sizes the window and the pointer, reads what Win32 says of them, and lets the
// page's calls go in three batches, each waiting for its file: the state as placed, then after the
// maximize toggle, then after toggling back.
struct WindowCommandsFromWin32Seen {
    // Set as the last step of play, so it stays false when an assertion ends the run early.
    bool finished = false;
    RECT outer{};
    RECT client{};
    // Starts as the client area's own origin, 0,0, which ClientToScreen then turns into its place
    // on the screen.
    POINT corner{};
    POINT cursor{};
    json all_monitors = json::array();
    json primary;
    json current;
    json at_point_5_5;
    bool foreground = false;
    bool zoomed_after_toggle = false;
    // Starts as true, the wrong answer, so that a false here can only come from reading the
    // window.
    bool zoomed_after_second_toggle = true;
    RECT maximized{};
    std::map<std::string, json> replies;  // by tag
};

class WindowCommandsFromWin32 : public PlayedOnce<WindowCommandsFromWin32, WindowCommandsFromWin32Seen> {
protected:
    // play is protected, and the base class is a separate class that needs friendship to reach it.
    friend PlayedOnce<WindowCommandsFromWin32, WindowCommandsFromWin32Seen>;
    using Seen = WindowCommandsFromWin32Seen;

    // The order matters. Each toggle is the last call of its batch, so the calls before it see the
    // window in its earlier state, and the next batch sees the result.
    static std::vector<std::vector<Call>> batches() {
        const json none = json::object();
        return {
            {
                {"inner_position", "plugin:window|inner_position", none},
                {"inner_size", "plugin:window|inner_size", {{"label", "main"}}},
                {"outer_position", "plugin:window|outer_position", none},
                {"outer_size", "plugin:window|outer_size", none},
                {"scale_factor", "plugin:window|scale_factor", none},
                {"theme", "plugin:window|theme", none},
                {"is_maximized", "plugin:window|is_maximized", none},
                {"is_minimized", "plugin:window|is_minimized", none},
                {"is_fullscreen", "plugin:window|is_fullscreen", none},
                {"is_decorated", "plugin:window|is_decorated", none},
                {"is_resizable", "plugin:window|is_resizable", none},
                {"is_maximizable", "plugin:window|is_maximizable", none},
                {"is_minimizable", "plugin:window|is_minimizable", none},
                {"is_closable", "plugin:window|is_closable", none},
                {"is_visible", "plugin:window|is_visible", none},
                {"is_enabled", "plugin:window|is_enabled", none},
                {"is_focused", "plugin:window|is_focused", none},
                {"current_monitor", "plugin:window|current_monitor", none},
                {"primary_monitor", "plugin:window|primary_monitor", none},
                {"available_monitors", "plugin:window|available_monitors", none},
                {"monitor_at_5_5", "plugin:window|monitor_from_point", {{"x", 5}, {"y", 5}}},
                {"monitor_far_away", "plugin:window|monitor_from_point", {{"x", -1e12}, {"y", 1e300}}},
                {"cursor_position", "plugin:window|cursor_position", none},
                {"get_all_windows", "plugin:window|get_all_windows", none},
                {"get_all_webviews", "plugin:webview|get_all_webviews", none},
                {"webview_position", "plugin:webview|webview_position", none},
                {"webview_size", "plugin:webview|webview_size", none},
                {"toggle_devtools", "plugin:webview|internal_toggle_devtools", none},
                {"inner_size_of_nope", "plugin:window|inner_size", {{"label", "nope"}}},
                {"toggle_maximize", "plugin:window|internal_toggle_maximize", none},
            },
            {
                {"is_maximized_after_toggle", "plugin:window|is_maximized", none},
                {"inner_size_maximized", "plugin:window|inner_size", none},
                {"toggle_maximize_again", "plugin:window|internal_toggle_maximize", none},
            },
            {
                {"is_maximized_after_second_toggle", "plugin:window|is_maximized", none},
            },
        };
    }

    static void play(Seen& seen) {
        ASSERT_TRUE(set_light_theme(true));
        // Batch b waits for go[b], so a further batch needs a further path here.
        const fs::path go[] = {test_folder() / "window-commands.go1", test_folder() / "window-commands.go2",
                               test_folder() / "window-commands.go3"};
        ScriptedPage page;
        std::vector<std::string> tags;
        const auto all = batches();
        for (std::size_t b = 0; b < all.size(); ++b) {
            page.await(go[b]);
            for (const Call& call : all[b]) {
                page.call(call.command, call.args);
                // Tags are gathered in the order of the calls across all batches, which is what
                // later lets a reply's number be turned back into its tag.
                tags.emplace_back(call.tag);
            }
        }
        const DoubleSession session("WindowCommandsFromWin32");
        auto child = session.start("normal", page.steps());
        // The page reports each wait with the path of its file. Seeing the report for batch b
        // means the page has got past the batches before it and is held there.
        const auto awaiting = [&](std::size_t b) {
            return session.wait_for("awaiting " + go[b].string(), *child).has_value();
        };
        ASSERT_TRUE(awaiting(0)) << child->output();
        const HWND window = child->main_window();
        ASSERT_NE(window, nullptr);
        // These are outer sizes, frame included, so the client area is smaller. The expectations
        // use what is read back below, not these numbers.
        ASSERT_TRUE(::SetWindowPos(window, nullptr, 50, 60, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE));
        ASSERT_TRUE(::SetCursorPos(33, 44));

        // What Win32 tells this process about the same window, desktop and pointer.
        ::GetWindowRect(window, &seen.outer);
        ::GetClientRect(window, &seen.client);
        ::ClientToScreen(window, &seen.corner);
        ::GetCursorPos(&seen.cursor);
        std::vector<std::pair<bool, json>> monitors;
        ::EnumDisplayMonitors(nullptr, nullptr, &add_monitor_json, reinterpret_cast<LPARAM>(&monitors));
        // Win32 listing no monitor would leave nothing to compare, so the run stops here.
        ASSERT_FALSE(monitors.empty());
        for (const auto& [is_primary, monitor] : monitors) {
            seen.all_monitors.push_back(monitor);
            if (is_primary) seen.primary = monitor;
        }
        seen.current = monitor_named_as(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), monitors);
        // MONITOR_DEFAULTTONEAREST picks the closest monitor even when the point lies on none.
        seen.at_point_5_5 =
            monitor_named_as(::MonitorFromPoint(POINT{5, 5}, MONITOR_DEFAULTTONEAREST), monitors);
        seen.foreground = ::GetForegroundWindow() == window;

        // All the readings above must come before this. The released batch ends by maximizing the
        // window, after which its rectangles would no longer match the replies.
        release(go[0]);
        ASSERT_TRUE(awaiting(1)) << child->output();
        // The window is read while the page is held at the second file. Once that is released, the
        // page toggles back and the maximized size is gone.
        seen.zoomed_after_toggle = ::IsZoomed(window) != FALSE;
        ::GetClientRect(window, &seen.maximized);
        release(go[1]);
        ASSERT_TRUE(awaiting(2)) << child->output();
        seen.zoomed_after_second_toggle = ::IsZoomed(window) != FALSE;
        release(go[2]);
        ASSERT_TRUE(session.wait_for("page-done", *child)) << child->output();
        close_and_expect_exit_0(*child);

        const auto replies = call_replies(session.events());
        // There are 34 calls, 30, 3 and 1 by batch, and each needs its reply before the numbers
        // are matched to tags.
        ASSERT_EQ(replies.size(), tags.size());
        // Call numbers start at 1 and tags at index 0: reply 31 belongs to tags[30],
        // "is_maximized_after_toggle".
        for (const auto& [id, reply] : replies)
            seen.replies[tags.at(static_cast<std::size_t>(id - 1))] = reply;
        seen.finished = true;
    }

    struct Expected {
        const char* tag;
        json value;
    };
    // Each call was answered as a success with this value.
    static void expect_values(const std::vector<Expected>& table) {
        for (const Expected& e : table) {
            SCOPED_TRACE(e.tag);
            // at() throws for a tag with no reply, so a misspelt tag cannot pass as a null value.
            // The trace above names the tag in failures.
            const json& reply = seen_->replies.at(e.tag);
            EXPECT_EQ(reply["ok"], true) << reply.dump();
            EXPECT_EQ(reply["value"], e.value);
        }
    }
};

TEST_F(WindowCommandsFromWin32, PositionsAndSizesAreThoseWin32Reads) {
    const Seen& s = *seen_;
    // A client rectangle starts at 0,0, so its right and bottom are its width and height. The web
    // view must fill that area exactly. The scale factor is looked up only when a current monitor
    // was found.
    expect_values({
        {"inner_position", position_json(s.corner.x, s.corner.y)},
        {"inner_size", size_json(s.client.right, s.client.bottom)},
        {"outer_position", position_json(s.outer.left, s.outer.top)},
        {"outer_size", size_json(s.outer.right - s.outer.left, s.outer.bottom - s.outer.top)},
        {"scale_factor", s.current.is_object() ? s.current["scaleFactor"] : json(nullptr)},
        {"webview_position", position_json(0, 0)},
        {"webview_size", size_json(s.client.right, s.client.bottom)},
    });
}

// The product's window: restored, not minimized, not fullscreen; decorated, resizable,
// maximizable, minimizable, closable, visible, enabled; focused as Win32 says; in the light theme.
TEST_F(WindowCommandsFromWin32, TheStateIsThatOfARestoredDecoratedWindow) {
    // The theme is light because play set it before the start. Focus is not fixed: it depends on
    // which window was in front, so it is compared with the reading taken before the first batch.
    expect_values({
        {"theme", "light"},
        {"is_maximized", false},
        {"is_minimized", false},
        {"is_fullscreen", false},
        {"is_decorated", true},
        {"is_resizable", true},
        {"is_maximizable", true},
        {"is_minimizable", true},
        {"is_closable", true},
        {"is_visible", true},
        {"is_enabled", true},
        {"is_focused", seen_->foreground},
    });
}

// A point far off every monitor has none.
TEST_F(WindowCommandsFromWin32, MonitorsAreTheOnesWin32Lists) {
    const Seen& s = *seen_;
    // JSON arrays compare in order, so the monitors must be listed as Win32 enumerates them. The
    // far point, -1e12 and 1e300, does not fit the 32-bit fields of a POINT, yet the call must
    // still succeed, with null.
    expect_values({
        {"current_monitor", s.current},
        {"primary_monitor", s.primary},
        {"available_monitors", s.all_monitors},
        {"monitor_at_5_5", s.at_point_5_5},
        {"monitor_far_away", nullptr},
    });
}

TEST_F(WindowCommandsFromWin32, ThePointerAndTheListsOfWindowsAndWebViews) {
    // The pointer is compared in screen coordinates, as GetCursorPos gives them, not relative to
    // the window.
    expect_values({
        {"cursor_position", position_json(seen_->cursor.x, seen_->cursor.y)},
        {"get_all_windows", json::array({"main"})},
        {"get_all_webviews", json::array({{{"label", "main"}, {"windowLabel", "main"}}})},
    });
}

// Developer tools stay shut and say why; a window the program lacks is refused by its label.
TEST_F(WindowCommandsFromWin32, WhatCannotBeDoneIsAnsweredWithTheReason) {
    // This refusal is still a successful reply, with the reason inside its value. The unknown
    // label below is a failed one, with the message as its value, so expect_values cannot check
    // it.
    expect_values({{"toggle_devtools",
                    {{"open", false}, {"reason", "developer tools are turned off in this program"}}}});
    const json& nope = seen_->replies.at("inner_size_of_nope");
    EXPECT_EQ(nope["ok"], false);
    EXPECT_EQ(nope["value"], "window with label `nope` not found");
}

TEST_F(WindowCommandsFromWin32, TheMaximizeToggleMaximizesAndRestores) {
    // The toggle is checked from both sides: IsZoomed as read by this process, and is_maximized as
    // answered to the page. The toggle calls themselves answer null.
    EXPECT_TRUE(seen_->zoomed_after_toggle) << "the toggle maximizes a restored window";
    EXPECT_FALSE(seen_->zoomed_after_second_toggle) << "the toggle restores a maximized window";
    expect_values({
        {"toggle_maximize", nullptr},
        {"is_maximized_after_toggle", true},
        {"inner_size_maximized", size_json(seen_->maximized.right, seen_->maximized.bottom)},
        {"toggle_maximize_again", nullptr},
        {"is_maximized_after_second_toggle", false},
    });
}

}  // namespace
}  // namespace qs::wintest
