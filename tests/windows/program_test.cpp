// The cross-built program, run under Wine: its exit codes, its window, and the WebView2 backend
// against the test double of the loader (webview2_double/), whose log tells what the backend did.
//
// Beside this test program sit three copies of quillstone.exe:
//   no-loader/    without any WebView2Loader.dll
//   real-loader/  with the SDK's loader (Wine has no WebView2 runtime for it to find)
//   with-double/  with the test double as WebView2Loader.dll
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "ole_drag.hpp"
#include "platform/win32/win32_menu.hpp"
#include "platform/win32/win32_tray.hpp"
#include "support/utf16.hpp"

namespace qs::wintest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr auto kTimeout = std::chrono::seconds(60);
constexpr char kTitle[] = "Velk AI\xE5\x8A\xA9\xE6\x89\x8B\xE7\xBD\x91\xE9\xA1\xB5\xE7\x89\x88";  // UTF-8
constexpr char kStartQuery[] =
    "/?data_source=tracer&data_industry=ocpc_ps_convert&utm_campaign=TR_ZoMlbqgl&utm_content=&utm_medium=360"
    "&utm_source=360_pc_search&utm_term=";

fs::path program_in(const char* folder) { return test_folder() / folder / "quillstone.exe"; }

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string expected_profile_folder() {
    PWSTR folder = nullptr;
    std::string path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
        // Left empty when it cannot be read, which no folder the double logs matches.
        if (auto text = to_utf8(std::wstring(folder) + L"\\com.quillstone.app")) path = *text;
    }
    ::CoTaskMemFree(folder);
    return path;
}

std::string expected_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID locale = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (::LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) <= 0) return {};
    auto text = to_utf8(name);
    return text ? *text : std::string();
}

int physical(double logical, int dpi) { return static_cast<int>(std::lround(logical * dpi / 96.0)); }

// The events called `name`. Every message the program posted to the page must have reached the
// document it names; the name itself is left out of what is returned.
std::vector<json> named(const std::vector<json>& events, const std::string& name) {
    std::vector<json> found;
    for (const auto& e : events) {
        if (e.value("event", "") != name) continue;
        found.push_back(e);
        if (name != "reply") continue;
        EXPECT_EQ(e.value("for", -2), e.value("document", -3)) << "a message reached another document: " << e;
        if (found.back()["json"].is_object()) found.back()["json"].erase("doc");
    }
    return found;
}

// Position of the first (or last) event with this name; -1 when there is none.
long position(const std::vector<json>& events, const std::string& name, bool last = false) {
    long at = -1;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].value("event", "") != name) continue;
        at = static_cast<long>(i);
        if (!last) break;
    }
    return at;
}

TEST(ProgramWithoutEngine, StopsWith101AndSaysTheWebViewFailed) {
    struct Case {
        const char* folder;
        const char* detail;
    };
    const Case cases[] = {
        {"no-loader", "WebView2Loader.dll"},
        {"real-loader", "failed to create webview: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ChildProcess child(program_in(c.folder), {});
        ASSERT_TRUE(child.started());
        const auto code = child.wait(kTimeout);
        ASSERT_TRUE(code.has_value()) << "still running";
        EXPECT_EQ(*code, 101u);
        const std::string output = child.output();
        EXPECT_THAT(output, HasSubstr("Failed to setup app: failed to create webview: "));
        EXPECT_THAT(output, HasSubstr(c.detail));
    }
}

// A page call as the bridge's script posts it: the key, the call id, a line feed and the call as
// JSON. "{key}" stands for this run's key, which the double reads from the bridge's start-up script.
std::string page_call(const std::string& key, int id, const json& call) {
    return key + std::to_string(id) + "\n" + call.dump();
}

// What the page does once loaded, step by step, as the double plays it: calls with this run's key;
// one whose key differs in its last character; one from a document of another site; one whose JSON
// holds half of a surrogate pair, which no JSON reader may take; a call in the form that had the key
// inside the JSON; and a message that is no string at all. Then its resource requests: one for a
// file the program does not have on its own origin, one for the same host on another port.
json standard_page() {
    return json::array({
        {{"post", page_call("{key}", 1, {{"cmd", "greet"}, {"args", {{"name", "Wine"}}}})}},
        {{"post", page_call("{wrong-key}", 2, {{"cmd", "greet"}, {"args", {{"name", "X"}}}})}},
        {{"post", page_call("{key}", 3, {{"cmd", "plugin:app|version"}, {"args", json::object()}})},
         {"source", "https://elsewhere.example/page"}},
        {{"post", std::string("{key}4\n") + R"({"cmd":"greet","args":{"name":"\ud800"}})"}},
        {{"post", json{{"id", 5}, {"cmd", "greet"}, {"key", "{key}"}, {"args", {{"name", "Old"}}}}.dump()}},
        {{"post", "[1,2,3]"}, {"string", false}},
        {{"request", "http://quillstone.localhost/missing.png"}, {"context", "image"}},
        {{"request", "http://quillstone.localhost:8080/x"}, {"context", "fetch"}},
    });
}

class WithDouble : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        log_ = test_folder() / (std::string("double-") + info->name() + ".log");
        page_ = test_folder() / (std::string("double-") + info->name() + ".page.json");
        fs::remove(log_);
    }

    // Starts the program with the double running the runtime as `mode` says and playing `page`.
    std::unique_ptr<ChildProcess> start(const std::string& mode, const json& page = standard_page()) {
        std::ofstream(page_, std::ios::binary | std::ios::trunc) << page.dump();
        auto child = std::make_unique<ChildProcess>(
            program_in("with-double"),
            std::map<std::wstring, std::wstring>{{L"QS_WEBVIEW2_DOUBLE_LOG", log_.wstring()},
                                                 {L"QS_WEBVIEW2_DOUBLE_PAGE", page_.wstring()},
                                                 {L"QS_WEBVIEW2_DOUBLE_MODE", wide(mode)}});
        EXPECT_TRUE(child->started());
        return child;
    }

    // Waits until the double has played the page, then closes the window as the user would.
    void close_after_page(ChildProcess& child) {
        ASSERT_TRUE(wait_for_event(log_, "page-done", child, kTimeout)) << child.output();
        const HWND window = child.main_window();
        ASSERT_NE(window, nullptr);
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    }

    // Runs the program playing `page` until the double has played it, closes the window as the user
    // would, and checks that the program then exits with 0; `output` receives what it wrote.
    void run_to_exit(const std::string& mode, const json& page, std::string* output) {
        auto child = start(mode, page);
        close_after_page(*child);
        const auto code = child->wait(kTimeout);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 0u) << child->output();
        *output = child->output();
    }

    [[nodiscard]] std::vector<json> events() const { return read_events(log_); }

    fs::path log_;
    fs::path page_;
};

