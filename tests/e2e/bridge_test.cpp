// Page calls end to end: real pages in a real web view calling through the bridge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "e2e_fixture.hpp"

namespace qs::e2e {
namespace {

using nlohmann::json;

// Page helpers: call(cmd, args) reports {ok, value} of a bridge call under `name`; raw(text) posts a
// message text of the page's own making and reports what its promise settled with. A dropped message
// gets nothing from the bridge; WebKitGTK then settles the promise with `undefined` once the handler
// lets go of it, so "undefined" (or "pending", should an engine keep it open) means no reply.
constexpr const char* kCallScript = R"(<script>
function report(name, value) {
  return fetch('/report?name=' + encodeURIComponent(name) + '&value=' + encodeURIComponent(String(value)));
}
function settle(promise) {
  return promise.then(v => JSON.stringify({ok: true, value: v}), e => JSON.stringify({ok: false, value: e}));
}
function call(name, cmd, args) { return settle(window.QuillstoneBridge.invoke(cmd, args)).then(r => report(name, r)); }
function raw(name, text) {
  const reply = window.webkit.messageHandlers.quillstone.postMessage(text)
    .then(r => JSON.stringify(r), e => 'error: ' + e);
  const timeout = new Promise(resolve => setTimeout(() => resolve('pending'), 1500));
  return Promise.race([reply, timeout]).then(r => report(name, r));
}
</script>)";

json reply(const std::string& text) { return json::parse(text); }

// What a page sees for a message the bridge dropped: never a reply envelope.
::testing::Matcher<std::string> NoReply() { return ::testing::AnyOf("undefined", "pending"); }

class BridgeTest : public ProgramTest {
protected:
    std::string page(const std::string& body) { return std::string(kCallScript) + "<body>" + body + "</body>"; }
    HttpServer remote_;  // another port of 127.0.0.1: a Remote origin
};

TEST_F(BridgeTest, GreetAnswersLocalAndRemotePagesWithItsTexts) {
    const std::string calls = R"(<script>
  const K = window.QuillstoneBridge.key;
  const msg = args => '{"cmd":"greet","key":"' + K + '","args":' + args + '}';
  (async () => {
    await call('name', 'greet', {name: 'World'});
    await call('empty', 'greet', {name: ''});
    await call('quotes', 'greet', {name: '"q" <b>\nline'});
    for (const [n, a] of [['int', '{"name":5}'], ['float', '{"name":1.5}'], ['float2', '{"name":2.0}'],
                          ['int2', '{"name":2}'], ['null', '{"name":null}'], ['bool', '{"name":true}'],
                          ['array', '{"name":[]}'], ['object', '{"name":{}}'], ['missing', '{"nom":"x"}'],
                          ['args-array', '["World"]']]) {
      await raw(n, msg(a));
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
    await call('join', 'plugin:path|join', {});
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
        {"join", {{"ok", false}, {"value", "Command join not found"}}},
        {"greetx", {{"ok", false}, {"value", "Command greetx not found"}}},
    };
    for (const auto& [name, expected] : rows) EXPECT_EQ(reply(wait_report(name)), expected) << name;
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0);
}

TEST_F(BridgeTest, BadMessagesAreRejectedOrDroppedAndNothingBreaks) {
    server_.page("/", page(R"(<script>
  const K = window.QuillstoneBridge.key;
  (async () => {
    await report('key', K);
    await raw('wrong-key', '{"cmd":"greet","key":"' + 'x'.repeat(20) + '","args":{"name":"a"}}');
    await raw('not-json', 'this is not JSON');
    await raw('no-key', '{"cmd":"greet","args":{}}');
    await raw('no-cmd', '{"key":"' + K + '","args":{}}');
    await raw('lone-surrogate', '{"cmd":"greet","key":"' + K + '","args":{"name":"\\ud800"}}');
    await raw('too-deep', '{"cmd":"greet","key":"' + K + '","args":' + '['.repeat(5000) + ']'.repeat(5000) + '}');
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
    EXPECT_THAT(wait_report("wrong-key"), NoReply());
    EXPECT_THAT(wait_report("not-json"), NoReply());
    EXPECT_THAT(wait_report("no-key"), NoReply());
    EXPECT_EQ(reply(wait_report("no-cmd")),
              (json{{"ok", false}, {"value", "invalid page call: \"cmd\" must be the command text"}}));
    EXPECT_THAT(wait_report("lone-surrogate"), NoReply());
    EXPECT_THAT(wait_report("too-deep"), NoReply());
    EXPECT_EQ(wait_report("big", 60s), std::to_string(16 * 1024 * 1024 + 38));
    EXPECT_EQ(reply(wait_report("long-link", 60s)), (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(reply(wait_report("file-link")),
              (json{{"ok", false},
                    {"value", "Scoped command argument at position 0 was found, but failed regex validation "
                              "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"}}));
    EXPECT_EQ(reply(wait_report("alive"))["ok"], true);

    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window);
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0);
    const std::string err = program->stderr_text();
    EXPECT_EQ(err.find(key), std::string::npos) << "the key leaked to standard error";
    // One line for each dropped message: wrong key, not JSON, no key, lone surrogate, too deep.
    const std::string lines[] = {"wrong invocation key", "not a JSON call object", "without an invocation key"};
    for (const auto& l : lines) EXPECT_NE(err.find(l), std::string::npos) << l << "\n" << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
}

TEST_F(BridgeTest, PageScriptsRunFirstAndInTheTopFrameOnly) {
    server_.page("/frame", std::string(kCallScript) +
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
    EXPECT_EQ(program->wait(20s), 0);
}

TEST_F(BridgeTest, BlankTargetLinksGoToTheDefaultHandler) {
    server_.page("/next", std::string(kCallScript) + "<script>report('navigated', location.pathname)</script>");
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
      await new Promise(r => setTimeout(r, 300));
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
    EXPECT_EQ(program->wait(20s), 0);
}

}  // namespace
}  // namespace qs::e2e
