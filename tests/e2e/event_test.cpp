// Events from native code to page listeners, end to end: real window changes made through the X
// server reach the page's listeners, and the page's own emits come back to it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_fixture.hpp"

namespace qs::e2e {
namespace {

using nlohmann::json;

// record(value) reports under "ev" with a synchronous request: when the handler returns, the test
// server has it, even if the window closes right after.
constexpr const char* kRecordOnlyScript = R"(<script>
function record(value) {
  const request = new XMLHttpRequest();
  request.open('GET', '/report?name=ev&value=' + encodeURIComponent(JSON.stringify(value)), false);
  request.send();
}
</script>)";
// `report` sends single results under a name of the test's choice, while `record` sends events
// under `ev`, the name that `events_until` waits for.
const std::string kRecordScript = std::string(kReportScript) + kRecordOnlyScript;

// Adds a reader for the event stream that test pages send with `record`. Each call to
// `events_until` goes on from where the last one stopped, so an event it has returned must be
// looked up in that result and not awaited again.
class EventTest : public ProgramTest {
protected:
    // The events recorded so far, up to the one `until` accepts (or all that came within `timeout`).
    std::vector<json> events_until(const std::function<bool(const json&)>& until,
                                   std::chrono::milliseconds timeout = 15s) {
        std::vector<json> seen;
        // One deadline covers the whole call, however many events arrive. With 15 s allowed and 10
        // s used up by unwanted events, the next wait gets the remaining 5 s.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            auto request = server_.wait_for("/report?name=ev&", left);
            if (!request) break;
            seen.push_back(json::parse(query_value(request->target, "value").value_or("null")));
            // The accepted event is the last element, which lets callers read it with `back()`.
            if (until(seen.back())) return seen;
        }
        // A time-out marks the test as failed but still returns what came, possibly nothing, so
        // callers check the size or the iterator before using the elements.
        ADD_FAILURE() << "the awaited event did not come; seen: " << json(seen).dump();
        return seen;
    }
    // The name is captured by copy, so the predicate can outlive the argument. An event object
    // without an `event` field counts as an empty name and does not throw.
    static std::function<bool(const json&)> named(std::string name) {
        return [name](const json& e) { return e.value("event", "") == name; };
    }
};

// The page reports `ready` only after the listen calls for its six event names have been answered.
// The test changes the window after that, so no change can come before its listener.
TEST_F(EventTest, WindowChangesReachThePageAndCloseWaitsForTheLastEvents) {
    server_.page("/", kRecordScript + R"(<body><script>
const names = ['window:resized', 'window:moved', 'window:focus', 'window:blur',
               'window:close-requested', 'window:destroyed'];
Promise.all(names.map(name => window.QuillstoneBridge.listen(name, record)))
  .then(() => report('ready', 'yes'), error => report('ready', error));
</script></body>)");
    auto program = start();
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    ASSERT_EQ(wait_report("ready"), "yes");

    x_.move_resize(window->id, 40, 30, 640, 480);
    // Resized events with another size, such as one from the window's first layout, are passed
    // over until 640 by 480 arrives.
    auto seen = events_until([](const json& e) {
        return e["event"] == "window:resized" && e["payload"] == json({{"width", 640}, {"height", 480}});
    });
    // One request both moves and sizes the window, and the two events may come in either order. A
    // move that came first is already in `seen`, and waiting for it again would run into the
    // time-out.
    if (std::none_of(seen.begin(), seen.end(), named("window:moved"))) {
        seen = events_until(named("window:moved"));
    }
    const auto moved = std::find_if(seen.begin(), seen.end(), named("window:moved"));
    ASSERT_NE(moved, seen.end());
    EXPECT_EQ((*moved)["payload"], json({{"x", 40}, {"y", 30}}));

    x_.focus(window->id);
    events_until(named("window:focus"));
    // A blur needs a window that had the focus, hence the focus step before this one. The focus
    // then goes to a window of the test's own client.
    x_.focus(x_.make_window());
    events_until(named("window:blur"));

    // Closing: the page hears the request, then the destruction, and only then does the window go.
    x_.request_close(window->id);
    // Events still under way from the earlier steps may lead this list. That is why only its last
    // two entries are compared: blur, close-requested, destroyed would pass as well.
    const auto closing = events_until(named("window:destroyed"));
    std::vector<std::string> order;
    for (const auto& e : closing) order.push_back(e["event"]);
    const std::vector<std::string> expected{"window:close-requested", "window:destroyed"};
    // Guards `order.end() - 2` below, which needs at least two elements.
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()), expected);
    EXPECT_EQ(closing.back()["payload"], nullptr);
    // A time-out or a death by signal gives nullopt, which does not equal 0, so this one check
    // covers those cases as well as a wrong exit code.
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

