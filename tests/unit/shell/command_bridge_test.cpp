// The bridge's one entry point, with a recording reply in place of a web view.
#include "shell/command_bridge.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/command_router.hpp"
#include "no_platform.hpp"
#include "shell/shell_integration.hpp"

namespace qs {
namespace {

using nlohmann::json;

constexpr std::string_view kLocal = "https://www.velkai.com/chat?x=1";
constexpr std::string_view kRemote = "https://elsewhere.example/";

using fakes::NoPlatform;

class BridgeTest : public ::testing::Test {
protected:
    BridgeTest()
        : manifest_(build_app_manifest()),
          bridge_(key_, CommandRouter{}, manifest_, facilities_, [](std::string_view) { return nullptr; }) {}

    // Sends `call` with the right key and the call id `id`, and returns the replies it got.
    std::vector<json> send(const json& call, std::string_view origin = kLocal,
                           std::string_view window = "main", int id = 7) {
        return send_text(key_ + std::to_string(id) + "\n" + call.dump(), origin, window);
    }
    std::vector<json> send_text(const std::string& body, std::string_view origin = kLocal,
                                std::string_view window = "main") {
        std::vector<json> replies;
        bridge_.handle_message(body, origin, window, window,
                               [&replies](std::string text) { replies.push_back(json::parse(text)); });
        return replies;
    }
    // The one reply's value, with its outcome.
    static std::pair<bool, json> only(const std::vector<json>& replies) {
        EXPECT_EQ(replies.size(), 1u);
        if (replies.size() != 1) return {false, nullptr};
        return {replies[0]["ok"].get<bool>(), replies[0]["value"]};
    }

    std::string key_ = "0123456789abcdefABCD";
    AppManifest manifest_;
    std::vector<std::unique_ptr<Facility>> facilities_ = [] {
        std::vector<std::unique_ptr<Facility>> f;
        f.push_back(std::make_unique<ShellIntegration>([](const std::string&) { return Result<void>(); }));
        return f;
    }();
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
        {"plugin:path|join", kLocal, "main", false, "Command join not found"},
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
    replies = send({{"cmd", "greet"}, {"args", {{"name", "x"}}}}, kLocal, "main", 0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["id"], 0);
}

TEST_F(BridgeTest, MessagesWithoutTheKeyInFrontAreDroppedUnreadAndLoggedAtABoundedRate) {
    const std::string call = "7\n" + json{{"cmd", "greet"}, {"args", json::object()}}.dump();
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
    for (const std::string& body : bodies) EXPECT_TRUE(send_text(body).empty()) << body.substr(0, 80);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The first drop is written at once; the others of the same second wait for a later line.
    EXPECT_EQ(err, DroppedMessageLog::line(1) + "\n");
    EXPECT_EQ(err.find(key_), std::string::npos) << err;
}

TEST(DroppedMessageLogTest, WritesAtMostOneLineASecondWithTheCount) {
    using namespace std::chrono_literals;
    const DroppedMessageLog::Clock::time_point t0{};
    ::testing::internal::CaptureStderr();
    {
        DroppedMessageLog log;
        log.dropped(t0 + 5s);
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
    const std::string deep = std::string(200, '[') + std::string(200, ']');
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
        EXPECT_EQ(value.rfind(c.expected, 0), 0u) << value;
        EXPECT_GT(value.size(), std::string_view("invalid page call: ").size());
        EXPECT_EQ(replies[0].contains("id"), c.has_id);
    }
}

TEST_F(BridgeTest, MalformedCallsWithTheRightKeyAreRejectedClearly) {
    struct Case {
        json message;
        std::string_view expected;
    };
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
        EXPECT_NE(value.get<std::string>().find(c.expected), std::string::npos) << value;
    }
}

TEST_F(BridgeTest, BytePayloadsAndLargeArgumentsStillGetOneReply) {
    auto [ok, value] = only(send({{"cmd", "greet"}, {"bytes", "AAEC"}}));
    EXPECT_FALSE(ok);
    EXPECT_EQ(value,
              "invalid args `name` for command `greet`: command greet expected a value for key name but "
              "the IPC call used a bytes payload");

    const std::string big(16 * 1024 * 1024, 'a');
    auto [big_ok, greeting] = only(send({{"cmd", "greet"}, {"args", {{"name", big}}}}));
    EXPECT_TRUE(big_ok);
    EXPECT_EQ(greeting.get<std::string>().size(), big.size() + 38);

    const std::string deep =
        key_ + "1\n{\"cmd\":\"greet\",\"args\":" + std::string(100, '[') + std::string(100, ']') + "}";
    auto [deep_ok, deep_value] = only(send_text(deep));
    EXPECT_FALSE(deep_ok);
    EXPECT_EQ(deep_value, "invalid args `name` for command `greet`: command greet missing required key name");
}

TEST_F(BridgeTest, OpenChecksTheTargetAgainstTheDefaultPattern) {
    NoPlatform platform;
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
    const std::string long_link = "https://example.com/" + std::string(1024 * 1024, 'a');
    auto [long_ok, long_value] = only(send({{"cmd", "plugin:shell|open"}, {"args", {{"path", long_link}}}}));
    EXPECT_TRUE(long_ok) << long_value;
}

}  // namespace
}  // namespace qs
