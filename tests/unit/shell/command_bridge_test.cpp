// The bridge's one entry point, with a recording reply in place of a web view.
#include "shell/command_bridge.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/command_router.hpp"
#include "no_platform.hpp"
#include "shell/commands/sets.hpp"
#include "shell/shell_integration.hpp"
#include "shell/tray_service.hpp"

namespace qs {
namespace {

using nlohmann::json;

// Drives CommandBridge::handle_message with raw message bodies and reads the replies back as JSON.
// BridgeTest puts the key, the call id, a newline and the call together and collects the replies,
// while messages from the event hub land in delivered_, apart from them. EventTest adds shorthands
// for the event commands on top. The tests go from access rules and dropped messages, through
// calls that cannot be read or are malformed, to listeners, their targets and their limits.
constexpr std::string_view kLocal = "https://www.velkai.com/chat?x=1";
// Plugin commands are refused to this origin, while greet still answers it.
constexpr std::string_view kRemote = "https://elsewhere.example/";

using fakes::NoPlatform;

// GoogleTest constructs a new fixture for each test, so listeners and recorded messages never
// carry over from one test to the next.
class BridgeTest : public ::testing::Test {
protected:
    // Members are initialized in the order they are declared, not in the order of this list. The
    // registry takes the services and facilities, and the bridge takes the registry, so those two
    // must stay last in the class.
    BridgeTest()
        : manifest_(build_app_manifest()),
          registry_(
              make_command_registry(BuiltinServices{manifest_, no_windows(), events_, resources_, menus_,
                                                    trays_, [](KnownFolder) { return std::nullopt; }},
                                    facilities_)),
          bridge_(key_, registry_, CommandRouter{}, manifest_) {}

    // Called while the fixture is still being constructed, for menus_ and for the registry. The
    // only member it touches is platform_, which is declared before both.
    WindowAccess no_windows() {
        return {[](std::string_view) { return nullptr; },
                [] { return std::vector<std::string>{}; },
                &platform_,
                {}};
    }

    // Sends `call` with the right key and the call id `id`, and returns the replies it got.
    std::vector<json> send(const json& call, std::string_view origin = kLocal,
                           std::string_view window = "main", int id = 7) {
        // The id follows the key with no separator, and a newline ends it: key, "7", newline, then
        // the JSON text.
        return send_text(key_ + std::to_string(id) + "\n" + call.dump(), origin, window);
    }
    std::vector<json> send_text(const std::string& body, std::string_view origin = kLocal,
                                std::string_view window = "main") {
        // The callback writes into this local vector, so a reply counts only if it arrives before
        // handle_message returns.
        std::vector<json> replies;
        // The same label serves as window and web view here; tests that need the two to differ
        // call the bridge directly.
        bridge_.handle_message(body, origin, window, window,
                               [&replies](std::string text) { replies.push_back(json::parse(text)); });
        return replies;
    }
    // The one reply's value, with its outcome.
    static std::pair<bool, json> only(const std::vector<json>& replies) {
        // ASSERT macros need a function returning void, so a wrong count is recorded as a failure
        // and the early return keeps replies[0] from being read out of an empty vector.
        EXPECT_EQ(replies.size(), 1u);
        if (replies.size() != 1) return {false, nullptr};
        return {replies[0]["ok"].get<bool>(), replies[0]["value"]};
    }

