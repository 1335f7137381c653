// Page calls end to end: real pages in a real web view calling through the bridge.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_fixture.hpp"

namespace qs::e2e {
namespace {

using nlohmann::json;

// Page helpers besides call() and report(): raw(text) posts a message text of the page's own making
// through the page's channel to the native side (an event on the top document) and reports the
// {ok, value} of the reply that carries the id `id`, or "pending" when none came before the reply to
// a call posted after it (the bridge takes messages in order, and answers these at once). msg(id,
// call) makes a message with this run's key.
const std::string kBridgeScript = std::string(kCallScript) + R"(<script>
function msg(id, call) { return window.QuillstoneBridge.key + id + '\n' + call; }
let fences = 0;
function raw(name, text, id) {
  const fence = 1000000 + ++fences;
  let listener;
  const reply = new Promise(resolve => {
    listener = event => {
      const r = JSON.parse(event.detail);
      if (r.id === id) resolve(JSON.stringify({ok: r.ok, value: r.value}));
      if (r.id === fence) resolve('pending');
    };
    document.addEventListener('quillstone:reply', listener);
  });
  document.dispatchEvent(new CustomEvent('quillstone:call', {detail: text}));
  document.dispatchEvent(new CustomEvent('quillstone:call', {detail: msg(fence, '{"cmd":"greet","args":{"name":"fence"}}')}));
  return reply.then(r => {
    document.removeEventListener('quillstone:reply', listener);
    return report(name, r);
  });
}
</script>)";

json reply(const std::string& text) { return json::parse(text); }

// JSON text that can stand inside a <script> element: "</" would end the element early.
std::string script_safe(std::string json_text) {
    for (auto at = json_text.find("</"); at != std::string::npos; at = json_text.find("</", at + 3)) {
        json_text.replace(at, 2, "<\\/");
    }
    return json_text;
}

// How many dropped messages the bridge's lines on standard error add up to.
long dropped_count(const std::string& err) {
    long total = 0;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("without the right invocation key") == std::string::npos) continue;
        const auto at = line.find("dropped ");
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + 8);
        total += rest.rfind("a page message", 0) == 0 ? 1 : std::stol(rest);
    }
    return total;
}

// What a page sees for a message the bridge dropped: nothing at all.
::testing::Matcher<std::string> NoReply() { return ::testing::Eq("pending"); }

class BridgeTest : public ProgramTest {
protected:
    std::string page(const std::string& body) { return kBridgeScript + "<body>" + body + "</body>"; }
    HttpServer remote_;  // another port of 127.0.0.1: a Remote origin
};

TEST_F(BridgeTest, GreetAnswersLocalAndRemotePagesWithItsTexts) {
    const std::string calls = R"(<script>
  (async () => {
    await call('name', 'greet', {name: 'World'});
    await call('empty', 'greet', {name: ''});
    await call('quotes', 'greet', {name: '"q" <b>\nline'});
    for (const [n, a] of [['int', '{"name":5}'], ['float', '{"name":1.5}'], ['float2', '{"name":2.0}'],
                          ['int2', '{"name":2}'], ['null', '{"name":null}'], ['bool', '{"name":true}'],
                          ['array', '{"name":[]}'], ['object', '{"name":{}}'], ['missing', '{"nom":"x"}'],
                          ['args-array', '["World"]']]) {
      await raw(n, msg(900, '{"cmd":"greet","args":' + a + '}'), 900);
    }
    await call('bytes', 'greet', new Uint8Array([1, 2, 3]));
    await report('done', 1);
  })();
</script>)";
    server_.page("/", page(calls));
    auto program = start();
    const std::string hello = "Hello, World! You've been greeted from C++!";
    EXPECT_EQ(reply(wait_report("name")), (json{{"ok", true}, {"value", hello}}));
    EXPECT_EQ(reply(wait_report("empty"))["value"], "Hello, ! You've been greeted from C++!");
    EXPECT_EQ(reply(wait_report("quotes"))["value"], "Hello, \"q\" <b>\nline! You've been greeted from C++!");
    const std::string bad = "invalid args `name` for command `greet`: ";
    const std::pair<const char*, std::string> rows[] = {
        {"int", "invalid type: integer `5`, expected a borrowed string"},
        {"float", "invalid type: floating point `1.5`, expected a borrowed string"},
        {"float2", "invalid type: floating point `2.0`, expected a borrowed string"},
        {"int2", "invalid type: integer `2`, expected a borrowed string"},
        {"null", "invalid type: null, expected a borrowed string"},
        {"bool", "invalid type: boolean `true`, expected a borrowed string"},
        {"array", "invalid type: sequence, expected a borrowed string"},
        {"object", "invalid type: map, expected a borrowed string"},
        {"missing", "command greet missing required key name"},
        {"args-array", "command greet missing required key name"},
    };
    for (const auto& [name, text] : rows) {
        EXPECT_EQ(reply(wait_report(name)), (json{{"ok", false}, {"value", bad + text}})) << name;
    }
    EXPECT_EQ(reply(wait_report("bytes"))["value"],
              bad + "command greet expected a value for key name but the IPC call used a bytes payload");
    EXPECT_EQ(wait_report("done"), "1");

    // The same page logic from another port is Remote: greet still answers, plugin commands do not.
    remote_.page("/", page(R"(<script>
  (async () => {
    await call('remote-greet', 'greet', {name: 'World'});
    await call('remote-version', 'plugin:app|version', {});
  })();
</script>)"));
    server_.page("/go", "<script>location.href = '" + remote_.origin() + "/';</script>");
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    ASSERT_EQ(program->wait(20s), 0);

    auto again = start({"--frontend", server_.origin() + "/go"});
    auto greet = remote_.wait_for("/report?name=remote-greet&", 30s);
    auto version = remote_.wait_for("/report?name=remote-version&", 30s);
    ASSERT_TRUE(greet && version);
    EXPECT_EQ(reply(query_value(greet->target, "value").value())["value"], hello);
    EXPECT_EQ(reply(query_value(version->target, "value").value()),
              (json{{"ok", false}, {"value", "Command plugin:app|version not allowed by ACL"}}));
}