// Three listeners hear `chat:ping`: one for any target, one for a single event, and one bound to
// the window `main`. Between the steps the page makes a `greet` call, whose answer marks the point
// by which the events of the emit before it have been delivered.
TEST_F(EventTest, EmitOnceUnlistenAndTargetsRoundTripThroughTheNativeSide) {
    server_.page("/", kRecordScript + R"(<body><script>
const bridge = window.QuillstoneBridge;
const got = [];
// A call after an emit: the events the emit sent this page reach it before the answer.
const settled = () => bridge.invoke('greet', {name: 'after'});
(async () => {
  const stop = await bridge.listen('chat:ping', e => got.push('all:' + JSON.stringify(e.payload)));
  await bridge.once('chat:ping', e => got.push('once:' + e.payload.n));
  await bridge.listen('chat:ping', e => got.push('main:' + e.payload.n),
                      {target: {kind: 'window', label: 'main'}});
  await bridge.emit('chat:ping', {n: 1});
  await settled();
  await bridge.emitTo({kind: 'window', label: 'other'}, 'chat:ping', {n: 2});
  await settled();
  await stop();
  await bridge.emitTo({kind: 'window', label: 'main'}, 'chat:ping', {n: 3});
  await settled();
  let refusal = '';
  await bridge.listen('bad name', () => {}).catch(e => { refusal = e; });
  report('got', JSON.stringify({got, refusal}));
})().catch(e => report('got', 'failed: ' + e));
</script></body>)");
    auto program = start();
    const std::string text = wait_report("got");
    // The page's catch handler reports plain text beginning with `failed:`, which is not JSON, so
    // a script error stops the test here with its message shown.
    ASSERT_TRUE(json::accept(text)) << text;
    const json result = json::parse(text);
    // Event 1 reaches each of the three listeners in the order they were added. Event 2 is aimed
    // at `other`, so only the untargeted listener hears it, the `once` listener being used up.
    // That listener is then stopped, which leaves event 3 to the one for `main`.
    EXPECT_EQ(result["got"], json({"all:{\"n\":1}", "once:1", "main:1", "all:{\"n\":2}", "main:3"}));
    EXPECT_EQ(result["refusal"],
              "invalid args `event` for command `listen`: invalid event name \"bad name\": only letters, "
              "digits, '-', '/', ':' and '_' are allowed");
}

// A page that reloads starts with no listeners: the new page's handler 1 is called once per event,
// not also for the old page's handler 1, which a kept listener would name again.
TEST_F(EventTest, AReloadDropsThePagesListeners) {
    // Session storage outlives a reload, so the flag tells the two loads apart: the first
    // registers a listener and reloads, the second registers its own and emits. The reload happens
    // only after the first listen was answered, so there is a listener to drop.
    server_.page("/", kRecordScript + R"(<body><script>
const bridge = window.QuillstoneBridge;
let calls = 0;
bridge.listen('tick', () => { calls += 1; }).then(async () => {
  if (!sessionStorage.getItem('reloaded')) {
    sessionStorage.setItem('reloaded', '1');
    location.reload();
    return;
  }
  await bridge.emit('tick');
  // The event reaches the page before the answer to a call made after it.
  await bridge.invoke('greet', {name: 'after'});
  report('calls', calls);
});
</script></body>)");
    auto program = start();
    // The counter starts at 0 in the new page. A listener kept from the old page would call
    // handler 1 a second time and make this 2.
    EXPECT_EQ(wait_report("calls"), "1");
}