    std::string key_ = "0123456789abcdefABCD";
    NoPlatform platform_;
    AppManifest manifest_;
    // Filled by a lambda that is called at once, because a vector of unique_ptr cannot be built
    // from an initializer list.
    std::vector<std::unique_ptr<Facility>> facilities_ = [] {
        std::vector<std::unique_ptr<Facility>> f;
        f.push_back(std::make_unique<ShellIntegration>([](const std::string&) { return Result<void>(); }));
        return f;
    }();
    // What the event hub handed to each web view's page.
    std::vector<std::pair<std::string, json>> delivered_;
    // The label is copied into a std::string because a string_view does not own its text, and the
    // tests read it after the hub's call has ended.
    EventHub events_{[this](std::string_view webview, std::string message) {
        delivered_.emplace_back(std::string(webview), json::parse(message));
    }};
    ResourceTable resources_;
    MenuService menus_{resources_, no_windows(), events_, platform_, {"Test", "1.0.0", nullptr}};
    TrayService trays_{menus_, events_, platform_};
    CommandRegistry registry_;
    CommandBridge bridge_;
};

TEST_F(BridgeTest, EveryFailureOfTheTableHasItsText) {
    struct Case {
        std::string cmd;
        std::string_view origin;
        std::string window;
        bool ok;
        json value;
    };
    // Plain commands such as greet run from either origin and any window, while plugin commands
    // need the local origin and the window "main". Names match exactly: a trailing space is enough
    // for a refusal, and "PLUGIN:" in capitals is looked up as a plain command and not found. The
    // tray row passes the access check and fails only when the icon is created, so its text is of
    // another kind.
    const Case cases[] = {
        {"greet", kLocal, "main", true, "Hello, W! You've been greeted from C++!"},
        {"greet", kRemote, "main", true, "Hello, W! You've been greeted from C++!"},
        {"greet", kLocal, "other", true, "Hello, W! You've been greeted from C++!"},
        {"plugin:app|version", kLocal, "main", true, "0.1.0"},
        {"plugin:app|name", kLocal, "main", true, "Velk AI助手网页版"},
        {"plugin:app|shell_version", kLocal, "main", true, "0.1.0"},
        {"plugin:app|version", kRemote, "main", false, "Command plugin:app|version not allowed by ACL"},
        {"plugin:app|version", kLocal, "main2", false, "Command plugin:app|version not allowed by ACL"},
        {"plugin:window|close", kLocal, "main", false, "Command plugin:window|close not allowed by ACL"},
        {"plugin:shell|execute", kLocal, "main", false, "Command plugin:shell|execute not allowed by ACL"},
        {"plugin:app|version ", kLocal, "main", false, "Command plugin:app|version  not allowed by ACL"},
        {"plugin:window", kLocal, "main", false, "Command plugin:window not allowed by ACL"},
        {"plugin:bridge-channel-io|fetch", kRemote, "main", false, "plugin bridge-channel-io not found"},
        {"plugin:tray|new", kLocal, "main", false, "failed to create the tray icon: no tray here"},
        {"greetx", kLocal, "main", false, "Command greetx not found"},
        {"PLUGIN:app|version", kLocal, "main", false, "Command PLUGIN:app|version not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd + " from " + std::string(c.origin) + " in " + c.window);
        auto [ok, value] = only(send({{"cmd", c.cmd}, {"args", {{"name", "W"}}}}, c.origin, c.window));
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(BridgeTest, RepliesCarryTheCallId) {
    auto replies = send({{"cmd", "greet"}, {"args", {{"name", "x"}}}}, kLocal, "main", 42);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["id"], 42);
    // Zero is an id like any other and must come back as 0, not be taken for a missing one.
    replies = send({{"cmd", "greet"}, {"args", {{"name", "x"}}}}, kLocal, "main", 0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["id"], 0);
}

TEST_F(BridgeTest, MessagesWithoutTheKeyInFrontAreDroppedUnreadAndLoggedAtABoundedRate) {
    const std::string call = "7\n" + json{{"cmd", "greet"}, {"args", json::object()}}.dump();
    // The key counts only as the very start of the body, so a space before it or a place inside
    // the JSON does not help.
    const std::string bodies[] = {
        "0123456789abcdefABCE" + call,  // last character differs
        "1123456789abcdefABCD" + call,  // first character differs
        "0123456789abcdefABC" + call,   // one character short
        "short",
        "",
        call,
        json{{"cmd", "greet"}, {"args", json::object()}, {"key", key_}}.dump(),  // the key inside the JSON
        " " + key_ + call,
        std::string(1024 * 1024, '['),
    };
    ::testing::internal::CaptureStderr();
    // No reply at all is expected, not even an error: a sender without the key learns nothing
    // about why its message failed.
    for (const std::string& body : bodies) EXPECT_TRUE(send_text(body).empty()) << body.substr(0, 80);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The first drop is written at once; the others of the same second wait for a later line.
    EXPECT_EQ(err, DroppedMessageLog().line(1) + "\n");
    // Two of the bodies contain the whole key in the wrong place, so a log line that quoted the
    // message would show it here.
    EXPECT_EQ(err.find(key_), std::string::npos) << err;
}

TEST(DroppedMessageLogTest, WritesAtMostOneLineASecondWithTheCount) {
    using namespace std::chrono_literals;
    // Times are passed in rather than read from a clock, so the test needs no sleeping and its
    // counts do not depend on the speed of the machine.
    const DroppedMessageLog::Clock::time_point t0{};
    ::testing::internal::CaptureStderr();
    {
        // The inner block ends the log's life before the captured text is read, because the last
        // count is written by its destructor.
        DroppedMessageLog log;
        log.dropped(t0 + 5s);
        // These 1000 drops lie at most 999 microseconds after the first, well inside its second,
        // so they are only counted. The drop at 6 s is a full second after the first line and
        // writes 1000 + 1 = 1001.
        for (int i = 0; i < 1000; ++i) log.dropped(t0 + 5s + std::chrono::microseconds(i));
        log.dropped(t0 + 6s);         // a second later: the 1000 and this one
        log.dropped(t0 + 6s + 10ms);  // counted, written when the log goes
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "command bridge: dropped a page message without the right invocation key\n"
              "command bridge: dropped 1001 page messages without the right invocation key\n"
              "command bridge: dropped a page message without the right invocation key\n");
}

TEST_F(BridgeTest, CallsWithTheKeyThatCannotBeReadAreAnsweredWithTheReason) {
    struct Case {
        std::string after_key;
        std::string_view expected;  // the start of the reply
        bool has_id;
    };
    // 200 nested arrays are too deep to be read, whereas
    // BytePayloadsAndLargeArgumentsStillGetOneReply sends 100 and gets past the parser. The depth
    // limit must stay between the two.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // The id is echoed whenever it could be read, even if what follows is bad or missing, as with
    // a bare "3". A minus sign, no digits or sixteen digits leave no id to echo, and the reply
    // then has no "id" member at all.
    const Case cases[] = {
        {R"(3
{"cmd":"greet","args":{"name":"\ud800"}})",
         "invalid page call: ", true},
        {"3\n{\"cmd\":\"greet\",\"args\":{\"n\":1e400}}", "invalid page call: ", true},
        {"3\n{\"cmd\":\"greet\",\"args\":{\"n\":NaN}}", "invalid page call: ", true},
        {"3\n{\"cmd\":\"greet\",\"args\":{\"name\":\"a\x01\"}}", "invalid page call: ", true},
        {"3\n{\"cmd\":\"greet\",\"args\":" + deep + "}", "invalid page call: ", true},
        {"3\n{\"cmd\":\"greet\",\"args\":{\"name\":\"\xff\"}}", "invalid page call: ", true},
        {"3\nnot json", "invalid page call: ", true},
        {"3\n\"a string\"", "invalid page call: the call must be a JSON object", true},
        {"3", "invalid page call: the key must be followed by the call id", true},
        {"\n{}", "invalid page call: the key must be followed by the call id", false},
        {"-3\n{}", "invalid page call: the key must be followed by the call id", false},
        {"1234567890123456\n{}", "invalid page call: the key must be followed by the call id", false},
        {"", "invalid page call: the key must be followed by the call id", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after_key.substr(0, 60));
        const auto replies = send_text(key_ + c.after_key);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0]["ok"], false);
        const std::string value = replies[0]["value"].get<std::string>();
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(value.rfind(c.expected, 0), 0u) << value;
        // The parser's own wording is left open, but some reason must follow the prefix.
        EXPECT_GT(value.size(), std::string_view("invalid page call: ").size());
        EXPECT_EQ(replies[0].contains("id"), c.has_id);
    }
}

TEST_F(BridgeTest, ACallWithARawNulIsRefusedWholeAndNothingBeforeTheNulRuns) {
    // A page that sends a valid call, a NUL and more must not have the part before the NUL run.
    const std::string valid = json{{"cmd", "plugin:event|emit"}, {"args", {{"event", "x"}}}}.dump();
    // The NUL is built as a one-character std::string because a "\0" literal would be read as a C
    // string and add nothing. It stands in the middle, at the end and at the start of the call.
    const std::string bodies[] = {
        key_ + "5\n" + valid + std::string(1, '\0') + "garbage",
        key_ + "5\n" + valid + std::string(1, '\0'),
        key_ + "5\n" + std::string(1, '\0') + valid,
    };
    for (const std::string& body : bodies) {
        const auto replies = send_text(body);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0]["ok"], false);
        EXPECT_EQ(replies[0]["id"], 5);
        EXPECT_EQ(
            replies[0]["value"].get<std::string>().rfind("invalid page call: invalid JSON: a raw NUL", 0), 0u)
            << replies[0];
    }
    // The NUL inside the call id is no digit.
    const auto id_replies = send_text(key_ + "5" + std::string(1, '\0') + "\n" + valid);
    // Just one failed reply is required here; whether it carries an id is left open.
    ASSERT_EQ(id_replies.size(), 1u);
    EXPECT_EQ(id_replies[0]["ok"], false);
    // An escaped NUL is text like any other, and the call runs.
    const auto escaped = send({{"cmd", "greet"}, {"args", {{"name", std::string("a\0b", 3)}}}});
    // dump() writes the NUL in the name as an escape, so the body holds no raw NUL, and the
    // character comes back whole in the greeting.
    auto [ok, value] = only(escaped);
    EXPECT_TRUE(ok);
    EXPECT_EQ(value.get<std::string>(),
              "Hello, a" + std::string(1, '\0') + "b! You've been greeted from C++!");
}