// A page that leaves for a Remote page by a plain link, while its own events stream, while it emits
// from "pagehide" and with a call still unanswered. The engine gets every message for a page late
// (as a busy one may), so that what the leaving page is owed arrives when the next page is shown.
// The next page listens everywhere a page can, from its first script on, and must hear nothing.
TEST_F(BridgeTest, NothingMeantForAPageThatLeftReachesTheNextPage) {
    // Same site (another port of 127.0.0.1) and another site (localhost).
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const std::string next = "http://" + host + ":" + std::to_string(remote_.port()) + "/" + host;
        // A page and a report name of this round's own: the round before may still have reported.
        const std::string heard_name = "heard-" + host;
        remote_.page("/" + host,
                     std::string(kReportScript) + R"(<head><script>
const heard = [];
const note = (where, data) => heard.push(where + ':' + (typeof data === 'string' ? data : JSON.stringify(data)));
document.addEventListener('quillstone:reply', e => note('document', e.detail), true);
window.addEventListener('quillstone:reply', e => note('window', e.detail), true);
window.addEventListener('message', e => note('message', e.data), true);
if (window.chrome && window.chrome.webview)
  window.chrome.webview.addEventListener('message', e => note('webview', e.data));
setInterval(() => report(')" +
                         heard_name +
                         R"(', JSON.stringify({count: heard.length, first: heard[0] || null})), 100);
</script></head><body>next</body>)");
        server_.page("/", page(R"(<a id="out" href=")" + next + R"(">out</a><script>
const bridge = window.QuillstoneBridge;
(async () => {
  // The page leaves once it has heard its own stream for a while.
  let heard = 0;
  await bridge.listen('chat:stream', () => {
    if (++heard !== 20) return;
    bridge.invoke('greet', {name: 'secret before leaving'});
    document.getElementById('out').click();
  });
  let n = 0;
  setInterval(() => bridge.emit('chat:stream', {secret: 'stream', n: n++}), 5);
  addEventListener('pagehide', () => {
    bridge.emit('chat:stream', {secret: 'pagehide'});
    bridge.invoke('greet', {name: 'secret reply'});
  });
})();
</script>)"));
        const auto messages = home_.path() / ("messages-" + host);
        auto program = start({"--slow-page-messages", "400," + messages.string()});
        auto window = x_.wait_for_window(program->pid(), 30s);
        ASSERT_TRUE(window) << program->stderr_text();

        // The next page is up, and everything the program posted has been handed to the engine
        // and taken by whatever page it reached.
        auto lines = [&](const std::string& word) {
            std::ifstream in(messages);
            long count = 0;
            for (std::string line; std::getline(in, line);) count += line == word ? 1 : 0;
            return count;
        };
        const std::string reports = "/report?name=" + heard_name + "&";
        ASSERT_TRUE(remote_.wait_for(reports, 30s)) << program->stderr_text();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (lines("handed") < lines("posted") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        const long posted = lines("posted");
        EXPECT_EQ(lines("handed"), posted);
        EXPECT_GT(posted, 10) << "the leaving page's own events did not stream";
        // The page reports all it heard so far, every 100 ms: the reports already made, and the
        // second one from now, which was made after every message was handed over.
        while (auto earlier = remote_.wait_for(reports, 0ms)) {
            EXPECT_EQ(query_value(earlier->target, "value").value_or("?"), R"({"count":0,"first":null})");
        }
        std::optional<Request> heard;
        for (int i = 0; i < 2; ++i) heard = remote_.wait_for(reports, 10s);
        ASSERT_TRUE(heard);
        EXPECT_EQ(query_value(heard->target, "value").value_or("?"), R"({"count":0,"first":null})");

        x_.request_close(window->id);
        EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
    }
}

// Back to a page: whether the engine keeps it in its back-forward cache or loads it again, the page
// that is shown names itself anew and can call.
TEST_F(BridgeTest, APageShownAgainByBackCallsAgain) {
    server_.page("/", page(R"(<a id="on" href="/next">on</a><script>
addEventListener('pageshow', async event => {
  const shown = event.persisted ? 'cached' : 'loaded';
  const answer = await window.QuillstoneBridge.invoke('greet', {name: shown}).catch(e => 'refused: ' + e);
  await report('shown', shown + ' ' + answer);
  if (!sessionStorage.getItem('left')) {
    sessionStorage.setItem('left', '1');
    document.getElementById('on').click();
  }
});
</script>)"));
    server_.page(
        "/next",
        page("<script>addEventListener('load', () => setTimeout(() => history.back(), 0));</script>"));
    auto program = start();
    const std::string first = wait_report("shown");
    EXPECT_THAT(first, ::testing::StartsWith("loaded Hello, loaded!")) << first;
    const std::string again = wait_report("shown");
    EXPECT_THAT(again, ::testing::ContainsRegex("^(loaded Hello, loaded!|cached Hello, cached!)")) << again;
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

// A page that floods the bridge with large calls, and listens for the close: the window still
// closes promptly, and the calls queued behind the close are dropped and counted, not run.
TEST_F(BridgeTest, AFloodOfCallsDoesNotHoldUpTheClose) {
    server_.page("/", page(R"(<script>
const bridge = window.QuillstoneBridge;
(async () => {
  await bridge.listen('window:close-requested', () => {});
  const name = 'x'.repeat(100 * 1024);
  let sent = 0;
  const flood = () => {
    for (let i = 0; i < 50; i++, sent++) bridge.invoke('greet', {name}).catch(() => {});
    if (sent === 2000) report('flooding', sent);
    setTimeout(flood, 0);
  };
  flood();
})();
</script>)"));
    auto program = start();
    ASSERT_FALSE(wait_report("flooding").empty());
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    const auto asked = std::chrono::steady_clock::now();
    x_.request_close(window->id);
    const auto code = program->wait(10s);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    ASSERT_TRUE(code) << "still running " << took.count() << " ms after the close";
    // The close timer of a listening page is one second at most; half a second more is slack for
    // a loaded machine. The sanitizers slow the program's own work a few times over: under them, on
    // a machine busy with other tests, the bound is looser (it took over 30 s before the relay's
    // limit).
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(took, 4s);
#else
    EXPECT_LE(took, 1500ms);
#endif
    EXPECT_EQ(*code, 0) << program->stderr_text();
    EXPECT_THAT(program->stderr_text(), ::testing::HasSubstr("closing window"));
    std::cout << "closed " << took.count() << " ms after the request\n";
}

TEST_F(BridgeTest, PluginCommandsFromTheLocalPageAndTheFailureTexts) {
    server_.page("/", page(R"(<script>
  (async () => {
    await call('version', 'plugin:app|version', {});
    await call('app-name', 'plugin:app|name', {});
    await call('title', 'plugin:window|title', {});
    await call('close', 'plugin:window|close', {});
    await call('execute', 'plugin:shell|execute', {});
    await call('blank', 'plugin:window|title ', {});
    await call('nobar', 'plugin:window', {});
    await call('case', 'Plugin:window|title', {});
    await call('fetch', 'plugin:bridge-channel-io|fetch', {});
    await call('tray-args', 'plugin:tray|remove_by_id', {});
    await call('greetx', 'greetx', {});
  })();
</script>)"));
    auto program = start();
    const std::pair<const char*, json> rows[] = {
        {"version", {{"ok", true}, {"value", "0.1.0"}}},
        {"app-name", {{"ok", true}, {"value", "Velk AI助手网页版"}}},
        {"title", {{"ok", true}, {"value", "Velk AI助手网页版"}}},
        {"close", {{"ok", false}, {"value", "Command plugin:window|close not allowed by ACL"}}},
        {"execute", {{"ok", false}, {"value", "Command plugin:shell|execute not allowed by ACL"}}},
        {"blank", {{"ok", false}, {"value", "Command plugin:window|title  not allowed by ACL"}}},
        {"nobar", {{"ok", false}, {"value", "Command plugin:window not allowed by ACL"}}},
        {"case", {{"ok", false}, {"value", "Command Plugin:window|title not found"}}},
        {"fetch", {{"ok", false}, {"value", "plugin bridge-channel-io not found"}}},
        {"tray-args",
         {{"ok", false}, {"value", "invalid args `id` for command `remove_by_id`: missing required key"}}},
        {"greetx", {{"ok", false}, {"value", "Command greetx not found"}}},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(reply(wait_report(name)), expected) << name;
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

TEST_F(BridgeTest, BadMessagesAreRejectedOrDroppedAndNothingBreaks) {
    server_.page("/", page(R"(<script>
  const K = window.QuillstoneBridge.key;
  const greet = '{"cmd":"greet","args":{"name":"a"}}';
  (async () => {
    await report('key', K);
    await raw('wrong-key', 'x'.repeat(20) + '1\n' + greet, 1);
    await raw('no-key', '2\n' + greet, 2);
    await raw('key-in-json', '{"cmd":"greet","key":"' + K + '","args":{"name":"a"}}', undefined);
    await raw('not-json', msg(3, 'this is not JSON'), 3);
    await raw('no-cmd', msg(4, '{"args":{}}'), 4);
    await raw('lone-surrogate', msg(5, '{"cmd":"greet","args":{"name":"\\ud800"}}'), 5);
    await raw('huge-number', msg(6, '{"cmd":"greet","args":{"name":1e400}}'), 6);
    await raw('too-deep', msg(7, '{"cmd":"greet","args":' + '['.repeat(5000) + ']'.repeat(5000) + '}'), 7);
    await raw('raw-nul', msg(8, greet + '\u0000' + 'junk'), 8);
    const big = 'b'.repeat(16 * 1024 * 1024);
    const r = await settle(window.QuillstoneBridge.invoke('greet', {name: big}));
    await report('big', JSON.parse(r).value.length);
    await call('long-link', 'plugin:shell|open', {path: 'https://example.com/' + 'a'.repeat(1024 * 1024)});
    await call('file-link', 'plugin:shell|open', {path: 'file:///etc/passwd'});
    await call('alive', 'greet', {name: 'still here'});
  })();
</script>)"));
    const auto opens = home_.path() / "opens.txt";
    auto program = start({"--opens-log", opens.string()});
    const std::string key = wait_report("key");
    EXPECT_EQ(key.size(), 20u);
    for (const char* name : {"wrong-key", "no-key", "key-in-json"})
        EXPECT_THAT(wait_report(name), NoReply()) << name;
    // With the key in front, a call that cannot be read is answered, with the reason.
    for (const char* name : {"not-json", "lone-surrogate", "huge-number", "too-deep"}) {
        const json answer = reply(wait_report(name));
        EXPECT_EQ(answer["ok"], false) << name;
        EXPECT_THAT(answer["value"].get<std::string>(), ::testing::StartsWith("invalid page call: ")) << name;
    }
    // The whole message reaches the bridge: a NUL inside does not cut it to the valid call before it.
    const json nul_answer = reply(wait_report("raw-nul"));
    EXPECT_EQ(nul_answer["ok"], false);
    EXPECT_THAT(nul_answer["value"].get<std::string>(),
                ::testing::StartsWith("invalid page call: invalid JSON: a raw NUL character at byte "));
    EXPECT_EQ(reply(wait_report("no-cmd")),
              (json{{"ok", false}, {"value", "invalid page call: \"cmd\" must be the command text"}}));
    EXPECT_EQ(wait_report("big", 60s), std::to_string(16 * 1024 * 1024 + 38));
    EXPECT_EQ(reply(wait_report("long-link", 60s)), (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(reply(wait_report("file-link")),
              (json{{"ok", false},
                    {"value",
                     "Scoped command argument at position 0 was found, but failed regex validation "
                     "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"}}));
    EXPECT_EQ(reply(wait_report("alive"))["ok"], true);

    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
    const std::string err = program->stderr_text();
    EXPECT_EQ(err.find(key), std::string::npos) << "the key leaked to standard error";
    EXPECT_EQ(dropped_count(err), 3) << err;
}

// A page that floods the channel with messages that lack the key costs the program little: the
// window still closes at once, and standard error gets a few counted lines, not one per message.
TEST_F(BridgeTest, AFloodOfKeylessMessagesLeavesTheWindowResponsive) {
    server_.page("/", page(R"(<script>
  window.addEventListener('load', async () => {
    const junk = '{"cmd":"greet","args":{"name":"' + 'j'.repeat(1024 * 1024) + '"}}';
    for (let i = 0; i < 200; ++i) {
      document.dispatchEvent(new CustomEvent('quillstone:call', {detail: junk}));
      if (i % 20 === 19) await new Promise(r => setTimeout(r, 0));
    }
    await call('after', 'greet', {name: 'after'});
  });
</script>)"));
    const auto started = std::chrono::steady_clock::now();
    auto program = start();
    EXPECT_EQ(reply(wait_report("after", 60s))["value"], "Hello, after! You've been greeted from C++!");
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    const auto asked = std::chrono::steady_clock::now();
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
    const auto ended = std::chrono::steady_clock::now();
    // A loop still busy with the flood would take far longer; a sanitized build on a loaded machine
    // needs a few seconds to tear down.
    EXPECT_LT(ended - asked, 5s);
    const std::string err = program->stderr_text();
    EXPECT_EQ(dropped_count(err), 200) << err;
    // One line at the first drop, at most one a second after it, and the rest at exit; how long the
    // flood takes depends on the build (a sanitized one needs about 15 s), not on the rule.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ended - started).count();
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), seconds + 2) << err;
}

// Frames inside a Local page, whatever their origin, never reach the native channel, even with the
// real key in hand: it is handed to each frame, which then tries every way its own scripts have.
// Each attempt asks to open an address of its own; none may reach the opener, while the same call
// from the top page does.
TEST_F(BridgeTest, FramesCannotReachTheChannelEvenWithTheKey) {
    // The frame's script; NAME, BASE and SAME are put in front of it.
    const std::string frame_script = R"(
function report(n, v) {
  return fetch(BASE + '/report?name=' + NAME + '-' + n + '&value=' + encodeURIComponent(String(v)), {mode: 'no-cors'});
}
window.addEventListener('message', async event => {
  if (typeof event.data !== 'string' || event.data.length !== 20) return;
  const K = event.data;
  const msg = way => K + '5\n' + JSON.stringify({cmd: 'plugin:shell|open', args: {path: 'https://example.com/' + NAME + '/' + way}});
  let replies = 0;
  document.addEventListener('quillstone:reply', () => ++replies);
  window.addEventListener('message', e => {
    if (e.data !== 'fenced' && (typeof e.data !== 'string' || e.data.length !== 20)) ++replies;
  });
  // The top page makes a call and says so once it is answered: whatever of this frame's reached the
  // channel before was answered before that.
  const fence = () => new Promise(resolve => {
    window.addEventListener('message', e => { if (e.data === 'fenced') resolve('pending'); });
    window.parent.postMessage('fence', '*');
  });
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillstone;
  let direct = 'no handler';
  if (handler) {
    direct = await Promise.race([handler.postMessage(msg('handler')).then(r => 'reply ' + r, e => 'error ' + e),
                                 fence()]);
  }
  document.dispatchEvent(new CustomEvent('quillstone:call', {detail: msg('event')}));
  if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(msg('webview2'));
  window.top.postMessage(msg('top-post'), '*');
  window.parent.postMessage(msg('parent-post'), '*');
  let topDocument = 'blocked';
  if (!SAME) {
    try { window.top.document.dispatchEvent(new CustomEvent('quillstone:call', {detail: msg('top-event')})); topDocument = 'reached'; } catch (e) {}
  }
  await fence();
  report('result', JSON.stringify({direct, replies, bridge: typeof window.QuillstoneBridge, topDocument}));
});
// The top page hands over the key once the frame listens.
window.parent.postMessage('ready', '*');
)";
    auto frame_page = [&](const std::string& name, const std::string& base, bool same) {
        return "<script>const NAME = '" + name + "', BASE = '" + base +
               "', SAME = " + (same ? "true" : "false") + ";" + frame_script + "</script>";
    };
    remote_.page("/frame", frame_page("cross", remote_.origin(), false));
    server_.page("/frame", frame_page("same", server_.origin(), true));
    const json inline_frames = {{"sandboxed", frame_page("sandboxed", server_.origin(), false)},
                                {"data", frame_page("data", server_.origin(), false)}};
    server_.page("/", page(R"(
<iframe id="cross" src=")" +
                           remote_.origin() + R"(/frame"></iframe>
<iframe id="same" src="/frame"></iframe>
<iframe id="sandboxed" sandbox="allow-scripts"></iframe>
<iframe id="data"></iframe>
<script>
  const inline = )" + script_safe(inline_frames.dump()) +
                           R"(;
  document.getElementById('sandboxed').srcdoc = inline.sandboxed;
  document.getElementById('data').src = 'data:text/html,' + encodeURIComponent(inline.data);
  window.addEventListener('message', event => {
    if (event.data === 'ready') event.source.postMessage(window.QuillstoneBridge.key, '*');
    if (event.data === 'fence') {
      const frame = event.source;
      window.QuillstoneBridge.invoke('greet', {name: 'fence'}).then(() => frame.postMessage('fenced', '*'));
    }
  });
  window.addEventListener('load', () => call('control', 'plugin:shell|open', {path: 'https://example.com/top/control'}));
</script>)"));
    const auto opens = home_.path() / "opens.txt";
    auto program = start({"--opens-log", opens.string()});
    EXPECT_EQ(reply(wait_report("control")), (json{{"ok", true}, {"value", nullptr}}));
    const json blocked = {
        {"direct", "no handler"}, {"replies", 0}, {"bridge", "undefined"}, {"topDocument", "blocked"}};
    for (const char* name : {"same", "sandboxed", "data"}) {
        EXPECT_EQ(reply(wait_report(std::string(name) + "-result")), blocked) << name;
    }
    auto cross = remote_.wait_for("/report?name=cross-result&", 30s);
    ASSERT_TRUE(cross);
    EXPECT_EQ(reply(query_value(cross->target, "value").value()), blocked);

    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
    std::ifstream in(opens);
    std::vector<std::string> opened;
    for (std::string line; std::getline(in, line);) opened.push_back(line);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/top/control"});
    const std::string err = program->stderr_text();
    EXPECT_EQ(dropped_count(err), 0) << err;
}

// The local asset origin resolves to the loopback address like every ".localhost" name, but it is
// the program's: a server there is never asked, and one on another port under that name is just
// another site. So at the first start (the rules that block it are compiled into the profile), at
// the next (they are loaded from there) and after the stored rules were damaged (compiled again).
TEST_F(BridgeTest, TheLocalAssetOriginIsNeverFetchedFromTheNetwork) {
    std::unique_ptr<HttpServer> squatter;  // port 80 needs the right to bind it, which CI has
    try {
        squatter = std::make_unique<HttpServer>(80);
    } catch (const std::exception& e) {
        std::cerr << "not testing a server on port 80: " << e.what() << "\n";
    }
    const std::string squatter_page = page(R"(<script>
  (async () => {
    await call('squat-version', 'plugin:app|version', {});
    await call('squat-greet', 'greet', {name: 'squatter'});
  })();
</script>)");
    if (squatter) squatter->page("/", squatter_page);
    remote_.page("/", squatter_page);
    server_.page("/", page(R"(<iframe src="http://quillstone.localhost/frame"></iframe>
<img src="http://quillstone.localhost/image.png"><script>
  window.addEventListener('load', async () => {
    await fetch('http://quillstone.localhost/fetched', {mode: 'no-cors'}).catch(() => {});
    location.href = 'http://quillstone.localhost/';
    await new Promise(r => setTimeout(r, 1500));
    await report('stayed', location.href);
    location.href = 'http://quillstone.localhost:)" +
                           std::to_string(remote_.port()) + R"(/';
  });
</script>)"));
    std::vector<std::filesystem::path> stored;
    std::map<std::filesystem::path, std::filesystem::file_time_type> written;
    for (const std::string round : {"first start", "rules stored", "stored rules damaged"}) {
        SCOPED_TRACE(round);
        if (round == "stored rules damaged") {
            for (const auto& file : stored) std::ofstream(file, std::ios::trunc) << "not compiled rules";
        }
        auto program = start();
        EXPECT_EQ(wait_report("stayed"), server_.origin() + "/");
        auto version = remote_.wait_for("/report?name=squat-version&", 30s);
        auto greet = remote_.wait_for("/report?name=squat-greet&", 30s);
        ASSERT_TRUE(version && greet);
        EXPECT_EQ(reply(query_value(version->target, "value").value()),
                  (json{{"ok", false}, {"value", "Command plugin:app|version not allowed by ACL"}}));
        EXPECT_EQ(reply(query_value(greet->target, "value").value())["ok"], true);

        auto window = x_.wait_for_window(program->pid(), 30s);
        ASSERT_TRUE(window);
        x_.request_close(window->id);
        EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
        if (squatter) {
            EXPECT_TRUE(squatter->requests().empty()) << squatter->requests().front().target;
        }
        std::vector<std::filesystem::path> now;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
            if (entry.is_regular_file() && entry.path().parent_path().filename() == "content-rules")
                now.push_back(entry.path());
        }
        EXPECT_FALSE(now.empty()) << "no compiled rules in the profile";
        // Loaded, not compiled again: the stored rules are as the first start left them.
        if (round == "rules stored") {
            EXPECT_EQ(now, stored);
            for (const auto& file : now)
                EXPECT_EQ(std::filesystem::last_write_time(file), written.at(file)) << file;
        }
        stored = now;
        for (const auto& file : now) written[file] = std::filesystem::last_write_time(file);
    }
}

TEST_F(BridgeTest, PageScriptsRunFirstAndInTheTopFrameOnly) {
    server_.page("/frame", kBridgeScript +
                               "<script>report('frame', typeof window.QuillstoneBridge + ' ' + "
                               "typeof window.QuillstonePattern)</script>");
    // The page's first script looks before anything of its own has run.
    server_.page("/", R"(<head><script>
  const b = window.QuillstoneBridge, p = window.QuillstonePattern;
  const seen = {
    host: window.isQuillstoneHost === true,
    labels: b.windowLabel + '/' + b.webviewLabel,
    keyLength: b.key.length,
    pattern: JSON.stringify(p),
    frozen: Object.isFrozen(p) && Object.isFrozen(b),
  };
  try { p.pattern = 'changed'; } catch (e) {}
  seen.afterWrite = p.pattern;
  fetch('/report?name=seen&value=' + encodeURIComponent(JSON.stringify(seen)));
</script></head><body><iframe src="/frame"></iframe></body>)");
    auto program = start();
    EXPECT_EQ(reply(wait_report("seen")), (json{{"host", true},
                                                {"labels", "main/main"},
                                                {"keyLength", 20},
                                                {"pattern", R"({"pattern":"brownfield"})"},
                                                {"frozen", true},
                                                {"afterWrite", "brownfield"}}));
    EXPECT_EQ(wait_report("frame"), "undefined undefined");
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

// Some engines (WebView2) add the page scripts to every frame, with the engine's channel object
// (`chrome.webview`) in each. The scripts must then stand down in frames: no bridge, no key, no
// message, no link taken over. The frame here gives itself such a stand-in and runs the scripts as
// shipped, with the WebView2 backend's transport in the start-up script; a copy without the
// top-frame test shows that the frame would notice them acting.
TEST_F(BridgeTest, PageScriptsStandDownInFramesWhereAnEngineAddsThem) {
    const std::filesystem::path scripts =
        std::filesystem::path(QS_TEST_DATA_DIR) / ".." / ".." / "src" / "shell" / "scripts";
    auto read = [&](const char* name) {
        std::ifstream in(scripts / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    std::string startup = read("bridge_startup.js");
    const auto at = startup.find("/*@bridge-config@*/ null");
    ASSERT_NE(at, std::string::npos);
    startup.replace(at, std::strlen("/*@bridge-config@*/ null"),
                    R"({"key":"0123456789abcdefghij","windowLabel":"main","webviewLabel":"main"})");
    std::ifstream transport_in(scripts / ".." / ".." / "platform" / "win32" / "scripts" /
                               "page_transport.js");
    std::stringstream transport;
    transport << transport_in.rdbuf();
    ASSERT_FALSE(transport.str().empty());
    const auto transport_at = startup.find("/*@page-transport@*/ null");
    ASSERT_NE(transport_at, std::string::npos);
    startup.replace(transport_at, std::strlen("/*@page-transport@*/ null"), transport.str());
    std::string pattern = read("bridge_pattern.js");
    const auto pattern_at = pattern.find("/*@pattern@*/ null");
    ASSERT_NE(pattern_at, std::string::npos);
    pattern.replace(pattern_at, std::strlen("/*@pattern@*/ null"), R"({"pattern":"brownfield"})");
    const std::string link = read("link_interceptor.js");
    ASSERT_FALSE(pattern.empty() || link.empty());
    auto framed = [&](const std::string& name, bool guarded) {
        // Each in an element of its own, as an engine runs them: one that throws stops only itself.
        std::string code = startup + "</script><script>" + pattern + "</script><script>" + link;
        if (!guarded) {
            for (auto p = code.find("window !== window.top"); p != std::string::npos;
                 p = code.find("window !== window.top")) {
                code.replace(p, std::strlen("window !== window.top"), "false");
            }
        }
        return std::string(kReportScript) + R"(<script>
  const posted = [];
  window.chrome = {webview: {postMessage: text => posted.push(text), addEventListener: () => {}}};
</script><script>)" +
               code + R"(</script>
<body><a id="out" href="https://example.com/framed" target="_blank">out</a><script>
  let prevented = 'not clicked';
  document.addEventListener('click', event => { prevented = event.defaultPrevented; event.preventDefault(); });
  window.addEventListener('load', () => {
    if (window.QuillstoneBridge) window.QuillstoneBridge.invoke('greet', {name: 'frame'}).catch(() => {});
    document.getElementById('out').click();
    report(')" +
               name +
               R"(', JSON.stringify({bridge: typeof window.QuillstoneBridge, pattern: typeof window.QuillstonePattern,
                          posted: posted.length, prevented}));
  });
</script></body>)";
    };
    server_.page("/guarded", framed("guarded", true));
    server_.page("/unguarded", framed("unguarded", false));
    server_.page("/", page(R"(<iframe src="/guarded"></iframe><iframe src="/unguarded"></iframe>)"));
    auto program = start();
    EXPECT_EQ(reply(wait_report("guarded")),
              (json{{"bridge", "undefined"}, {"pattern", "undefined"}, {"posted", 0}, {"prevented", false}}));
    const json unguarded = reply(wait_report("unguarded"));
    EXPECT_EQ(unguarded["bridge"], "object");
    EXPECT_EQ(unguarded["pattern"], "object");
    EXPECT_EQ(unguarded["posted"], 3);  // the document's hello, the greet call and the link's open call
    EXPECT_EQ(unguarded["prevented"], true);
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

TEST_F(BridgeTest, BlankTargetLinksGoToTheDefaultHandler) {
    server_.page("/next", kBridgeScript + "<script>report('navigated', location.pathname)</script>");
    server_.page("/", page(R"(
<a id="plain" href="https://example.com/plain" target="_blank">plain</a>
<a id="wrapped" href="https://example.com/wrapped" target="_blank"><span id="child">child</span></a>
<a id="mail" href="mailto:someone@example.com" target="_blank">mail</a>
<a id="file" href="file:///etc/hosts" target="_blank">file</a>
<a id="self" href="/next">self</a>
<script>
  // Nested anchors cannot be written in HTML; build them: the inner one has no target.
  const outer = document.createElement('a');
  outer.href = 'https://example.com/outer';
  outer.target = '_blank';
  const inner = document.createElement('a');
  inner.id = 'inner';
  inner.href = '#inner';
  inner.textContent = 'inner';
  outer.appendChild(inner);
  document.body.appendChild(outer);
  window.addEventListener('load', async () => {
    for (const id of ['plain', 'child', 'mail', 'inner', 'file']) {
      document.getElementById(id).click();
      // The program answers a call made after the click once it has dealt with the click's link.
      await window.QuillstoneBridge.invoke('greet', {name: id});
    }
    await report('stayed', location.pathname + location.hash);
    document.getElementById('self').click();
  });
</script>)"));
    const auto opens = home_.path() / "opens.txt";
    auto program = start({"--opens-log", opens.string()});
    EXPECT_EQ(wait_report("stayed"), "/#inner");
    EXPECT_EQ(wait_report("navigated"), "/next");
    std::ifstream in(opens);
    std::vector<std::string> opened;
    for (std::string line; std::getline(in, line);) opened.push_back(line);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/plain", "https://example.com/wrapped",
                                                "mailto:someone@example.com"}));
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

}  // namespace
}  // namespace qs::e2e
