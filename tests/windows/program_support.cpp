/*
 * Drives the program under test as a child process and turns the test double's log into values
 * that tests can compare. A session owns two files, the log and the page script, and hands their
 * paths and the mode to the child through environment variables. A page is a JSON array of steps,
 * written before the child starts. Once the page has been played, the window is closed and the
 * exit is awaited before output and log are collected. The lookup helpers then pick events out of
 * that log by name.
 */
#include "program_support.hpp"

#include <cmath>
#include <fstream>
#include <utility>

namespace qs::wintest {

fs::path program_in(const char* folder) { return test_folder() / folder / "quillstone.exe"; }

// Widens byte by byte without decoding, so it is right for ASCII text only, such as the mode
// names.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// 96 dpi is a scale of one: 800 at 120 dpi gives 1000. Halves round away from zero.
int physical(double logical, int dpi) { return static_cast<int>(std::lround(logical * dpi / 96.0)); }

json position_json(LONG x, LONG y) { return {{"x", x}, {"y", y}}; }

json size_json(LONG width, LONG height) { return {{"width", width}, {"height", height}}; }

std::vector<json> named(const std::vector<json>& events, const std::string& name) {
    std::vector<json> found;
    for (const auto& e : events) {
        if (e.value("event", "") != name) continue;
        if (name != "reply") {
            found.push_back(e);
            continue;
        }
        // The two defaults differ, so a reply lacking both fields fails here instead of comparing
        // equal.
        EXPECT_EQ(e.value("for", -2), e.value("document", -3)) << "a message reached another document: " << e;
        // A call's reply may bring the page's events with it, in one array, as the page takes them.
        const json& posted = e["json"];
        // A single message is wrapped in an array, so both forms take one path. One logged reply
        // holding three messages yields three results, each a copy of the event with its own
        // "json".
        for (const json& message : posted.is_array() ? posted : json::array({posted})) {
            found.push_back(e);
            found.back()["json"] = message;
            // Without "doc", tests can compare a whole message with a literal.
            if (message.is_object()) found.back()["json"].erase("doc");
        }
    }
    return found;
}

// Gives -1 when no event matches, which is below every real index; an order check on its own can't
// tell absent from early.
long position(const std::vector<json>& events, const std::string& name, bool last) {
    long at = -1;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].value("event", "") != name) continue;
        at = static_cast<long>(i);
        if (!last) break;
    }
    return at;
}

// An empty name takes the events of every name.
std::vector<json> page_events(const std::vector<json>& log, const std::string& name) {
    std::vector<json> found;
    for (const json& reply : named(log, "reply")) {
        const json& message = reply["json"];
        if (message.value("kind", "") == "event" && (name.empty() || message["event"] == name))
            found.push_back(message);
    }
    return found;
}

// Messages without an integer id, such as page events, are skipped. A second reply with the same
// id replaces the first.
std::map<int, json> call_replies(const std::vector<json>& log) {
    std::map<int, json> replies;
    for (const json& reply : named(log, "reply")) {
        if (reply["json"].contains("id") && reply["json"]["id"].is_number_integer())
            replies[reply["json"]["id"].get<int>()] = reply["json"];
    }
    return replies;
}

// The key and id share the first line, with nothing between them: "{key}" and 4 begin the message
// with "{key}4".
std::string page_call(const std::string& key, int id, const json& call) {
    return key + std::to_string(id) + "\n" + call.dump();
}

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

// Only this method advances the id; a post added through step() must bring its own, distinct from
// these.
ScriptedPage& ScriptedPage::call(const std::string& command, const json& args) {
    steps_.push_back({{"post", page_call("{key}", ++id_, {{"cmd", command}, {"args", args}})}});
    return *this;
}

ScriptedPage& ScriptedPage::step(json step) {
    steps_.push_back(std::move(step));
    return *this;
}

// The file is removed while the page is being built, so a leftover can't let the page run on at
// once. Call release() only after this.
ScriptedPage& ScriptedPage::await(const fs::path& file) {
    fs::remove(file);
    return step({{"await-file", file.string()}});
}

void release(const fs::path& file) { std::ofstream(file) << "go"; }

HWND child_of_class(HWND parent, const wchar_t* class_name) {
    return ::FindWindowExW(parent, nullptr, class_name, nullptr);
}

HWND open_menu_of(const ChildProcess& child) { return child.window_of_class(L"#32768", true); }

// The index counts from zero and nothing is highlighted at first, so index 2 takes three Down keys
// before Return.
bool choose_from_popup(const ChildProcess& child, int index) {
    HWND menu = nullptr;
    if (!eventually([&] { return (menu = open_menu_of(child)) != nullptr; })) return false;
    for (int i = 0; i <= index; ++i) ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
    ::PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
    // The menu's window goes with it; the page may open the next one at once.
    return eventually([&] { return ::IsWindow(menu) == FALSE || ::IsWindowVisible(menu) == FALSE; });
}

DoubleSession::DoubleSession(const std::string& name)
    : log_(test_folder() / ("double-" + name + ".log")),
      page_(test_folder() / ("double-" + name + ".page.json")) {
    clear();
}

// The stream is a temporary, closed at the end of its statement, so the page is complete before
// the child starts. The log is not emptied here: a test with several runs calls clear() between
// them.
std::unique_ptr<ChildProcess> DoubleSession::start(const std::string& mode, const json& page) const {
    std::ofstream(page_, std::ios::binary | std::ios::trunc) << page.dump();
    return std::make_unique<ChildProcess>(
        program_in("with-double"),
        std::map<std::wstring, std::wstring>{{L"QS_WEBVIEW2_DOUBLE_LOG", log_.wstring()},
                                             {L"QS_WEBVIEW2_DOUBLE_PAGE", page_.wstring()},
                                             {L"QS_WEBVIEW2_DOUBLE_MODE", wide(mode)}});
}

std::optional<json> DoubleSession::wait_for(const std::string& event, const ChildProcess& child) const {
    return wait_for_event(log_, event, child, kTimeout);
}

void DoubleSession::clear() const { fs::remove(log_); }

// Checks here are non-fatal, so a failed run still hands back its output and log for diagnosis.
FinishedRun run_page(const DoubleSession& session, const std::string& mode, const json& page) {
    FinishedRun run;
    auto child = session.start(mode, page);
    EXPECT_TRUE(child->started());
    EXPECT_TRUE(session.wait_for("page-done", *child).has_value()) << "the page was not played";
    if (const HWND window = child->main_window()) ::PostMessageW(window, WM_CLOSE, 0, 0);
    // Waiting comes first, so that the log includes what closing the window caused.
    run.code = child->wait(kTimeout);
    run.output = child->output();
    run.log = session.events();
    return run;
}

void close_and_expect_exit_0(ChildProcess& child) {
    const HWND window = child.main_window();
    ASSERT_NE(window, nullptr) << "no window to close";
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    const auto code = child.wait(kTimeout);
    ASSERT_TRUE(code.has_value()) << "still running after the window was closed";
    EXPECT_EQ(*code, 0u) << child.output();
}

void WithDouble::SetUp() {
    // The suite's name is left out, so tests sharing a name would share their files.
    session_.emplace(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// A fatal failure leaves only this function; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
// well.
void WithDouble::run_to_exit(const std::string& mode, const json& page, std::string* output) {
    const FinishedRun run = run_page(*session_, mode, page);
    *output = run.output;
    ASSERT_TRUE(run.code.has_value()) << "still running after the window was closed";
    EXPECT_EQ(*run.code, 0u) << run.output;
}

}  // namespace qs::wintest
