// The cross-built program, run under Wine: its exit codes, how it sets up the window and the web
// view, and how its bridge answers the page, told by the log of the WebView2 test double.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_support.hpp"
#include "support/utf16.hpp"

namespace qs::wintest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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

// A copy of the executable made without the loader beside it: the message names the file and the
// folder it belongs in, in both languages, after what the system said.
TEST(ProgramWithoutEngine, AMissingLoaderIsNamedWithWhereItBelongs) {
    const fs::path program = program_in("no-loader");
    ChildProcess child(program, {});
    ASSERT_TRUE(child.started());
    const auto code = child.wait(kTimeout);
    ASSERT_TRUE(code.has_value()) << "still running";
    EXPECT_EQ(*code, 101u);
    const std::string output = child.output();
    const std::string folder = program.parent_path().string();
    const auto said = output.find("could not be loaded: ");
    const auto advice = output.find("\n\n本程序的文件夹 " + folder + " 中缺少 WebView2Loader.dll。");
    ASSERT_NE(said, std::string::npos) << output;
    ASSERT_NE(advice, std::string::npos) << output;
    EXPECT_LT(said, advice);
    EXPECT_THAT(output, HasSubstr("WebView2Loader.dll is missing from the program's folder " + folder +
                                  ". It comes with the program and belongs in the same folder as "
                                  "quillstone.exe: install the program again, or copy WebView2Loader.dll "
                                  "from the installation folder along with it."));
}

// One run of the standard page to its end, which the window's close ended; the tests read what it
// left behind.
class StandardRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        run_ = new FinishedRun(run_page(DoubleSession("StandardRun"), "normal", standard_page()));
    }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(run_->code.has_value()) << "still running after the window was closed";
        ASSERT_EQ(*run_->code, 0u) << run_->output;
    }
    static const std::vector<json>& log() { return run_->log; }
    static const std::string& output() { return run_->output; }

    static inline FinishedRun* run_ = nullptr;
};

std::vector<std::string> handler_names(const std::vector<json>& events) {
    std::vector<std::string> names;
    for (const auto& h : events) names.push_back(h["name"]);
    std::sort(names.begin(), names.end());
    return names;
}

// Closing the window ends the program normally: the controller is closed and every handler that
// was added is removed again.
TEST_F(StandardRun, ClosingTheWindowClosesTheControllerAndRemovesEveryHandler) {
    EXPECT_THAT(output(), Not(HasSubstr("stopped fatally")));
    EXPECT_EQ(named(log(), "controller-close").size(), 1u);
    for (const auto& r : named(log(), "remove-handler")) EXPECT_EQ(r["found"], true) << r.dump();
    EXPECT_EQ(handler_names(named(log(), "remove-handler")), handler_names(named(log(), "add-handler")));
}

// The environment: no browser folder, the profile folder (made on the way), the engine's command
// line exactly, the user's language, no extensions, on a single-threaded apartment.
TEST_F(StandardRun, TheEnvironmentIsTheUsersWithTheProgramsProfileAndArguments) {
    const auto environments = named(log(), "create-environment");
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
}

// The controller, through its options: not private, no profile name; in a child container that
// fills the 800 x 600 client area of the visible, titled window; shown and given the focus.
TEST_F(StandardRun, TheControllerFillsTheClientAreaOfTheVisibleTitledWindow) {
    const auto controllers = named(log(), "create-controller");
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
    ASSERT_FALSE(named(log(), "bounds").empty());
    EXPECT_EQ(named(log(), "bounds").back()["rect"], client);
    EXPECT_FALSE(named(log(), "visible").empty());
    EXPECT_FALSE(named(log(), "move-focus").empty());
}

TEST_F(StandardRun, TheSettingsAreMadeInTheirOrder) {
    std::vector<std::pair<std::string, bool>> settings;
    for (const auto& s : named(log(), "setting")) settings.emplace_back(s["name"], s["value"]);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"IsStatusBarEnabled", false},
        {"AreDefaultContextMenusEnabled", true},
        {"IsZoomControlEnabled", false},
        {"AreDevToolsEnabled", false},
        {"IsPinchZoomEnabled", false},
        {"IsSwipeNavigationEnabled", false},
        {"IsNonClientRegionSupportEnabled", true},
    };
    EXPECT_EQ(settings, expected);
}