TEST_F(WithDouble, OpensTheWindowConfiguresTheWebViewAndExits0WhenClosed) {
    std::string output;
    ASSERT_NO_FATAL_FAILURE(run_to_exit("normal", standard_page(), &output));
    EXPECT_THAT(output, Not(HasSubstr("stopped fatally")));
    const auto log = events();

    // The environment: no browser folder, the profile folder (made on the way), the engine's
    // command line exactly, the user's language, no extensions, on a single-threaded apartment.
    const auto environments = named(log, "create-environment");
    ASSERT_EQ(environments.size(), 1u);
    const json& env = environments.front();
    EXPECT_TRUE(env["browserFolder"].is_null());
    const std::string folder = expected_profile_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(env["userDataFolder"], folder);
    EXPECT_TRUE(fs::is_directory(fs::u8path(folder)));
    EXPECT_EQ(env["arguments"],
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required");
    EXPECT_FALSE(expected_language().empty());
    EXPECT_EQ(env["language"], expected_language());
    EXPECT_EQ(env["extensions"], false);
    EXPECT_EQ(env["singleSignOn"], false);
    EXPECT_FALSE(env.value("targetVersion", "").empty());
    EXPECT_EQ(env["apartment"], "STA");

    // The controller, through its options: not private, no profile name; in a child container that
    // fills the 800 x 600 client area of the visible, titled window.
    const auto controllers = named(log, "create-controller");
    ASSERT_EQ(controllers.size(), 1u);
    const json& controller = controllers.front();
    EXPECT_EQ(controller["withOptions"], true);
    EXPECT_EQ(controller["options"]["private"], false);
    EXPECT_TRUE(controller["options"]["profileName"].is_null());
    const json& window = controller["window"];
    EXPECT_EQ(window["title"], kTitle);
    EXPECT_EQ(window["class"], "QuillstoneWindow");
    EXPECT_EQ(window["visible"], true);
    EXPECT_EQ(window["parentIsChild"], true);
    const int dpi = window["dpi"].get<int>();
    const json client = json::array({0, 0, physical(800, dpi), physical(600, dpi)});
    EXPECT_EQ(window["windowClient"], client);
    EXPECT_EQ(window["parentClient"], client);
    ASSERT_FALSE(named(log, "bounds").empty());
    EXPECT_EQ(named(log, "bounds").back()["rect"], client);
    EXPECT_FALSE(named(log, "visible").empty());
    EXPECT_FALSE(named(log, "move-focus").empty());

    // The settings, in their order.
    std::vector<std::pair<std::string, bool>> settings;
    for (const auto& s : named(log, "setting")) settings.emplace_back(s["name"], s["value"]);
    const std::vector<std::pair<std::string, bool>> expected_settings = {
        {"IsStatusBarEnabled", false},
        {"AreDefaultContextMenusEnabled", true},
        {"IsZoomControlEnabled", false},
        {"AreDevToolsEnabled", false},
        {"IsPinchZoomEnabled", false},
        {"IsSwipeNavigationEnabled", false},
        {"IsNonClientRegionSupportEnabled", true},
    };
    EXPECT_EQ(settings, expected_settings);

    // The three page scripts, registered (and confirmed) after the settings and before the
    // navigation to the start URL.
    const auto scripts = named(log, "add-script");
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_THAT(scripts[0]["source"].get<std::string>(), HasSubstr("QuillstoneBridge"));
    EXPECT_THAT(scripts[1]["source"].get<std::string>(), HasSubstr("brownfield"));
    EXPECT_THAT(scripts[2]["source"].get<std::string>(), HasSubstr("plugin:shell|open"));
    EXPECT_EQ(named(log, "script-added").size(), 3u);
    const long navigate = position(log, "navigate");
    ASSERT_GE(navigate, 0);
    EXPECT_LT(position(log, "setting", true), position(log, "add-script"));
    EXPECT_LT(position(log, "script-added", true), navigate);
    const std::string uri = named(log, "navigate").front()["uri"];
    EXPECT_TRUE(uri.starts_with("https://")) << uri;
    EXPECT_TRUE(uri.ends_with(kStartQuery)) << uri;

    // Exactly these handlers: none for new windows, title changes or downloads; the controller's
    // for keys the menu bar's accelerators may take.
    std::vector<std::string> handlers;
    for (const auto& h : named(log, "add-handler")) handlers.push_back(h["name"]);
    std::sort(handlers.begin(), handlers.end());
    EXPECT_EQ(handlers,
              (std::vector<std::string>{"AcceleratorKeyPressed", "ContentLoading", "NavigationCompleted",
                                        "NavigationStarting", "ProcessFailed", "WebMessageReceived",
                                        "WebResourceRequested", "WindowCloseRequested"}));

    // One filter, for every path of the local asset origin and every kind of resource, in place
    // before the navigation.
    const auto filters = named(log, "add-resource-filter");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters.front()["uri"], "http://quillstone.localhost/*");
    EXPECT_EQ(filters.front()["context"], 0);  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
    EXPECT_LT(position(log, "add-resource-filter"), navigate);

    // The navigation was asked about and allowed.
    const auto navigations = named(log, "navigation-starting");
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations.front()["cancelled"], false);
    EXPECT_EQ(navigations.front()["handlers"], 1);

    // The page's calls reached the bridge: the greeting came back as JSON; the call with the
    // wrong key, the call with the key inside its JSON and the message that is no string got no
    // reply, and the bridge said so on standard error; the call from another site was refused by
    // the policy, so the origin was the message's source; the call whose JSON cannot be read was
    // answered with the reason, under its id.
    EXPECT_EQ(named(log, "page-done").front()["key-found"], true);
    EXPECT_EQ(named(log, "page-done").front()["steps"], standard_page().size());
    EXPECT_TRUE(named(log, "unknown-page-step").empty());
    EXPECT_TRUE(named(log, "not-implemented").empty());
    const auto replies = named(log, "reply");
    ASSERT_EQ(replies.size(), 3u);
    for (const auto& r : replies) EXPECT_EQ(r["valid"], true);
    EXPECT_EQ(replies[0]["json"]["id"], 1);
    EXPECT_EQ(replies[0]["json"]["ok"], true);
    EXPECT_THAT(replies[0]["json"]["value"].get<std::string>(),
                HasSubstr("Hello, Wine! You've been greeted from"));
    EXPECT_EQ(replies[1]["json"],
              json({{"id", 3}, {"ok", false}, {"value", "Command plugin:app|version not allowed by ACL"}}));
    EXPECT_EQ(replies[2]["json"]["id"], 4);
    EXPECT_EQ(replies[2]["json"]["ok"], false);
    EXPECT_TRUE(replies[2]["json"]["value"].get<std::string>().starts_with("invalid page call: "))
        << replies[2].dump();
    EXPECT_TRUE(named(log, "reply-as-string").empty());
    EXPECT_THAT(output, HasSubstr("without the right invocation key"));

    // The request for a file the program lacks came back as its own 404; the same host on another
    // port matched no filter, so no handler heard of it.
    const auto requests = named(log, "resource-request");
    ASSERT_EQ(requests.size(), 2u);
    const json& missing = requests[0];
    EXPECT_EQ(missing["uri"], "http://quillstone.localhost/missing.png");
    EXPECT_EQ(missing["matched"], true);
    EXPECT_EQ(missing["handlers"], 1);
    const json& response = missing["response"];
    ASSERT_TRUE(response.is_object()) << missing.dump();
    EXPECT_EQ(response.value("status", 0), 404);
    EXPECT_EQ(response.value("reason", ""), "Not Found");
    const json headers = response.value("headers", json::array());
    ASSERT_EQ(headers.size(), 1u) << response.dump();
    EXPECT_EQ(headers[0][0], "Content-Type");
    EXPECT_TRUE(headers[0][1].get<std::string>().starts_with("text/html")) << response.dump();
    EXPECT_THAT(response.value("body", ""), HasSubstr("Not Found"));
    const json& other_port = requests[1];
    EXPECT_EQ(other_port["uri"], "http://quillstone.localhost:8080/x");
    EXPECT_EQ(other_port["matched"], false);
    EXPECT_EQ(other_port["handlers"], 0);
    EXPECT_TRUE(other_port["response"].is_null());
    EXPECT_THAT(output, Not(HasSubstr("local asset")));

    // Closing the window closed the controller and removed every handler that was added.
    EXPECT_EQ(named(log, "controller-close").size(), 1u);
    std::vector<std::string> removed;
    for (const auto& r : named(log, "remove-handler")) {
        EXPECT_EQ(r["found"], true) << r.dump();
        removed.push_back(r["name"]);
    }
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, handlers);
}