TEST_F(BridgeTest, MalformedCallsWithTheRightKeyAreRejectedClearly) {
    struct Case {
        json message;
        std::string_view expected;
    };
    // A call carries either "args" or "bytes". Having neither is refused, and so is having both,
    // even when the bytes are empty.
    const Case cases[] = {
        {{{"args", json::object()}}, "invalid page call: \"cmd\" must be the command text"},
        {{{"cmd", 5}, {"args", json::object()}}, "invalid page call: \"cmd\" must be the command text"},
        {{{"cmd", "greet"}}, "invalid page call: exactly one of"},
        {{{"cmd", "greet"}, {"args", json::object()}, {"bytes", ""}}, "invalid page call: exactly one of"},
        {{{"cmd", "greet"}, {"bytes", "***"}}, "invalid page call: \"bytes\" is not base64"},
    };
    for (const Case& c : cases) {
        auto [ok, value] = only(send(c.message));
        EXPECT_FALSE(ok);
        // The expected text may stand anywhere in the reply, so a row need give only the part that
        // matters.
        EXPECT_NE(value.get<std::string>().find(c.expected), std::string::npos) << value;
    }
}

TEST_F(BridgeTest, BytePayloadsAndLargeArgumentsStillGetOneReply) {
    // The bytes are accepted as base64, so the call gets through the bridge, and the refusal comes
    // from reading greet's arguments.
    auto [ok, value] = only(send({{"cmd", "greet"}, {"bytes", "AAEC"}}));
    EXPECT_FALSE(ok);
    EXPECT_EQ(value,
              "invalid args `name` for command `greet`: command greet expected a value for key name but "
              "the IPC call used a bytes payload");

    const std::string big(16 * 1024 * 1024, 'a');
    auto [big_ok, greeting] = only(send({{"cmd", "greet"}, {"args", {{"name", big}}}}));
    EXPECT_TRUE(big_ok);
    // "Hello, " has 7 characters and the text after the name has 31, which makes the 38 added to
    // the name's length.
    EXPECT_EQ(greeting.get<std::string>().size(), big.size() + 38);

    // The nested arrays are read without error, but an array has no "name" member, so the command
    // reports a missing key instead of an invalid page call.
    const std::string deep =
        key_ + "1\n{\"cmd\":\"greet\",\"args\":" + std::string(100, '[') + std::string(100, ']') + "}";
    auto [deep_ok, deep_value] = only(send_text(deep));
    EXPECT_FALSE(deep_ok);
    EXPECT_EQ(deep_value, "invalid args `name` for command `greet`: command greet missing required key name");
}