// Reads the resident size from the process's status file in `/proc`. In a line such as `VmRSS:
// 51200 kB` the number starts after the six characters of the label; `stol` skips the blanks
// before it and stops at the unit, giving 51200. Returns -1 if the file can't be read or has no
// such line.
long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Events per second through the native side, and the UI process's memory around many listen and
// unlisten pairs. A short pass here; QS_EVENT_BENCH=1 (scripts/bench_events.sh) runs the full counts.
TEST_F(EventTest, ManyRoundTripsAllArriveAndListenersDoNotPileUp) {
    // The variable only has to exist; its value is not looked at, so setting it to 0 also selects
    // the full counts.
    const bool full = std::getenv("QS_EVENT_BENCH") != nullptr;
    const int emits = full ? 10'000 : 1'000;
    const int pairs = full ? 100'000 : 2'000;
    server_.page("/", kRecordScript + R"(<body><script>
const bridge = window.QuillstoneBridge;
const params = new URLSearchParams(location.search);
// Waits until the test serves `path`.
async function until(path) {
  for (;;) {
    const response = await fetch(path);
    if (response.ok) return;
    await new Promise(resolve => setTimeout(resolve, 50));
  }
}
(async () => {
  const emits = Number(params.get('emits'));
  let got = 0;
  let done;
  const all = new Promise(resolve => { done = resolve; });
  const stop = await bridge.listen('bench', () => { if (++got === emits) done(); });
  const started = performance.now();
  for (let i = 0; i < emits; i++) bridge.emit('bench', i);
  await all;
  const ms = performance.now() - started;
  await stop();
  report('emits', JSON.stringify({got, ms}));
  await until('/churn');
  const pairs = Number(params.get('pairs'));
  for (let i = 0; i < pairs; i++) {
    const unlisten = await bridge.listen('churn', () => {});
    await unlisten();
  }
  report('churned', pairs);
})().catch(e => report('emits', 'failed: ' + e));
</script></body>)");
    // The counts travel in the page's query string, where its script reads them. This `--frontend`
    // comes after the fixture's default one and has to take its place.
    auto program = start({"--frontend", server_.origin() + "/?emits=" + std::to_string(emits) +
                                            "&pairs=" + std::to_string(pairs)});
    // The page reports only after its listener has run `emits` times. A lost event therefore shows
    // up as a time-out here, while a surplus one that arrives before the listener is removed makes
    // `got` too large.
    const std::string text = wait_report("emits", 120s);
    ASSERT_TRUE(json::accept(text)) << text;
    const json result = json::parse(text);
    EXPECT_EQ(result["got"], emits);
    // The time runs from the first emit to the last delivery, in milliseconds: 1000 emits in 250
    // ms make 4000 per second.
    const double per_second = emits / (result["ms"].get<double>() / 1000.0);
    std::cout << "events: " << emits << " emit round trips, " << static_cast<long>(per_second)
              << " per second\n";

    // Must be read before `/churn` is served. The page polls that path every 50 ms and starts its
    // listen and unlisten pairs once it answers, so this reading can't include them.
    const long before = resident_kb(program->pid());
    server_.page("/churn", "go");
    // The page awaits each listen and each unlisten in turn, so this report means that every pair
    // has been completed.
    EXPECT_EQ(wait_report("churned", 600s), std::to_string(pairs));
    // Both readings are printed for comparison; no limit is asserted on them.
    const long after = resident_kb(program->pid());
    std::cout << "events: UI process resident " << before << " kB before " << pairs
              << " listen/unlisten pairs, " << after << " kB after\n";
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

// The WebView2 backend's page transport, run in a real JavaScript engine: a same-origin frame runs
// the start-up script, holding that transport, with a `chrome.webview` stand-in that carries its
// messages over the top document's channel, as WebView2 would carry them over its own.
TEST_F(EventTest, TheWebView2TransportOfThePageScriptPairsRepliesAndDeliversEvents) {
    // The scripts are read from the source tree, found by going two levels up from the test data
    // folder. Moving either folder breaks this path.
    const auto scripts = std::filesystem::path(QS_TEST_DATA_DIR) / ".." / ".." / "src" / "shell" / "scripts";
    std::ifstream in(scripts / "bridge_startup.js");
    std::stringstream text;
    text << in.rdbuf();
    std::string startup = text.str();
    const std::string placeholder = "/*@bridge-config@*/ null";
    // A script file that could not be opened leaves `startup` empty, so the assertion below
    // catches that as well as a changed placeholder.
    const auto at = startup.find(placeholder);
    ASSERT_NE(at, std::string::npos);
    // The replaced text includes the `null` after the marker, so the object takes the place of the
    // whole expression. The frame can read the key from the top document because both come from
    // the same origin.
    startup.replace(at, placeholder.size(),
                    "{key: top.QuillstoneBridge.key, windowLabel: 'main', webviewLabel: 'main'}");
    std::ifstream transport_in(scripts / ".." / ".." / "platform" / "win32" / "scripts" /
                               "page_transport.js");
    std::stringstream transport;
    transport << transport_in.rdbuf();
    // Without this check a missing transport file would go unnoticed at this point, as the slot
    // would simply be replaced by nothing.
    ASSERT_FALSE(transport.str().empty());
    const std::string slot = "/*@page-transport@*/ null";
    const auto slot_at = startup.find(slot);
    ASSERT_NE(slot_at, std::string::npos);
    startup.replace(slot_at, slot.size(), transport.str());
    // The frame plays the top document here.
    const std::string guard = "window !== window.top";
    const auto guard_at = startup.find(guard);
    ASSERT_NE(guard_at, std::string::npos);
    // With the condition fixed to false, the start-up script does not treat its document as a mere
    // frame. The search needs the exact wording of the condition, so a change to it in the script
    // has to be made here too.
    startup.replace(guard_at, guard.size(), "false");

    server_.page("/frame", kRecordScript + R"(<script>
  // The stand-in carries this document's messages as the engine would: the relay of the top
  // document names the top document, so what comes back is renamed for the one that sent it (its
  // token leads every message it posts); a message for another document keeps its name.
  const listeners = [];
  const carried = {sent: 0, received: 0};
  let token = null;
  let relayed = null;
  top.document.addEventListener('quillstone:reply', event => {
    carried.received += 1;
    const data = JSON.parse(event.detail);
    // A reply may bring this page's events with it, all in one array.
    for (const message of Array.isArray(data) ? data : [data]) {
      if (relayed === null) relayed = message.doc;
      if (message.doc === relayed) message.doc = token;
    }
    listeners.forEach(listener => listener({data}));
  });
  window.chrome = {webview: {
    postMessage: text => {
      carried.sent += 1;
      token = text.slice(0, 22);
      if (text.length > 22)
        top.document.dispatchEvent(new top.CustomEvent('quillstone:call', {detail: text.slice(22)}));
    },
    addEventListener: (type, listener) => { if (type === 'message') listeners.push(listener); },
  }};
</script><script>)" + startup + R"(</script><script>
const bridge = window.QuillstoneBridge;
const settle = p => p.then(v => ({ok: true, v}), e => ({ok: false, v: e}));
(async () => {
  const results = {};
  // Replies are paired by id, also when they come back in another order than the calls went.
  const [a, b, c] = await Promise.all([
    settle(bridge.invoke('greet', {name: 'W2'})),
    settle(bridge.invoke('plugin:app|version', {})),
    settle(bridge.invoke('nope', {})),
  ]);
  results.calls = [a, b, c];
  const got = [];
  const stop = await bridge.listen('w2:ping', e => got.push(e.payload.n));
  await bridge.once('w2:ping', e => got.push('once:' + e.payload.n));
  // The events an emit sends reach the page before the answer to a call made after it.
  const settled = () => bridge.invoke('greet', {name: 'after'});
  await bridge.emit('w2:ping', {n: 1});
  await settled();
  await stop();
  await bridge.emit('w2:ping', {n: 2});
  await settled();
  results.events = got;
  // Only a message naming this document reaches its handlers.
  const named = [];
  await bridge.listen('w2:named', e => named.push(e.payload));
  const send = doc => listeners.forEach(listener => listener({data: {doc, kind: 'event', event: 'w2:named',
                                                                      handlers: [3], payload: doc === token}}));
  send('x'.repeat(22));
  send(undefined);
  send(token);
  results.named = named;
  results.viaStandIn = carried.sent > 0 && carried.received > 0;
  report('w2', JSON.stringify(results));
})().catch(e => report('w2', 'failed: ' + e));
</script>)");
    // The top page holds only the frame, but its own bridge must be running, since it relays the
    // frame's calls and supplies the key.
    server_.page("/", kRecordScript + R"(<body><iframe src="/frame"></iframe></body>)");
    auto program = start();
    const std::string reported = wait_report("w2");
    ASSERT_TRUE(json::accept(reported)) << reported;
    const json results = json::parse(reported);
    // `Promise.all` keeps the order of the calls whatever the order of the answers, so a reply
    // paired with the wrong id would land in the wrong slot here.
    EXPECT_EQ(results["calls"][0], json({{"ok", true}, {"v", "Hello, W2! You've been greeted from C++!"}}));
    EXPECT_EQ(results["calls"][1], json({{"ok", true}, {"v", "0.1.0"}}));
    EXPECT_EQ(results["calls"][2], json({{"ok", false}, {"v", "Command nope not found"}}));
    // Event 1 reaches the plain listener and the `once` listener. Event 2 is sent after the first
    // was stopped and the second used up, so it adds nothing.
    EXPECT_EQ(results["events"], json({1, "once:1"}));
    // Each hand-made message carries whether it named this document. The two with a foreign or
    // absent name would have added false entries.
    EXPECT_EQ(results["named"], json({true}));
    EXPECT_EQ(results["viaStandIn"], true);
}

// A file dragged onto the window by X's drag-and-drop protocol: the page hears enter, over and drop
// with the file's path, and the dropped file does not replace the page, whether the page takes the
// drop with its own HTML handlers (which then get the file too) or not.
TEST_F(EventTest, AFileDraggedOntoTheWindowReachesThePageWhichStaysWhereItIs) {
    // The space in the name is deliberate: it has to be escaped in the URI and come back as a
    // space in the path the page hears.
    const std::filesystem::path file = home_.path() / "notes 1.txt";
    std::ofstream(file) << "dropped";
    std::string file_uri = "file://";
    for (const char c : file.string()) {
        if (c == ' ') {
            file_uri += "%20";
        } else {
            file_uri += c;
        }
    }
    for (const bool page_takes_drops : {false, true}) {
        SCOPED_TRACE(page_takes_drops ? "the page takes drops" : "the page takes no drops");
        // HTML delivers a drop to a page only if it cancels `dragover`, hence the first of the two
        // handlers.
        const std::string own_handlers = !page_takes_drops ? "" : R"(
document.addEventListener('dragover', event => event.preventDefault());
document.addEventListener('drop', event => {
  event.preventDefault();
  report('html-drop', JSON.stringify(event.dataTransfer.types));
});)";
        server_.page("/", kRecordScript + R"(<body style="margin:0;height:100vh"><script>
const names = ['window:drag-enter', 'window:drag-over', 'window:drag-drop', 'window:drag-leave'];
// A second after the drop, the page says where it is; a page replaced by the file says nothing.
const heard = event => {
  record(event);
  if (event.event === 'window:drag-drop') setTimeout(() => report('where', location.href), 1000);
};
Promise.all(names.map(name => window.QuillstoneBridge.listen(name, heard)))
  .then(() => report('ready', 'yes'), error => report('ready', error));)" +
                              own_handlers + "</script></body>");
        auto program = start();
        auto window = x_.wait_for_window(program->pid(), 30s);
        ASSERT_TRUE(window) << program->stderr_text();
        ASSERT_EQ(wait_report("ready"), "yes");

        // An empty text means that the target finished the drop. The last point is where the file
        // is let go, and it comes back as the position 120, 140 in the drop event.
        EXPECT_EQ(x_.drag_file(window->id, file_uri, {{100, 120}, {110, 130}, {120, 140}}), "");
        const auto seen = events_until(named("window:drag-drop"));
        std::vector<std::string> order;
        for (const auto& e : seen) order.push_back(e["event"]);
        // The shortest valid sequence is enter, one over and drop. The check also protects
        // `front()` and `back()` below.
        ASSERT_GE(order.size(), 3u);
        EXPECT_EQ(order.front(), "window:drag-enter");
        EXPECT_GE(std::count(order.begin(), order.end(), "window:drag-over"), 1) << json(order);
        // `seen` ends at the drop, so this covers a leave sent before it, not one that might
        // follow.
        EXPECT_EQ(std::count(order.begin(), order.end(), "window:drag-leave"), 0) << json(order);
        EXPECT_EQ(seen.front()["payload"]["paths"], json({file.string()}));
        EXPECT_EQ(seen.back()["payload"],
                  json({{"paths", {file.string()}}, {"position", {{"x", 120}, {"y", 140}}}}));
        // The engine still hands the drop to the page's own handlers. (Under this test's drag source
        // WebKitGTK lists the type but gives the page no File objects; a file manager's drag may differ.)
        if (page_takes_drops) {
            EXPECT_THAT(json::parse(wait_report("html-drop")), ::testing::Contains("text/uri-list"));
        }
        EXPECT_EQ(wait_report("where", 10s), server_.origin() + "/");

        // Each round ends its program before the next one replaces the page at `/` and starts
        // another in the same home folder.
        x_.request_close(window->id);
        EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
    }
}

}  // namespace
}  // namespace qs::e2e