TEST_F(WithDouble, AQuitMessageEndsTheProgramWith0) {
    auto child = start("normal");
    ASSERT_TRUE(wait_for_event(log_, "page-done", *child, kTimeout));
    // Whatever code the message carries: a quit message is a normal end.
    ASSERT_TRUE(::PostThreadMessageW(child->main_thread_id(), WM_QUIT, 7, 0));
    const auto code = child->wait(kTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();
    EXPECT_EQ(named(events(), "controller-close").size(), 1u);
}

TEST_F(WithDouble, APageCloseRequestRemovesTheWebViewButNotTheWindow) {
    // The page makes one call, then asks to close its window.
    auto child = start("normal", json::array({standard_page().front(), {{"close", true}}}));
    const auto after = wait_for_event(log_, "after-close-request", *child, kTimeout);
    ASSERT_TRUE(after) << child->output();
    EXPECT_EQ((*after)["handlers"], 1);
    EXPECT_EQ((*after)["containerAlive"], false);
    EXPECT_EQ((*after)["windowAlive"], true);
    EXPECT_EQ(named(events(), "controller-close").size(), 1u);
    EXPECT_TRUE(child->running());

    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child->wait(kTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();
    EXPECT_EQ(named(events(), "controller-close").size(), 1u);
}

// Window events from real window messages reach the page's listeners as event messages, and a
// close lets the page hear the request and the destruction before the window goes.
TEST_F(WithDouble, WindowMessagesBecomeEventsForThePagesListeners) {
    const std::vector<std::string> names{
        "window:resized",      "window:moved",         "window:focus",           "window:blur",
        "window:scale-change", "window:theme-changed", "window:close-requested", "window:destroyed"};
    json page = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int id = static_cast<int>(i) + 1;
        page.push_back({{"post", page_call("{key}", id,
                                           {{"cmd", "plugin:event|listen"},
                                            {"args", {{"event", names[i]}, {"handler", id}}}})}});
    }
    // The system's app mode is light until the test turns it dark.
    const wchar_t* personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    DWORD light = 1;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD, &light,
                                sizeof light),
              ERROR_SUCCESS);
    auto child = start("normal", page);
    ASSERT_TRUE(wait_for_event(log_, "page-done", *child, kTimeout)) << child->output();
    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);

    ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(700, 500));
    ::SendMessageW(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(-20), 30));
    ::SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    ::SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    RECT suggested{10, 10, 1210, 910};
    ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    DWORD dark = 0;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD, &dark,
                                sizeof dark),
              ERROR_SUCCESS);
    ::SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child->wait(kTimeout);
    ::RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD, &light, sizeof light);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();

    // Every listen was answered with a listener id; then the events, each for its own handler.
    std::vector<json> delivered;
    for (const json& reply : named(events(), "reply")) {
        if (reply["json"].value("kind", "") == "event") delivered.push_back(reply["json"]);
    }
    auto first = [&](const std::string& name) {
        for (const json& e : delivered) {
            if (e["event"] == name) return e;
        }
        ADD_FAILURE() << name << " never reached the page";
        return json();
    };
    EXPECT_EQ(first("window:resized")["payload"], json({{"width", 700}, {"height", 500}}));
    EXPECT_EQ(first("window:resized")["handlers"], json({1}));
    EXPECT_EQ(first("window:moved")["payload"], json({{"x", -20}, {"y", 30}}));
    EXPECT_EQ(first("window:focus")["handlers"], json({3}));
    EXPECT_EQ(first("window:blur")["handlers"], json({4}));
    const json scale = first("window:scale-change")["payload"];
    EXPECT_EQ(scale["scaleFactor"], 1.5);
    EXPECT_TRUE(scale["size"].contains("width") && scale["size"].contains("height")) << scale;
    EXPECT_EQ(first("window:theme-changed")["payload"], "dark");
    ASSERT_GE(delivered.size(), 2u);
    EXPECT_EQ(delivered[delivered.size() - 2]["event"], "window:close-requested");
    EXPECT_EQ(delivered.back()["event"], "window:destroyed");
}

TEST_F(WithDouble, FilesDraggedOntoTheWebViewReachThePageAndNeverTheEngine) {
    const std::vector<std::string> names{"window:drag-enter", "window:drag-over", "window:drag-drop",
                                         "window:drag-leave"};
    json page = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int id = static_cast<int>(i) + 1;
        page.push_back({{"post", page_call("{key}", id,
                                           {{"cmd", "plugin:event|listen"},
                                            {"args", {{"event", names[i]}, {"handler", id}}}})}});
    }
    const fs::path file = test_folder() / "dropped file ä.txt";
    std::ofstream(file) << "dropped";
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));

    auto child = start("normal", page);
    ASSERT_TRUE(wait_for_event(log_, "page-done", *child, kTimeout)) << child->output();
    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);
    RECT client{};
    ASSERT_TRUE(::GetClientRect(window, &client));
    POINT at{client.right / 3, client.bottom / 4};
    const POINT in_client = at;
    ASSERT_TRUE(::ClientToScreen(window, &at));

    const DragResult dropped = drag_files(at, {file.wstring()}, true);
    EXPECT_EQ(dropped.hr, DRAGDROP_S_DROP);
    EXPECT_EQ(dropped.effect, static_cast<DWORD>(DROPEFFECT_COPY));
    const DragResult cancelled = drag_files(at, {file.wstring(), L"C:\\other.txt"}, false);
    EXPECT_EQ(cancelled.hr, DRAGDROP_S_CANCEL);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child->wait(kTimeout);
    ::OleUninitialize();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();

    std::vector<json> delivered;
    for (const json& reply : named(events(), "reply")) {
        if (reply["json"].value("kind", "") == "event") delivered.push_back(reply["json"]);
    }
    std::vector<std::string> order;
    for (const json& e : delivered) {
        if (order.empty() || order.back() != e["event"]) order.push_back(e["event"]);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"window:drag-enter", "window:drag-over", "window:drag-drop",
                                        "window:drag-enter", "window:drag-over", "window:drag-leave"}));
    const json position{{"x", in_client.x}, {"y", in_client.y}};
    const auto path = to_utf8(file.wstring());
    ASSERT_TRUE(path.ok());
    for (const json& e : delivered) {
        if (e["event"] == "window:drag-drop") {
            EXPECT_EQ(e["payload"]["paths"], json({*path}));
            EXPECT_EQ(e["payload"]["position"], position);
        } else if (e["event"] == "window:drag-enter") {
            EXPECT_EQ(e["payload"]["paths"].front(), *path);
            EXPECT_EQ(e["payload"]["position"], position);
        }
    }
    // The engine's window had a drop target of its own, which never saw the drags.
    const auto engine_window = named(events(), "engine-window");
    ASSERT_EQ(engine_window.size(), 1u);
    EXPECT_EQ(engine_window.front()["dropTarget"], true);
    EXPECT_THAT(named(events(), "engine-drag"), ::testing::IsEmpty());
}

TEST_F(WithDouble, EngineFailuresStopWith101) {
    for (const char* mode : {"fail-environment", "fail-controller"}) {
        SCOPED_TRACE(mode);
        fs::remove(log_);
        auto child = start(mode);
        const auto code = child->wait(kTimeout);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 101u);
        EXPECT_THAT(child->output(), HasSubstr("Failed to setup app: failed to create webview: "));
        EXPECT_TRUE(named(events(), "navigate").empty());
    }
}

TEST_F(WithDouble, ANavigationFailureShowsTheFailurePageAndARendererFailureReloads) {
    // What the double reports, in order; only the renderer's end and the failure to resolve the host
    // call for an answer.
    const json page = json::array({
        {{"process-failed", "render-process-exited"}},
        {{"process-failed", "frame-render-process-exited"}},
        {{"fail-navigation", "host-name-not-resolved"}},
        {{"fail-navigation", "unknown"}, {"http", 404}},
        {{"fail-navigation", "operation-canceled"}},
    });
    std::string output;
    ASSERT_NO_FATAL_FAILURE(run_to_exit("normal", page, &output));

    const auto log = events();
    const auto reloads = named(log, "reload");
    ASSERT_EQ(reloads.size(), 1u);
    const std::string start_uri = named(log, "navigate").front()["uri"];
    EXPECT_EQ(reloads.front()["uri"], start_uri);

    // The failure page, shown as a document of its own: it names the address that failed, as data
    // (the JSON inside the page escapes the ampersands of the query).
    const auto shown = named(log, "navigate-to-string");
    ASSERT_EQ(shown.size(), 1u);
    const std::string html = shown.front()["html"];
    std::string address = start_uri;
    for (auto at = address.find('&'); at != std::string::npos; at = address.find('&', at)) {
        address.replace(at, 1, "\\u0026");
    }
    EXPECT_THAT(html, HasSubstr("\"url\":\"" + address + "\""));
    EXPECT_THAT(html, HasSubstr("\"reason\":\"host-not-found\""));
    EXPECT_THAT(html, HasSubstr("\xe9\x87\x8d\xe8\xaf\x95 / Retry"));
    EXPECT_THAT(html, HasSubstr("\"retryInMs\":2000"));
    // The page's document is about:blank, where the bridge's start-up script gives it nothing.
    const auto blank = std::find_if(log.begin(), log.end(), [](const json& e) {
        return e["event"] == "navigation-starting" && e["uri"] == "about:blank";
    });
    ASSERT_NE(blank, log.end());
    EXPECT_EQ((*blank)["cancelled"], false);
    EXPECT_TRUE(position(log, "reload") < position(log, "navigate-to-string"));
}