TEST_F(BridgeTest, OpenChecksTheTargetAgainstTheDefaultPattern) {
    NoPlatform platform;
    // The registry was built from these facilities before this point, so initializing them here
    // must take effect in commands it already holds. The null configuration leaves the pattern
    // quoted in the refusal below in force.
    for (auto& f : facilities_) ASSERT_TRUE(f->initialize(nullptr, platform));
    auto [ok, value] =
        only(send({{"cmd", "plugin:shell|open"}, {"args", {{"path", "https://example.com/x"}}}}));
    EXPECT_TRUE(ok) << value;
    auto [file_ok, refusal] =
        only(send({{"cmd", "plugin:shell|open"}, {"args", {{"path", "file:///etc/passwd"}}}}));
    EXPECT_FALSE(file_ok);
    EXPECT_EQ(refusal,
              "Scoped command argument at position 0 was found, but failed regex validation "
              "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    // The final .+ of the pattern has to run over about a million characters, where a matcher that
    // recurses for each character could exhaust the stack.
    const std::string long_link = "https://example.com/" + std::string(1024 * 1024, 'a');
    auto [long_ok, long_value] = only(send({{"cmd", "plugin:shell|open"}, {"args", {{"path", long_link}}}}));
    EXPECT_TRUE(long_ok) << long_value;
}

// Calls made through these helpers come from the local origin, with "main" as both window and web
// view. Tests about a second web view therefore build their message by hand.
class EventTest : public BridgeTest {
protected:
    std::pair<bool, json> call(std::string_view command, const json& args) {
        return only(send({{"cmd", "plugin:event|" + std::string(command)}, {"args", args}}));
    }
    std::uint64_t listen(std::string_view event, std::int64_t handler, const json& target = nullptr) {
        json args = {{"event", event}, {"handler", handler}};
        // A null target leaves the key out altogether, so the command's default is tested rather
        // than an explicit null.
        if (!target.is_null()) args["target"] = target;
        auto [ok, id] = call("listen", args);
        EXPECT_TRUE(ok) << id;
        // A failed listen is recorded as a test failure, and 0 is returned because there is no id
        // to read.
        return ok ? id.get<std::uint64_t>() : 0;
    }
    // The handler ids of each message delivered since the last look, with the web view it went to.
    std::vector<std::pair<std::string, json>> take() { return std::exchange(delivered_, {}); }
};

TEST_F(EventTest, ListenEmitAndUnlistenRoundTrip) {
    // The 5 is the page's own handler number, which comes back in "handlers". The returned id
    // names the listener and is what unlisten wants.
    const std::uint64_t id = listen("chat:typing", 5);
    auto [ok, value] = call("emit", {{"event", "chat:typing"}, {"payload", {{"who", "me"}}}});
    EXPECT_TRUE(ok) << value;
    EXPECT_EQ(value, nullptr);
    const auto got = take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "main");
    EXPECT_EQ(
        got[0].second,
        json({{"kind", "event"}, {"event", "chat:typing"}, {"handlers", {5}}, {"payload", {{"who", "me"}}}}));

    // Other names and a missing payload.
    call("emit", {{"event", "chat:typed"}});
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(call("unlisten", {{"event", "chat:typing"}, {"eventId", id}}).first);
    call("emit", {{"event", "chat:typing"}});
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(events_.listener_count(), 0u);
    // Removing the same listener twice is an error, not a silent success. The call leaves out the
    // event name, so the refusal is about the id alone.
    EXPECT_EQ(call("unlisten", {{"eventId", id}}),
              std::make_pair(false, json("invalid args `eventId` for command `unlisten`: this page has no "
                                         "listener with id " +
                                         std::to_string(id))));
}

