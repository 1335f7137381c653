/*
 * Sends hand-built page calls through CommandRouter and checks what comes back on the reply
 * channel, then checks how float_text writes doubles. Each routing test goes through route(),
 * whose reply callback fills an Outcome while the router's own return value says whether it took
 * the call. The tests therefore tell three results apart: not claimed, claimed and refused,
 * claimed and served.
 */
#include "lib/command_router.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/call_arguments.hpp"

namespace qs {
namespace {

using nlohmann::json;

// `claimed` is the router's return value; the other fields change only when a reply arrives. With
// no reply they keep their defaults, so `ok` false alone does not prove a refusal: check
// `answered` as well.
struct Outcome {
    bool claimed = false;
    bool answered = false;
    bool ok = false;
    json value;
};

Outcome route(std::string command, CallArguments arguments) {
    Outcome out;
    PageCall call;
    call.command = std::move(command);
    call.arguments = std::move(arguments);
    // The callback writes to the local `out` by reference, so the reply has to come before route()
    // returns. The tests count on an answer given while routing, not later.
    call.reply = ReplyChannel([&out](bool ok, const json& value) {
        EXPECT_FALSE(out.answered) << "answered twice";
        out.answered = true;
        out.ok = ok;
        out.value = value;
    });
    out.claimed = CommandRouter{}(call);
    return out;
}

TEST(Greet, GreetsTheNameAsGiven) {
    // Quotes, markup, a line break and multi-byte text must come back unescaped, and an empty name
    // is still a name. The `extra` argument shows that an unknown key is no error.
    for (std::string name : {"World", "", "\"quoted\" <b>&</b>", "line\nbreak", "汉字"}) {
        const Outcome out = route("greet", json{{"name", name}, {"extra", 1}});
        EXPECT_TRUE(out.claimed && out.answered && out.ok);
        EXPECT_EQ(out.value, "Hello, " + name + "! You've been greeted from C++!");
    }
}

TEST(Greet, OnlyTheExactNameIsClaimed) {
    for (std::string command : {"Greet", "greet ", " greet", "greetx", "plugin:greet", ""}) {
        const Outcome out = route(command, json{{"name", "x"}});
        EXPECT_FALSE(out.claimed) << command;
        // Returning false is not enough: a call the router does not claim must also be left
        // without a reply.
        EXPECT_FALSE(out.answered) << command;
    }
}

TEST(Greet, ArgumentErrors) {
    const std::string prefix = "invalid args `name` for command `greet`: ";
    struct Case {
        CallArguments arguments;
        std::string reason;
    };
    // The number's JSON form decides the wording: 2 is an integer, 2.0 a floating point.
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so the parser
    // keeps it as a double. Keys match by case, and an array or bare text has no keys, so both
    // read as a missing key. A bytes payload gets its own reason even when empty.
    const std::vector<Case> cases = {
        {json::parse(R"({"name":5})"), "invalid type: integer `5`, expected a borrowed string"},
        {json::parse(R"({"name":-7})"), "invalid type: integer `-7`, expected a borrowed string"},
        {json::parse(R"({"name":1.5})"), "invalid type: floating point `1.5`, expected a borrowed string"},
        {json::parse(R"({"name":2.0})"), "invalid type: floating point `2.0`, expected a borrowed string"},
        {json::parse(R"({"name":2})"), "invalid type: integer `2`, expected a borrowed string"},
        {json::parse(R"({"name":18446744073709551616})"),
         "invalid type: floating point `1.8446744073709552e19`, expected a borrowed string"},
        {json::parse(R"({"name":null})"), "invalid type: null, expected a borrowed string"},
        {json::parse(R"({"name":true})"), "invalid type: boolean `true`, expected a borrowed string"},
        {json::parse(R"({"name":[1]})"), "invalid type: sequence, expected a borrowed string"},
        {json::parse(R"({"name":{}})"), "invalid type: map, expected a borrowed string"},
        {json::parse(R"({"Name":"x"})"), "command greet missing required key name"},
        {json::parse(R"(["World"])"), "command greet missing required key name"},
        {json::parse(R"("World")"), "command greet missing required key name"},
        {BytePayload{{std::byte{1}, std::byte{2}}},
         "command greet expected a value for key name but the IPC call used a bytes payload"},
        {BytePayload{}, "command greet expected a value for key name but the IPC call used a bytes payload"},
    };
    for (const Case& c : cases) {
        const Outcome out = route("greet", c.arguments);
        EXPECT_TRUE(out.claimed && out.answered);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.value, prefix + c.reason);
    }
}

TEST(FloatText, ShortestDigitsLaidOutByMagnitude) {
    // The layout switches at both ends: 1e15 is written out but 1e16 takes an exponent, and
    // 0.00001 is written out but 1e-6 is not. Whole numbers keep a ".0" and negative zero its
    // sign. 12345678901234567 lies above 2^53, where doubles are 2 apart, so the nearest one ends
    // in 68 and that is what gets printed.
    const std::pair<double, const char*> cases[] = {
        {2.0, "2.0"},
        {100.0, "100.0"},
        {1.5, "1.5"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e-7, "1.5e-7"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {123.456, "123.456"},
        {0.1, "0.1"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {12345678901234567.0, "1.2345678901234568e16"},
        {1e-6, "1e-6"},
        {5e-324, "5e-324"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text) << value;
}

}  // namespace
}  // namespace qs