// A page that keeps its renderer busy, which the engine reports every second: the program leaves
// the page alone until it has not responded for 10 s, then asks the user in a box of its own; "wait"
// keeps the page and asks again after another 10 s, "reload" loads it again.
TEST_F(WithDouble, ABusyPageIsReloadedOnlyOnTheUsersWord) {
    constexpr int kRenderProcessUnresponsive =
        2;  // COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
    auto child = start("normal", json::array({{{"busy-ms", 40000}, {"every-ms", 1000}}}));
    ASSERT_TRUE(wait_for_event(log_, "busy", *child, kTimeout)) << child->output();
    // The box: a dialog of the program's, with the buttons the program names (100 wait, 101 reload).
    auto wait_for_box = [&] {
        const auto until = std::chrono::steady_clock::now() + kTimeout;
        HWND box = nullptr;
        while ((box = child->window_of_class(L"#32770", true)) == nullptr && child->running() &&
               std::chrono::steady_clock::now() < until) {
            ::Sleep(50);
        }
        return box;
    };
    auto reports = [&] {
        std::size_t count = 0;
        for (const json& e : named(events(), "process-failed"))
            count += e["kind"] == kRenderProcessUnresponsive ? 1 : 0;
        return count;
    };

    HWND box = wait_for_box();
    ASSERT_NE(box, nullptr) << "not asked: " << child->output();
    EXPECT_GE(reports(), 10u);
    EXPECT_TRUE(named(events(), "reload").empty());
    EXPECT_TRUE(named(events(), "navigate-to-string").empty());
    const std::size_t at_first_box = reports();
    ::PostMessageW(box, TDM_CLICK_BUTTON, 100, 0);

    // Asked again once the page has been busy for another 10 s; still no reload.
    const auto gone_until = std::chrono::steady_clock::now() + kTimeout;
    while (::IsWindow(box) && std::chrono::steady_clock::now() < gone_until) ::Sleep(50);
    box = wait_for_box();
    ASSERT_NE(box, nullptr) << "not asked again: " << child->output();
    EXPECT_GE(reports(), at_first_box + 9);
    EXPECT_TRUE(named(events(), "reload").empty());
    ::PostMessageW(box, TDM_CLICK_BUTTON, 101, 0);

    const auto over = wait_for_event(log_, "busy-over", *child, kTimeout);
    ASSERT_TRUE(over.has_value()) << child->output();
    EXPECT_EQ((*over)["byNavigation"], true);
    EXPECT_EQ(named(events(), "reload").size(), 1u);
    EXPECT_TRUE(named(events(), "navigate-to-string").empty());

    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child->wait(kTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();
}

// A server that does not start to answer the start page: after the wait (30 s) a notice with Retry
// sits above the page while the engine's navigation goes on (no failure page, no other
// navigation); Retry, clicked as a user clicks it, navigates afresh, and the page that then arrives
// takes the notice away and the web view fills the client area again.
TEST_F(WithDouble, AServiceThatDoesNotAnswerGetsANoticeWhileTheLoadGoesOn) {
    auto child = start("unanswered-start", json::array());
    ASSERT_TRUE(wait_for_event(log_, "navigation-unanswered", *child, kTimeout)) << child->output();
    const auto asked = std::chrono::steady_clock::now();
    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);
    HWND retry = nullptr;
    const auto until = asked + std::chrono::seconds(60);
    while ((retry = ::FindWindowExW(window, nullptr, L"Button", L"\u91cd\u8bd5 / Retry")) == nullptr &&
           child->running() && std::chrono::steady_clock::now() < until) {
        ::Sleep(100);
    }
    ASSERT_NE(retry, nullptr) << "no notice: " << child->output();
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(29));
    EXPECT_TRUE(::IsWindowVisible(retry));
    EXPECT_EQ(named(events(), "navigate").size(), 1u);
    EXPECT_TRUE(named(events(), "navigate-to-string").empty());
    EXPECT_TRUE(named(events(), "stop").empty());
    EXPECT_TRUE(named(events(), "navigation-completed").empty());
    // The web view sits below the notice: its container starts lower, and the web view fills it.
    RECT client{};
    ::GetClientRect(window, &client);
    const json full = json::array({0, 0, client.right, client.bottom});
    const json last_bounds = named(events(), "bounds").back()["rect"];
    EXPECT_EQ(last_bounds[2], client.right);
    EXPECT_LT(last_bounds[3].get<int>(), client.bottom) << last_bounds.dump();

    ::PostMessageW(retry, BM_CLICK, 0, 0);
    ASSERT_TRUE(wait_for_event(log_, "page-done", *child, kTimeout)) << child->output();
    const auto log = events();
    const auto navigations = named(log, "navigate");
    ASSERT_EQ(navigations.size(), 2u);
    EXPECT_EQ(navigations[1]["uri"], navigations[0]["uri"]);
    const auto completions = named(log, "navigation-completed");
    ASSERT_GE(completions.size(), 2u);
    EXPECT_EQ(completions[0]["success"], false);  // the first, cancelled by the second
    EXPECT_EQ(completions[1]["success"], true);
    const auto gone_until = std::chrono::steady_clock::now() + kTimeout;
    while (::IsWindow(retry) && std::chrono::steady_clock::now() < gone_until) ::Sleep(50);
    EXPECT_FALSE(::IsWindow(retry)) << "the notice stayed";
    EXPECT_EQ(named(events(), "bounds").back()["rect"], full);

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child->wait(kTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();
}

TEST_F(WithDouble, AFailedEngineGetsANewWebViewInTheSameWindow) {
    auto child = start("normal", json::array({{{"process-failed", "browser-process-exited"}}}));
    ASSERT_TRUE(wait_for_event(log_, "page-done", *child, kTimeout)) << child->output();
    // The old controller is closed and a new web view goes to the page the old one showed.
    const auto until = std::chrono::steady_clock::now() + kTimeout;
    while (named(events(), "navigate").size() < 2 && std::chrono::steady_clock::now() < until &&
           child->running()) {
        ::Sleep(50);
    }
    const auto log = events();
    const auto navigations = named(log, "navigate");
    ASSERT_EQ(navigations.size(), 2u) << child->output();
    EXPECT_EQ(navigations[1]["uri"], navigations[0]["uri"]);
    EXPECT_EQ(named(log, "controller-close").size(), 1u);
    EXPECT_LT(position(log, "controller-close"), position(log, "navigate", true));
    EXPECT_TRUE(child->running());

    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child->wait(kTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();
}

TEST_F(WithDouble, AReplyTheEngineRefusesIsReportedAsLost) {
    std::string output;
    ASSERT_NO_FATAL_FAILURE(run_to_exit("reply-refused", standard_page(), &output));
    // Each of the three replies was offered once, and each loss has its own line.
    const auto replies = named(events(), "reply");
    ASSERT_EQ(replies.size(), 3u);
    for (const auto& r : replies) EXPECT_EQ(r["refused"], true);
    const std::string line = "webview: a reply to the page was lost: ";
    std::size_t lost = 0;
    for (auto at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++lost;
    EXPECT_EQ(lost, 3u) << output;
    EXPECT_THAT(output, HasSubstr("(HRESULT 0x8007139F)"));
}

// A runtime with ICoreWebView2_22 gets the local asset origin's filter for requests from every
// source, workers included; an older one gets the plain filter, which only documents' requests pass.
// Either way the filter goes the way it came when the window closes.
TEST_F(WithDouble, TheAssetFilterTakesWorkersWhereTheRuntimeCan) {
    struct Case {
        const char* mode;
        json source_kinds;  // as the filter was added; null: the plain call
        bool workers_matched;
    };
    const Case cases[] = {
        {"normal", 0xFFFFFFFFu, true},  // COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL
        {"old-runtime", nullptr, false},
    };
    const json page = json::array({
        {{"request", "http://quillstone.localhost/missing.png"}, {"context", "image"}},
        {{"request", "http://quillstone.localhost/missing.js"},
         {"context", "script"},
         {"from", "service-worker"}},
        {{"request", "http://quillstone.localhost/missing.json"},
         {"context", "fetch"},
         {"from", "shared-worker"}},
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove(log_);
        std::string output;
        ASSERT_NO_FATAL_FAILURE(run_to_exit(c.mode, page, &output));
        const auto log = events();

        const auto added = named(log, "add-resource-filter");
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0]["uri"], "http://quillstone.localhost/*");
        EXPECT_EQ(added[0]["context"], 0);  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
        EXPECT_EQ(added[0]["sourceKinds"], c.source_kinds);

        // The document's request reaches the program either way; the workers' only through the
        // newer filter, and then they get the program's answer.
        const auto requests = named(log, "resource-request");
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[0]["matched"], true);
        EXPECT_EQ(requests[0]["response"].value("status", 0), 404);
        for (std::size_t i = 1; i < requests.size(); ++i) {
            SCOPED_TRACE(requests[i].dump());
            EXPECT_EQ(requests[i]["matched"], c.workers_matched);
            EXPECT_EQ(requests[i]["handlers"], c.workers_matched ? 1 : 0);
            if (c.workers_matched) {
                EXPECT_EQ(requests[i]["response"].value("status", 0), 404);
            } else {
                EXPECT_TRUE(requests[i]["response"].is_null());
            }
        }

        const auto removed = named(log, "remove-resource-filter");
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0]["found"], true);
        EXPECT_EQ(removed[0]["uri"], "http://quillstone.localhost/*");
        EXPECT_EQ(removed[0]["sourceKinds"], c.source_kinds);
        EXPECT_TRUE(named(log, "not-implemented").empty());
    }
}