TEST_F(EventTest, EmitToReachesItsTargetAndListenersOfAnyTarget) {
    listen("e", 1);
    listen("e", 2, {{"kind", "window"}, {"label", "main"}});
    listen("e", 3, {{"kind", "window"}, {"label", "other"}});
    listen("e", 4, {{"kind", "webview"}, {"label", "main"}});
    listen("e", 5, {{"kind", "any"}});
    // A targeted emit reaches listeners with the same kind and label, plus those open to any
    // target, which are 1 (no target given) and 5. For window "main" that is 1, 2 and 5: handler 3
    // has another label and 4 another kind. Emitting to "any" reaches just 1 and 5, unlike the
    // plain emit below, which reaches all five.
    const std::pair<json, json> cases[] = {
        {{{"kind", "window"}, {"label", "main"}}, {1, 2, 5}},
        {{{"kind", "webview"}, {"label", "main"}}, {1, 4, 5}},
        {{{"kind", "window"}, {"label", "nobody"}}, {1, 5}},
        {{{"kind", "any"}}, {1, 5}},
    };
    for (const auto& [target, handlers] : cases) {
        auto [ok, value] = call("emit_to", {{"target", target}, {"event", "e"}, {"payload", 1}});
        EXPECT_TRUE(ok) << value;
        const auto got = take();
        // All matching handlers of a page share one message, so there is a single delivery however
        // many of them match.
        ASSERT_EQ(got.size(), 1u) << target;
        EXPECT_EQ(got[0].second["handlers"], handlers) << target;
    }
    call("emit", {{"event", "e"}});
    EXPECT_EQ(take().at(0).second["handlers"], json({1, 2, 3, 4, 5}));
}