// The three page scripts, then the backend's own script that reports the page's verdict on Alt,
// are registered (and confirmed) after the settings, and they and the one filter of the local asset
// origin (every path, every kind of resource) are in place before the navigation to the start
// address, which is asked about and allowed. The bridge's script holds the backend's transport to
// `chrome.webview` in its slot.
TEST_F(StandardRun, ScriptsAndTheAssetFilterAreInPlaceBeforeTheStartPageLoads) {
    const auto scripts = named(log(), "add-script");
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_THAT(scripts[0]["source"].get<std::string>(), HasSubstr("QuillstoneBridge"));
    EXPECT_THAT(scripts[0]["source"].get<std::string>(), HasSubstr("namesDocument: true"));
    EXPECT_THAT(scripts[0]["source"].get<std::string>(), HasSubstr("window.chrome.webview"));
    EXPECT_THAT(scripts[0]["source"].get<std::string>(), Not(HasSubstr("@page-transport@")));
    EXPECT_THAT(scripts[1]["source"].get<std::string>(), HasSubstr("brownfield"));
    EXPECT_THAT(scripts[2]["source"].get<std::string>(), HasSubstr("plugin:shell|open"));
    EXPECT_THAT(scripts[3]["source"].get<std::string>(), HasSubstr("altVerdict"));
    EXPECT_EQ(named(log(), "script-added").size(), 4u);

    const long navigate = position(log(), "navigate");
    ASSERT_GE(navigate, 0);
    EXPECT_LT(position(log(), "setting", true), position(log(), "add-script"));
    EXPECT_LT(position(log(), "script-added", true), navigate);
    const std::string uri = named(log(), "navigate").front()["uri"];
    EXPECT_TRUE(uri.starts_with("https://")) << uri;
    EXPECT_TRUE(uri.ends_with(kStartQuery)) << uri;

    const auto filters = named(log(), "add-resource-filter");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters.front()["uri"], "http://quillstone.localhost/*");
    EXPECT_EQ(filters.front()["context"], 0);  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
    EXPECT_LT(position(log(), "add-resource-filter"), navigate);

    const auto navigations = named(log(), "navigation-starting");
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations.front()["cancelled"], false);
    EXPECT_EQ(navigations.front()["handlers"], 1);
}

// Exactly these handlers: none for new windows, title changes or downloads; the controller's for
// keys the menu bar's accelerators may take.
TEST_F(StandardRun, OnlyTheHandlersTheProgramNeedsAreAdded) {
    EXPECT_EQ(handler_names(named(log(), "add-handler")),
              (std::vector<std::string>{"AcceleratorKeyPressed", "ContentLoading", "NavigationCompleted",
                                        "NavigationStarting", "ProcessFailed", "WebMessageReceived",
                                        "WebResourceRequested", "WindowCloseRequested"}));
}

// The page's calls reached the bridge: the greeting came back as JSON; the call with the wrong key,
// the call with the key inside its JSON and the message that is no string got no reply, and the
// bridge said so on standard error; the call from another site was refused by the policy, so the
// origin was the message's source; the call whose JSON cannot be read was answered with the
// reason, under its id.
TEST_F(StandardRun, PageCallsAreAnsweredOnlyWithTheRightKeyAndWithinThePolicy) {
    ASSERT_FALSE(named(log(), "page-done").empty());
    EXPECT_EQ(named(log(), "page-done").front()["key-found"], true);
    EXPECT_EQ(named(log(), "page-done").front()["steps"], standard_page().size());
    EXPECT_TRUE(named(log(), "unknown-page-step").empty());
    EXPECT_TRUE(named(log(), "not-implemented").empty());

    const auto replies = named(log(), "reply");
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
    EXPECT_TRUE(named(log(), "reply-as-string").empty());
    EXPECT_THAT(output(), HasSubstr("without the right invocation key"));
}

// The request for a file the program lacks came back as its own 404; the same host on another port
// matched no filter, so no handler heard of it.
TEST_F(StandardRun, AMissingLocalFileGetsTheProgramsOwn404AndAnotherPortIsLeftAlone) {
    const auto requests = named(log(), "resource-request");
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
    EXPECT_THAT(output(), Not(HasSubstr("local asset")));
}

TEST_F(WithDouble, AQuitMessageEndsTheProgramWith0) {
    auto child = start("normal");
    ASSERT_TRUE(wait_for("page-done", *child));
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
    const auto after = wait_for("after-close-request", *child);
    ASSERT_TRUE(after) << child->output();
    EXPECT_EQ((*after)["handlers"], 1);
    EXPECT_EQ((*after)["containerAlive"], false);
    EXPECT_EQ((*after)["windowAlive"], true);
    EXPECT_EQ(named(events(), "controller-close").size(), 1u);
    EXPECT_TRUE(child->running());

    close_and_expect_exit_0(*child);
    EXPECT_EQ(named(events(), "controller-close").size(), 1u);
}

TEST_F(WithDouble, EngineFailuresStopWith101) {
    for (const char* mode : {"fail-environment", "fail-controller"}) {
        SCOPED_TRACE(mode);
        session_->clear();
        auto child = start(mode);
        const auto code = child->wait(kTimeout);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 101u);
        EXPECT_THAT(child->output(), HasSubstr("Failed to setup app: failed to create webview: "));
        EXPECT_TRUE(named(events(), "navigate").empty());
    }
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
        session_->clear();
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
    std::vector<int> answered;
    for (const auto& [id, reply] : call_replies(log)) answered.push_back(id);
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

}  // namespace
}  // namespace qs::wintest