TEST_F(WithDouble, AnOlderRuntimeGetsTheSettingsItKnows) {
    std::string output;
    ASSERT_NO_FATAL_FAILURE(run_to_exit("old-runtime", standard_page(), &output));
    const auto log = events();

    // Without controller options the controller comes from the plain call; of the settings only
    // those of the first interface are there.
    ASSERT_EQ(named(log, "create-controller").size(), 1u);
    EXPECT_EQ(named(log, "create-controller").front()["withOptions"], false);
    std::vector<std::string> settings;
    for (const auto& s : named(log, "setting")) settings.push_back(s["name"]);
    EXPECT_EQ(settings, (std::vector<std::string>{"IsStatusBarEnabled", "AreDefaultContextMenusEnabled",
                                                  "IsZoomControlEnabled", "AreDevToolsEnabled"}));
    const auto replies = named(log, "reply");
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.front()["json"]["ok"], true);
}

}  // namespace
}  // namespace qs::wintest

namespace qs::wintest {
namespace {

json position_json(LONG x, LONG y) { return {{"x", x}, {"y", y}}; }
json size_json(LONG width, LONG height) { return {{"width", width}, {"height", height}}; }

// A monitor as the window and webview sets lay it out, from what this process reads of it.
BOOL CALLBACK add_monitor_json(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
    const RECT& m = info.rcMonitor;
    const RECT& w = info.rcWork;
    UINT dpi_x = 96, dpi_y = 96;
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
        const auto get_dpi = reinterpret_cast<GetDpiForMonitorFn>(
            reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
        if (get_dpi == nullptr || FAILED(get_dpi(monitor, 0, &dpi_x, &dpi_y))) dpi_x = 96;
        ::FreeLibrary(shcore);
    }
    auto* monitors = reinterpret_cast<std::vector<std::pair<bool, json>>*>(list);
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

// The window and webview sets answered by the Win32 backend from the real window, which the test
// places, sizes and reads itself; the maximize toggle maximizes and restores it.
TEST_F(WithDouble, WindowCommandsAnswerWhatWin32SaysOfTheRealWindow) {
    const wchar_t* personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    DWORD light = 1;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD, &light,
                                sizeof light),
              ERROR_SUCCESS);
    const fs::path go[] = {test_folder() / "window-commands.go1", test_folder() / "window-commands.go2",
                           test_folder() / "window-commands.go3"};
    for (const fs::path& file : go) fs::remove(file);

    // Each batch of calls waits for its file; the ids say which call a reply answers.
    const std::vector<std::vector<std::pair<std::string, json>>> batches = {
        {
            {"plugin:window|inner_position", json::object()},
            {"plugin:window|inner_size", {{"label", "main"}}},
            {"plugin:window|outer_position", json::object()},
            {"plugin:window|outer_size", json::object()},
            {"plugin:window|scale_factor", json::object()},
            {"plugin:window|theme", json::object()},
            {"plugin:window|is_maximized", json::object()},
            {"plugin:window|is_minimized", json::object()},
            {"plugin:window|is_fullscreen", json::object()},
            {"plugin:window|is_decorated", json::object()},
            {"plugin:window|is_resizable", json::object()},
            {"plugin:window|is_maximizable", json::object()},
            {"plugin:window|is_minimizable", json::object()},
            {"plugin:window|is_closable", json::object()},
            {"plugin:window|is_visible", json::object()},
            {"plugin:window|is_enabled", json::object()},
            {"plugin:window|is_focused", json::object()},
            {"plugin:window|current_monitor", json::object()},
            {"plugin:window|primary_monitor", json::object()},
            {"plugin:window|available_monitors", json::object()},
            {"plugin:window|monitor_from_point", {{"x", 5}, {"y", 5}}},
            {"plugin:window|monitor_from_point", {{"x", -1e12}, {"y", 1e300}}},
            {"plugin:window|cursor_position", json::object()},
            {"plugin:window|get_all_windows", json::object()},
            {"plugin:webview|get_all_webviews", json::object()},
            {"plugin:webview|webview_position", json::object()},
            {"plugin:webview|webview_size", json::object()},
            {"plugin:webview|internal_toggle_devtools", json::object()},
            {"plugin:window|inner_size", {{"label", "nope"}}},
            {"plugin:window|internal_toggle_maximize", json::object()},
        },
        {
            {"plugin:window|is_maximized", json::object()},
            {"plugin:window|inner_size", json::object()},
            {"plugin:window|internal_toggle_maximize", json::object()},
        },
        {
            {"plugin:window|is_maximized", json::object()},
        },
    };
    json page = json::array();
    int id = 0;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        page.push_back({{"await-file", go[b].string()}});
        for (const auto& [command, args] : batches[b]) {
            page.push_back({{"post", page_call("{key}", ++id, {{"cmd", command}, {"args", args}})}});
        }
    }
    auto child = start("normal", page);
    const auto awaiting = [&](std::size_t b) {
        return wait_for_event(log_, "awaiting " + go[b].string(), *child, kTimeout).has_value();
    };
    ASSERT_TRUE(awaiting(0)) << child->output();
    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(::SetWindowPos(window, nullptr, 50, 60, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_TRUE(::SetCursorPos(33, 44));

    // What Win32 tells this process about the same window, desktop and pointer.
    RECT outer{};
    RECT client{};
    POINT corner{0, 0};
    ::GetWindowRect(window, &outer);
    ::GetClientRect(window, &client);
    ::ClientToScreen(window, &corner);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    std::vector<std::pair<bool, json>> monitors;
    ::EnumDisplayMonitors(nullptr, nullptr, &add_monitor_json, reinterpret_cast<LPARAM>(&monitors));
    ASSERT_FALSE(monitors.empty());
    json all_monitors = json::array();
    json primary = nullptr;
    json at_origin_corner = nullptr;
    for (const auto& [is_primary, monitor] : monitors) {
        all_monitors.push_back(monitor);
        if (is_primary) primary = monitor;
    }
    MONITORINFOEXW nearest{};
    nearest.cbSize = sizeof nearest;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &nearest);
    MONITORINFOEXW holder{};
    holder.cbSize = sizeof holder;
    ::GetMonitorInfoW(::MonitorFromPoint(POINT{5, 5}, MONITOR_DEFAULTTONEAREST), &holder);
    json current = nullptr;
    for (const auto& [is_primary, monitor] : monitors) {
        if (monitor["name"] == to_utf8(nearest.szDevice).value()) current = monitor;
        if (monitor["name"] == to_utf8(holder.szDevice).value()) at_origin_corner = monitor;
    }
    const bool foreground = ::GetForegroundWindow() == window;

    std::ofstream(go[0]) << "go";
    ASSERT_TRUE(awaiting(1)) << child->output();
    EXPECT_TRUE(::IsZoomed(window)) << "the toggle maximizes a restored window";
    RECT maximized{};
    ::GetClientRect(window, &maximized);
    std::ofstream(go[1]) << "go";
    ASSERT_TRUE(awaiting(2)) << child->output();
    EXPECT_FALSE(::IsZoomed(window)) << "the toggle restores a maximized window";
    std::ofstream(go[2]) << "go";
    ASSERT_TRUE(wait_for_event(log_, "page-done", *child, kTimeout)) << child->output();
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child->wait(kTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();

    const json expected[] = {
        position_json(corner.x, corner.y),
        size_json(client.right, client.bottom),
        position_json(outer.left, outer.top),
        size_json(outer.right - outer.left, outer.bottom - outer.top),
        current.is_object() ? current["scaleFactor"] : json(nullptr),
        "light",
        false,  // the product's window: restored, not minimized, not fullscreen ...
        false,
        false,
        true,  // ... and decorated, resizable, maximizable, minimizable, closable, visible, enabled
        true,
        true,
        true,
        true,
        true,
        true,
        foreground,
        current,
        primary,
        all_monitors,
        at_origin_corner,
        nullptr,
        position_json(cursor.x, cursor.y),
        json::array({"main"}),
        json::array({{{"label", "main"}, {"windowLabel", "main"}}}),
        position_json(0, 0),
        size_json(client.right, client.bottom),
        {{"open", false}, {"reason", "developer tools are turned off in this program"}},
        "window with label `nope` not found",
        nullptr,
        true,
        size_json(maximized.right, maximized.bottom),
        nullptr,
        false,
    };
    std::map<int, json> replies;
    for (const json& reply : named(events(), "reply"))
        replies[reply["json"]["id"].get<int>()] = reply["json"];
    ASSERT_EQ(replies.size(), std::size(expected));
    int call = 0;
    for (const auto& batch : batches) {
        for (const auto& [command, args] : batch) {
            SCOPED_TRACE(command + " " + args.dump());
            const json& reply = replies[++call];
            const bool refused = args.value("label", "") == "nope";
            EXPECT_EQ(reply["ok"], !refused);
            EXPECT_EQ(reply["value"], expected[call - 1]);
        }
    }
}

}  // namespace
}  // namespace qs::wintest