TEST_F(EventTest, BadArgumentsAreRefusedWithTheirName) {
    // Exactly the longest allowed length, so this name is accepted and one more byte is refused.
    const std::string long_name(kLongestEventName, 'n');
    struct Case {
        std::string command;
        json args;
        std::string error;  // empty: accepted
    };
    // Errors name the argument at fault and keep long input short: a name of 100 letters and "!"
    // is quoted as its first 64 characters and "...". An eventId of -1 is a whole number, so it
    // fails for having no listener and not for its type.
    const Case cases[] = {
        {"listen", {{"handler", 1}}, "invalid args `event` for command `listen`: missing required key"},
        {"listen",
         {{"event", 7}, {"handler", 1}},
         "invalid args `event` for command `listen`: expected a text, got integer `7`"},
        {"listen",
         {{"event", ""}, {"handler", 1}},
         "invalid args `event` for command `listen`: an event name cannot be empty"},
        {"listen",
         {{"event", "a b"}, {"handler", 1}},
         "invalid args `event` for command `listen`: invalid event name \"a b\": only letters, digits, '-', "
         "'/', ':' and '_' are allowed"},
        {"listen",
         {{"event", long_name.substr(0, 100) + "!"}, {"handler", 1}},
         "invalid args `event` for command `listen`: invalid event name \"" + long_name.substr(0, 64) +
             "...\": only letters, digits, '-', '/', ':' and '_' are allowed"},
        {"listen", {{"event", long_name}, {"handler", 1}}, ""},
        {"listen",
         {{"event", long_name + "n"}, {"handler", 1}},
         "invalid args `event` for command `listen`: an event name is at most 1024 bytes long; this one "
         "has 1025"},
        {"emit",
         {{"event", std::string(10 << 20, 'n')}},
         "invalid args `event` for command `emit`: an event name is at most 1024 bytes long; this one has "
         "10485760"},
        {"listen", {{"event", "e"}}, "invalid args `handler` for command `listen`: missing required key"},
        {"listen",
         {{"event", "e"}, {"handler", "1"}},
         "invalid args `handler` for command `listen`: expected a whole number, got string `1`"},
        {"listen",
         {{"event", "e"}, {"handler", 1.5}},
         "invalid args `handler` for command `listen`: expected a whole number, got floating point `1.5`"},
        {"listen",
         {{"event", "e"}, {"handler", 1}, {"target", "main"}},
         "invalid args `target` for command `listen`: invalid `target`: expected an object with a `kind`"},
        {"listen",
         {{"event", "e"}, {"handler", 1}, {"target", {{"kind", "tab"}}}},
         "invalid args `target` for command `listen`: invalid `target`: `kind` must be \"any\", \"window\" "
         "or "
         "\"webview\""},
        {"listen",
         {{"event", "e"}, {"handler", 1}, {"target", {{"kind", "window"}}}},
         "invalid args `target` for command `listen`: invalid `target`: a window target needs a `label` "
         "text"},
        {"unlisten",
         {{"eventId", -1}},
         "invalid args `eventId` for command `unlisten`: this page has no listener with id -1"},
        {"unlisten", json::object(), "invalid args `eventId` for command `unlisten`: missing required key"},
        {"emit", {{"payload", 1}}, "invalid args `event` for command `emit`: missing required key"},
        {"emit_to", {{"event", "e"}}, "invalid args `target` for command `emit_to`: missing required key"},
        {"emit", json::array({"e"}), "command emit expects an object of arguments"},
    };
    for (const auto& c : cases) {
        auto [ok, value] = call(c.command, c.args);
        // Cut to 100 characters because one row's arguments hold a name of 10 MiB.
        EXPECT_EQ(ok, c.error.empty()) << c.command << " " << c.args.dump().substr(0, 100);
        if (!c.error.empty()) {
            EXPECT_EQ(value, c.error);
        }
    }
    // Just one row is accepted, so a count above 1 would mean that a refused listen had still left
    // a listener behind.
    EXPECT_EQ(events_.listener_count(), 1u);  // the long name's
}

