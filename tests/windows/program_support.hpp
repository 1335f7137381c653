// What the tests of the cross-built program share: the program's copies, the double's log read as
// events, the pages the double plays, and the fixtures that run the program with the double.
//
// Beside the test program sit three copies of quillstone.exe:
//   no-loader/    without any WebView2Loader.dll
//   real-loader/  with the SDK's loader (Wine has no WebView2 runtime for it to find)
//   with-double/  with the test double as WebView2Loader.dll
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"

namespace qs::wintest {

namespace fs = std::filesystem;
using nlohmann::json;

inline constexpr auto kTimeout = std::chrono::seconds(60);
inline constexpr char kTitle[] =
    "Velk AI\xE5\x8A\xA9\xE6\x89\x8B\xE7\xBD\x91\xE9\xA1\xB5\xE7\x89\x88";  // UTF-8
inline constexpr char kStartQuery[] =
    "/?data_source=tracer&data_industry=ocpc_ps_convert&utm_campaign=TR_ZoMlbqgl&utm_content=&utm_medium=360"
    "&utm_source=360_pc_search&utm_term=";

fs::path program_in(const char* folder);
std::wstring wide(const std::string& text);
int physical(double logical, int dpi);
json position_json(LONG x, LONG y);
json size_json(LONG width, LONG height);

// Waits with the tier's time-out for `done`; see wait_until.
inline bool eventually(const std::function<bool()>& done, const ChildProcess* alive = nullptr) {
    return wait_until(done, kTimeout, alive);
}

// The events called `name`. Every message the program posted to the page must have reached the
// document it names; the name itself is left out of what is returned.
std::vector<json> named(const std::vector<json>& events, const std::string& name);
// Position of the first (or last) event with this name; -1 when there is none.
long position(const std::vector<json>& events, const std::string& name, bool last = false);
// The events the page's listeners were handed, in order (all of them, or those called `name`).
std::vector<json> page_events(const std::vector<json>& log, const std::string& name = "");
// The replies to the page's calls, by call id.
std::map<int, json> call_replies(const std::vector<json>& log);

// A page call as the bridge's script posts it: the key, the call id, a line feed and the call as
// JSON. "{key}" stands for this run's key, which the double reads from the bridge's start-up script.
std::string page_call(const std::string& key, int id, const json& call);

// What the page does once loaded, step by step, as the double plays it: calls with this run's key;
// one whose key differs in its last character; one from a document of another site; one whose JSON
// holds half of a surrogate pair, which no JSON reader may take; a call in the form that had the key
// inside the JSON; and a message that is no string at all. Then its resource requests: one for a
// file the program does not have on its own origin, one for the same host on another port.
json standard_page();

// A page that makes its calls in order, with ids from 1; "await" entries wait for their file.
class ScriptedPage {
public:
    ScriptedPage& call(const std::string& command, const json& args);
    ScriptedPage& step(json step);
    ScriptedPage& await(const fs::path& file);
    [[nodiscard]] int last_id() const { return id_; }
    [[nodiscard]] const json& steps() const { return steps_; }

private:
    json steps_ = json::array();
    int id_ = 0;
};

// Lets a page waiting on `file` go on.
void release(const fs::path& file);

HWND child_of_class(HWND parent, const wchar_t* class_name);
// The menu window of a popup menu the program shows; null until it is there.
HWND open_menu_of(const ChildProcess& child);
// Chooses the `index`th item (0 the first) of the popup menu the program shows, with keys posted to
// the menu's window as the user's would arrive: the menu's loop in the program reads them.
bool choose_from_popup(const ChildProcess& child, int index);

// The program with the double, whose log and page files carry `name`.
class DoubleSession {
public:
    explicit DoubleSession(const std::string& name);

    // Starts the program with the double running the runtime as `mode` says and playing `page`.
    std::unique_ptr<ChildProcess> start(const std::string& mode, const json& page = standard_page()) const;
    [[nodiscard]] std::vector<json> events() const { return read_events(log_); }
    // Waits until the double logged `event` (none when the program ended or time ran out first).
    std::optional<json> wait_for(const std::string& event, const ChildProcess& child) const;
    // Forgets what the double logged so far.
    void clear() const;

private:
    fs::path log_;
    fs::path page_;
};

// What one run of a page to its end left behind.
struct FinishedRun {
    std::optional<DWORD> code;  // none: the program did not end
    std::string output;
    std::vector<json> log;
};

// Runs the program playing `page` until the double has played it, closes the window as the user
// would, and waits for the program to end.
FinishedRun run_page(const DoubleSession& session, const std::string& mode, const json& page);

// Closes the program's window as the user would and checks that it then exits with 0.
void close_and_expect_exit_0(ChildProcess& child);

// Each test with a double of its own, its files named after the test.
class WithDouble : public ::testing::Test {
protected:
    void SetUp() override;

    std::unique_ptr<ChildProcess> start(const std::string& mode, const json& page = standard_page()) {
        auto child = session_->start(mode, page);
        EXPECT_TRUE(child->started());
        return child;
    }
    std::optional<json> wait_for(const std::string& event, const ChildProcess& child) const {
        return session_->wait_for(event, child);
    }
    [[nodiscard]] std::vector<json> events() const { return session_->events(); }

    // Runs `page` to its end (see run_page) and checks that the program exited with 0; `output`
    // receives what it wrote.
    void run_to_exit(const std::string& mode, const json& page, std::string* output);

    std::optional<DoubleSession> session_;
};

// A suite whose tests each read what one run of the program showed. `Suite::play(Seen&)` plays the
// run once, before the suite's first test; `Seen::finished` tells that it went to its end.
template <typename Suite, typename Seen>
class PlayedOnce : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        seen_ = std::make_unique<Seen>();
        Suite::play(*seen_);
    }
    static void TearDownTestSuite() { seen_.reset(); }
    void SetUp() override { ASSERT_TRUE(seen_->finished) << "the run did not go to its end"; }

    static inline std::unique_ptr<Seen> seen_;
};

}  // namespace qs::wintest