namespace qs::wintest {
namespace {

// The events the page's listeners were handed, in order.
std::vector<json> page_events(const std::vector<json>& log, const std::string& name = "") {
    std::vector<json> found;
    for (const json& reply : named(log, "reply")) {
        const json& message = reply["json"];
        if (message.value("kind", "") == "event" && (name.empty() || message["event"] == name))
            found.push_back(message);
    }
    return found;
}

// The replies to the page's calls, by call id.
std::map<int, json> call_replies(const std::vector<json>& log) {
    std::map<int, json> replies;
    for (const json& reply : named(log, "reply")) {
        if (reply["json"].contains("id") && reply["json"]["id"].is_number_integer())
            replies[reply["json"]["id"].get<int>()] = reply["json"];
    }
    return replies;
}

// Polls `done` every 20 ms until it holds or `timeout` has passed.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds timeout = kTimeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        ::Sleep(20);
    }
    return true;
}

// A page that makes its calls in order, with ids from 1; "await" entries wait for their file.
class ScriptedPage {
public:
    ScriptedPage& call(const std::string& command, const json& args) {
        steps_.push_back({{"post", page_call("{key}", ++id_, {{"cmd", command}, {"args", args}})}});
        return *this;
    }
    ScriptedPage& step(json step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    ScriptedPage& await(const fs::path& file) {
        fs::remove(file);
        return step({{"await-file", file.string()}});
    }
    [[nodiscard]] int last_id() const { return id_; }
    [[nodiscard]] const json& steps() const { return steps_; }

private:
    json steps_ = json::array();
    int id_ = 0;
};

void release(const fs::path& file) { std::ofstream(file) << "go"; }

HWND child_of_class(HWND parent, const wchar_t* class_name) {
    return ::FindWindowExW(parent, nullptr, class_name, nullptr);
}

// What the program owes a page goes to that document alone. The page listens and emits; a link
// takes it to another site, and while that navigation is under way the page emits once more (as
// from "pagehide"); the engine would deliver what the program posts then to the next document. The
// next document gets a late call of the old one too. Then a download: the page stays, and what
// waited meanwhile reaches it. (named() checks every reply reached the document it names.)
TEST_F(WithDouble, MessagesGoOnlyToTheDocumentTheyAreFor) {
    ScriptedPage page;
    page.call("plugin:event|listen", {{"event", "chat:x"}, {"handler", 1}})
        .call("plugin:event|emit", {{"event", "chat:x"}, {"payload", 2}})
        .step({{"navigate", "https://elsewhere.example/"}, {"end", "open"}})
        .call("plugin:event|emit", {{"event", "chat:x"}, {"payload", 3}})
        .step({{"end-navigation", "commit"}})
        .step({{"post", page_call("{key}", 4, {{"cmd", "greet"}, {"args", {{"name", "late"}}}})},
               {"document", "previous"}})
        .step({{"post", page_call("{key}", 5, {{"cmd", "greet"}, {"args", {{"name", "next"}}}})}})
        .step({{"navigate", "https://elsewhere.example/file.zip"}, {"end", "open"}})
        .step({{"post", page_call("{key}", 6, {{"cmd", "greet"}, {"args", {{"name", "stays"}}}})}})
        .step({{"end-navigation", "stay"}});
    std::string output;
    ASSERT_NO_FATAL_FAILURE(run_to_exit("normal", page.steps(), &output));
    const auto log = events();
    ASSERT_EQ(named(log, "content-loading").size(), 2u);  // the start page and the other site
    const auto replies = call_replies(log);
    std::vector<int> answered;
    for (const auto& [id, reply] : replies) answered.push_back(id);
    EXPECT_EQ(answered, (std::vector<int>{1, 2, 5, 6})) << output;
    const auto heard = page_events(log, "chat:x");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]["payload"], 2);
    // The reply and the event of call 3 and the reply of call 4 were dropped and counted.
    EXPECT_THAT(output, HasSubstr("to no document shown now")) << output;
}

// A NUL character inside a page's message is part of it: the call is refused whole, never cut
// short at the NUL and run.
TEST_F(WithDouble, ANulInsideAPageMessageIsRefusedNotCutShort) {
    ScriptedPage page;
    page.step({{"post", page_call("{key}", 1, {{"cmd", "greet"}, {"args", {{"name", "a"}}}}) +
                            std::string(1, '\0') + "trailing"}});
    std::string output;
    ASSERT_NO_FATAL_FAILURE(run_to_exit("normal", page.steps(), &output));
    const auto replies = call_replies(events());
    ASSERT_EQ(replies.count(1), 1u) << output;
    EXPECT_EQ(replies.at(1)["ok"], false);
    EXPECT_THAT(replies.at(1)["value"].get<std::string>(), HasSubstr("invalid page call: ")) << replies.at(1);
}