TEST_F(EventTest, APageHearsAndRemovesOnlyItsOwnListeners) {
    // The listener belongs to the web view "main", and the call built next tries to remove it from
    // the web view "second" of the same window. Ownership goes by web view, not by window.
    const std::uint64_t mine = listen("e", 1);
    const std::string other_call =
        key_ + "3\n" + json({{"cmd", "plugin:event|unlisten"}, {"args", {{"eventId", mine}}}}).dump();
    std::vector<json> replies;
    // Another web view of the same window.
    bridge_.handle_message(other_call, kLocal, "main", "second",
                           [&](std::string text) { replies.push_back(json::parse(text)); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0]["ok"].get<bool>()) << replies[0];
    EXPECT_EQ(replies[0]["value"],
              "invalid args `eventId` for command `unlisten`: this page has no listener with id " +
                  std::to_string(mine));
    // The refused unlisten must leave the listener in place.
    EXPECT_EQ(events_.listener_count(), 1u);

    // A new document in the web view takes its listeners away.
    events_.forget_webview("main");
    EXPECT_EQ(events_.listener_count(), 0u);
    call("emit", {{"event", "e"}});
    EXPECT_TRUE(take().empty());
}

TEST_F(EventTest, ManyListenersAndLargePayloadsGoInOneMessagePerPage) {
    std::vector<std::uint64_t> ids;
    // 10,000 is also the most listeners a page may hold, so the test fills the page exactly.
    for (int h = 1; h <= 10'000; ++h) ids.push_back(listen("many", h));
    const std::string big(16 * 1024 * 1024, 'p');
    EXPECT_TRUE(call("emit", {{"event", "many"}, {"payload", big}}).first);
    const auto got = take();
    // The payload travels once with a list of handlers. One message per handler would copy 16 MiB
    // 10,000 times, about 156 GiB.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second["handlers"].size(), 10'000u);
    // get_ref reads the string in place, where get would copy all 16 MiB just to learn its size.
    EXPECT_EQ(got[0].second["payload"].get_ref<const std::string&>().size(), big.size());
    // ASSERT stops at the first failure instead of reporting up to 10,000 of them.
    for (const std::uint64_t id : ids) ASSERT_TRUE(call("unlisten", {{"eventId", id}}).first);
    EXPECT_EQ(events_.listener_count(), 0u);
}

TEST_F(EventTest, APageHoldsABoundedNumberOfListeners) {
    std::vector<std::uint64_t> ids;
    // Event and handler number are the same each time, yet every listen adds a listener of its
    // own: repeats are not merged and count towards the limit.
    for (std::size_t h = 1; h <= kMostListenersPerPage; ++h) ids.push_back(listen("full", 1));
    // The limit covers the page as a whole, so a listener for another event is refused too.
    EXPECT_EQ(call("listen", {{"event", "other"}, {"handler", 2}}),
              std::make_pair(false, json("a page holds at most 10000 listeners; unlisten one before adding "
                                         "another")));
    EXPECT_EQ(events_.listener_count(), kMostListenersPerPage);

    // Another page has its own count.
    std::vector<json> replies;
    bridge_.handle_message(
        key_ + "3\n" +
            json({{"cmd", "plugin:event|listen"}, {"args", {{"event", "e"}, {"handler", 1}}}}).dump(),
        kLocal, "main", "second", [&](std::string text) { replies.push_back(json::parse(text)); });
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0]["ok"].get<bool>()) << replies[0];

    // Room again after an unlisten, and after the page went.
    ASSERT_TRUE(call("unlisten", {{"eventId", ids.back()}}).first);
    // This takes the one place the unlisten freed, 10000 - 1 + 1, so the page is full again and
    // the next listen must fail.
    listen("again", 3);
    EXPECT_FALSE(call("listen", {{"event", "again"}, {"handler", 4}}).first);
    events_.forget_webview("main");
    // The helper itself expects success, which shows that forgetting the web view also cleared its
    // count.
    listen("after", 5);
}

}  // namespace
}  // namespace qs