// The menu bar a page builds is shown by the window above the web view, and its commands reach the
// page as "menu:activated": chosen from the bar (WM_COMMAND), by a key that reaches the event loop
// (TranslateAcceleratorW), and by a key the engine reports while the page has the keyboard.
TEST_F(WithDouble, AMenuBarFromThePageReportsItsItemsByClickAndByKey) {
    const fs::path go[] = {test_folder() / "menu-bar.go1", test_folder() / "menu-bar.go2"};
    ScriptedPage page;
    page.call("plugin:event|listen", {{"event", "menu:activated"}, {"handler", 1}})
        .call("plugin:menu|new",
              {{"kind", "item"}, {"id", "open"}, {"text", "Open"}, {"accelerator", "Ctrl+O"}})
        .call("plugin:menu|new",
              {{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap & Fill"}, {"accelerator", "F7"}})
        .call("plugin:menu|new", {{"kind", "submenu"}, {"id", "file"}, {"text", "File"}, {"items", {1, 2}}})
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
    auto child = start("normal", page.steps());
    ASSERT_TRUE(wait_for_event(log_, "awaiting " + go[0].string(), *child, kTimeout)) << child->output();
    const HWND window = child->main_window();
    ASSERT_NE(window, nullptr);

    // The rids the test wrote into the page are the ones the calls made.
    {
        const auto replies = call_replies(events());
        for (int id = 2; id <= 5; ++id) {
            ASSERT_EQ(replies.count(id), 1u) << id;
            EXPECT_EQ(replies.at(id)["value"]["rid"], id - 1);
        }
    }
    // The bar comes at the next turn of the program's loop.
    ASSERT_TRUE(eventually([&] { return ::GetMenu(window) != nullptr; })) << child->output();
    const HMENU bar = ::GetMenu(window);

    // The web view's container fills the client area, which lost the bar's height, and so does the
    // web view.
    RECT client{};
    ::GetClientRect(window, &client);
    const int dpi = static_cast<int>(::GetDpiForWindow(window));
    EXPECT_LT(client.bottom, physical(600, dpi));
    EXPECT_EQ(client.right, physical(800, dpi));
    const HWND container = child_of_class(window, L"QuillstoneWebViewContainer");
    ASSERT_NE(container, nullptr);
    RECT area{};
    ::GetClientRect(container, &area);
    ::MapWindowPoints(container, window, reinterpret_cast<POINT*>(&area), 2);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, client.right);
    EXPECT_EQ(area.bottom, client.bottom);
    ASSERT_TRUE(eventually([&] {
        const auto bounds = named(events(), "bounds");
        return !bounds.empty() && bounds.back()["rect"] == json::array({0, 0, client.right, client.bottom});
    })) << named(events(), "bounds").back().dump();

    // Wine keeps a menu in the process that made it: another process sees the bar's handle but
    // cannot read its items (the builder's own test reads them). Items get their ids in menu order.
    EXPECT_EQ(::GetSubMenu(bar, 0), nullptr);
    const UINT open_id = win32::Win32NativeMenu::kFirstId;
    const UINT wrap_id = open_id + 1;

    // A click on "Open", then F7 sent to the engine's window, which the loop turns into the check's
    // command before the window sees the key.
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(open_id, 0), 0);
    const HWND engine = child_of_class(container, L"QuillstoneDoubleEngineWindow");
    ASSERT_NE(engine, nullptr);
    ::PostMessageW(engine, WM_KEYDOWN, VK_F7, 1);
    ASSERT_TRUE(eventually([&] { return page_events(events(), "menu:activated").size() >= 2; }))
        << child->output();
    release(go[0]);

    ASSERT_TRUE(wait_for_event(log_, "awaiting " + go[1].string(), *child, kTimeout)) << child->output();
    ASSERT_TRUE(eventually([&] { return page_events(events(), "menu:activated").size() >= 3; }))
        << child->output();
    // The check again, from the bar: it turns back.
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(wrap_id, 0), 0);
    ASSERT_TRUE(eventually([&] { return page_events(events(), "menu:activated").size() >= 4; }))
        << child->output();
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
    ASSERT_TRUE(eventually([&] { return page_events(events(), "menu:activated").size() >= 5; }))
        << child->output();
    release(go[1]);
    ASSERT_TRUE(wait_for_event(log_, "page-done", *child, kTimeout)) << child->output();
    ASSERT_TRUE(eventually([&] { return call_replies(events()).count(page.last_id()) == 1; }));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child->wait(kTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();

    const auto log = events();
    const auto keys = named(log, "accelerator-key");
    ASSERT_EQ(keys.size(), 4u);
    for (const json& key : keys) EXPECT_EQ(key["handlers"], 1) << key.dump();
    EXPECT_EQ(keys[0]["handled"], true);
    EXPECT_EQ(keys[1]["handled"], false);
    EXPECT_EQ(keys[2]["handled"], false);
    EXPECT_EQ(keys[3]["handled"], false);

    const auto activated = page_events(log, "menu:activated");
    ASSERT_EQ(activated.size(), 5u);
    EXPECT_EQ(activated[0]["payload"], json({{"id", "open"}, {"rid", 1}}));
    EXPECT_EQ(activated[1]["payload"], json({{"id", "wrap"}, {"rid", 2}, {"checked", true}}));
    EXPECT_EQ(activated[2]["payload"], json({{"id", "open"}, {"rid", 1}}));
    EXPECT_EQ(activated[3]["payload"], json({{"id", "wrap"}, {"rid", 2}, {"checked", false}}));
    EXPECT_EQ(activated[4]["payload"], json({{"id", "open"}, {"rid", 1}}));
    for (const json& e : activated) EXPECT_EQ(e["handlers"], json({1}));
    // The web view's size and the window's inner size are the client area below the bar.
    const auto replies = call_replies(log);
    EXPECT_EQ(replies.at(7)["value"], size_json(client.right, client.bottom));
    EXPECT_EQ(replies.at(8)["value"], size_json(client.right, client.bottom));
    EXPECT_EQ(replies.at(page.last_id())["value"], false);
}

// The menu window of a popup menu the program shows; null until it is there.
HWND open_menu_of(const ChildProcess& child) { return child.window_of_class(L"#32768", true); }

// Chooses the `index`th item (0 the first) of the popup menu the program shows, with keys posted to
// the menu's window as the user's would arrive: the menu's loop in the program reads them.
bool choose_from_popup(const ChildProcess& child, int index) {
    HWND menu = nullptr;
    if (!eventually([&] { return (menu = open_menu_of(child)) != nullptr; })) return false;
    for (int i = 0; i <= index; ++i) ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
    ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
    // The menu's window goes with it; the page may open the next one at once.
    return eventually([&] { return ::IsWindow(menu) == FALSE || ::IsWindowVisible(menu) == FALSE; });
}

// A notification area of the test's own. Wine's shell32 hands each Shell_NotifyIconW call to the
// top-level window of class Shell_TrayWnd as WM_COPYDATA (dwData the NIM_ message, the data in
// Wine's own layout below, then the icon's bits) and returns its answer; with the null display
// driver Wine starts no such window, so the program's calls reach this one. It answers as a shell
// does: NIM_ADD for an icon it lacks, the other messages for an icon it has.
class FakeNotificationArea {
public:
    struct Call {
        DWORD message = 0;
        HWND owner = nullptr;
        UINT id = 0;
        UINT flags = 0;
        UINT callback = 0;
        std::wstring tip;
        DWORD state = 0;
        DWORD state_mask = 0;
        UINT version = 0;
        UINT width = 0;
        UINT height = 0;
        UINT bits_per_pixel = 0;
        BOOL answer = FALSE;
    };

    FakeNotificationArea() {
        std::unique_lock lock(mutex_);
        thread_ = std::thread([this] { run(); });
        ready_.wait(lock, [this] { return started_; });
    }
    ~FakeNotificationArea() {
        if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    FakeNotificationArea(const FakeNotificationArea&) = delete;
    FakeNotificationArea& operator=(const FakeNotificationArea&) = delete;

    [[nodiscard]] bool running() const { return window_ != nullptr; }
    [[nodiscard]] std::vector<Call> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    [[nodiscard]] bool has(HWND owner) const {
        const std::lock_guard lock(mutex_);
        return icons_.count({owner, win32::kTrayIconId}) != 0;
    }
    // As a shell that started again: it knows no icon.
    void forget_icons() {
        const std::lock_guard lock(mutex_);
        icons_.clear();
    }

private:
    // Wine's layout of the data (its "platform-independent format for NOTIFYICONDATA").
    struct Data {
        LONG owner;
        UINT id;
        UINT flags;
        UINT callback;
        WCHAR tip[128];
        DWORD state;
        DWORD state_mask;
        WCHAR info[256];
        UINT version;  // or the balloon's time-out
        WCHAR info_title[64];
        DWORD info_flags;
        GUID guid;
        UINT width;
        UINT height;
        UINT planes;
        UINT bits_per_pixel;
    };

    void run() {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &FakeNotificationArea::procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"Shell_TrayWnd";
        ::RegisterClassExW(&window_class);
        HWND window = ::CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
        if (window != nullptr) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            const std::lock_guard lock(mutex_);
            window_ = window;
            started_ = true;
        }
        ready_.notify_all();
        MSG message{};
        while (window != nullptr && ::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
        ::UnregisterClassW(L"Shell_TrayWnd", ::GetModuleHandleW(nullptr));
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<FakeNotificationArea*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_COPYDATA && self != nullptr) {
            return self->take(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
        }
        if (message == WM_DESTROY) ::PostQuitMessage(0);
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    BOOL take(const COPYDATASTRUCT& copied) {
        if (copied.cbData < sizeof(Data)) return FALSE;
        const auto& data = *static_cast<const Data*>(copied.lpData);
        Call call;
        call.message = static_cast<DWORD>(copied.dwData);
        call.owner = reinterpret_cast<HWND>(static_cast<LONG_PTR>(data.owner));
        call.id = data.id;
        call.flags = data.flags;
        call.callback = data.callback;
        call.tip.assign(data.tip, ::wcsnlen(data.tip, 128));
        call.state = data.state;
        call.state_mask = data.state_mask;
        call.version = data.version;
        call.width = data.width;
        call.height = data.height;
        call.bits_per_pixel = data.bits_per_pixel;
        const std::lock_guard lock(mutex_);
        const std::pair<HWND, UINT> icon{call.owner, call.id};
        const bool known = icons_.count(icon) != 0;
        switch (call.message) {
            case NIM_ADD:
                call.answer = !known;
                icons_.insert(icon);
                break;
            case NIM_DELETE:
                call.answer = known;
                icons_.erase(icon);
                break;
            case NIM_SETVERSION:
                call.answer = known && call.version <= NOTIFYICON_VERSION_4;
                break;
            default:
                call.answer = known;
                break;
        }
        calls_.push_back(call);
        return call.answer;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    std::thread thread_;
    HWND window_ = nullptr;
    std::vector<Call> calls_;
    std::set<std::pair<HWND, UINT>> icons_;
};

// A tray icon a page puts up: refused where the system has no notification area; otherwise added
// with its tooltip (cut to what fits), changed, added again for a new task bar and removed, with
// its clicks as "tray:click" and "tray:double-click" and its menu on a right click.
TEST_F(WithDouble, ATrayIconFromThePageReportsClicksAndOpensItsMenu) {
    const fs::path go[] = {test_folder() / "tray.go1", test_folder() / "tray.go2",
                           test_folder() / "tray.go3"};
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
    const int created = page.last_id();

    // Without a notification area the page hears why.
    {
        auto child = start("normal", page.steps());
        ASSERT_TRUE(wait_for_event(log_, "page-done", *child, kTimeout)) << child->output();
        ::PostMessageW(child->main_window(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(child->wait(kTimeout).has_value());
        const auto replies = call_replies(events());
        ASSERT_EQ(replies.count(created), 1u);
        EXPECT_EQ(replies.at(created)["value"],
                  "failed to create the tray icon: the system has no notification area (no task bar is "
                  "running)");
        fs::remove(log_);
    }

    page.await(go[0])
        .call("plugin:tray|set_tooltip", {{"rid", 4}, {"tooltip", "short"}})
        .call("plugin:tray|set_visible", {{"rid", 4}, {"visible", false}})
        .await(go[1])
        .call("plugin:tray|remove_by_id", {{"id", "status"}})
        .await(go[2]);
    FakeNotificationArea shell;
    ASSERT_TRUE(shell.running());
    auto child = start("normal", page.steps());
    ASSERT_TRUE(wait_for_event(log_, "awaiting " + go[0].string(), *child, kTimeout)) << child->output();
    const auto replies = call_replies(events());
    ASSERT_EQ(replies.count(created), 1u);
    ASSERT_EQ(replies.at(created)["ok"], true) << replies.at(created).dump();
    EXPECT_EQ(replies.at(created)["value"], json({{"rid", 4}, {"id", "status"}}));

    const HWND tray = child->window_of_class(win32::kTrayWindowClass, false);
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(::IsWindowVisible(tray));
    wchar_t title[32] = {};
    ::GetWindowTextW(tray, title, 32);
    EXPECT_EQ(std::wstring(title), L"status");
    EXPECT_TRUE(shell.has(tray));

    // The shell's callbacks under version 4: the event in the low word, the icon's id in the high
    // word, the position in wparam.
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
    ASSERT_TRUE(eventually([&] { return page_events(events()).size() >= 3; })) << child->output();
    callback(WM_CONTEXTMENU, 50, 60);
    ASSERT_TRUE(choose_from_popup(*child, 1)) << "no menu opened";
    ASSERT_TRUE(eventually([&] { return page_events(events(), "menu:activated").size() == 1; }));

    // A task bar that starts again knows no icons until the program adds its own again.
    shell.forget_icons();
    ::PostMessageW(tray, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_TRUE(eventually([&] { return shell.has(tray); }));
    release(go[0]);
    ASSERT_TRUE(wait_for_event(log_, "awaiting " + go[1].string(), *child, kTimeout)) << child->output();
    EXPECT_TRUE(shell.has(tray));
    release(go[1]);
    ASSERT_TRUE(wait_for_event(log_, "awaiting " + go[2].string(), *child, kTimeout)) << child->output();
    EXPECT_FALSE(::IsWindow(tray));
    EXPECT_FALSE(shell.has(tray));
    release(go[2]);
    ASSERT_TRUE(wait_for_event(log_, "page-done", *child, kTimeout)) << child->output();
    ::PostMessageW(child->main_window(), WM_CLOSE, 0, 0);
    const auto code = child->wait(kTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();

    // What the shell was told, in order.
    const auto calls = shell.calls();
    ASSERT_GE(calls.size(), 6u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.owner, tray);
        EXPECT_EQ(call.id, win32::kTrayIconId);
    }
    const auto& added = calls[0];
    EXPECT_EQ(added.message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(added.answer, TRUE);
    EXPECT_EQ(added.flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_STATE));
    EXPECT_EQ(added.callback, win32::kTrayCallbackMessage);
    EXPECT_EQ(added.tip, std::wstring(126, L'x'));  // 127 units would split the pair
    EXPECT_EQ(added.state, 0u);
    EXPECT_EQ(added.state_mask, static_cast<DWORD>(NIS_HIDDEN));
    EXPECT_GT(added.width, 0u);
    EXPECT_EQ(added.width, added.height);
    EXPECT_EQ(added.bits_per_pixel, 32u);
    EXPECT_EQ(calls[1].message, static_cast<DWORD>(NIM_SETVERSION));
    EXPECT_EQ(calls[1].version, static_cast<UINT>(NOTIFYICON_VERSION_4));
    EXPECT_EQ(calls[1].answer, TRUE);
    // Added again for the new task bar, with its version.
    const auto again = std::find_if(calls.begin() + 2, calls.end(),
                                    [](const auto& call) { return call.message == NIM_ADD; });
    ASSERT_NE(again, calls.end());
    EXPECT_EQ(again->answer, TRUE);
    ASSERT_NE(again + 1, calls.end());
    EXPECT_EQ((again + 1)->message, static_cast<DWORD>(NIM_SETVERSION));
    // The last change: the short tooltip, hidden; then the icon went.
    const auto& last_change = calls[calls.size() - 2];
    EXPECT_EQ(last_change.message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(last_change.answer, TRUE);
    EXPECT_EQ(last_change.tip, L"short");
    EXPECT_EQ(last_change.state, static_cast<DWORD>(NIS_HIDDEN));
    EXPECT_EQ(calls.back().message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(calls.back().answer, TRUE);

    const auto log = events();
    for (const auto& [id, reply] : call_replies(log)) EXPECT_EQ(reply["ok"], true) << reply.dump();
    const auto delivered = page_events(log);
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
    ASSERT_TRUE(wait_for_event(log_, "web-message", *child, kTimeout)) << child->output();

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
    ASSERT_TRUE(wait_for_event(log_, "page-done", *child, kTimeout)) << child->output();
    // The empty menu opened nothing and every popup call was answered.
    ASSERT_TRUE(eventually([&] { return call_replies(events()).count(page.last_id()) == 1; }));
    EXPECT_EQ(open_menu_of(*child), nullptr);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child->wait(kTimeout);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u) << child->output();

    const auto log = events();
    for (const auto& [id, reply] : call_replies(log)) EXPECT_EQ(reply["ok"], true) << reply.dump();
    const auto activated = page_events(log, "menu:activated");
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0]["payload"], json({{"id", "last"}, {"rid", 4}}));
    std::vector<std::string> scripts;
    for (const json& e : named(log, "execute-script")) {
        if (e["source"] != "0") scripts.push_back(e["source"]);
    }
    EXPECT_EQ(scripts, std::vector<std::string>{"document.execCommand('copy')"});
}

}  // namespace
}  // namespace qs::wintest
