#include "shell/page_scripts.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace qs {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The shell's scripts run in every engine; what is particular to one comes from its backend through
// the transport slot.
TEST(PageScripts, TheShellsScriptsNameNoEngine) {
    const std::pair<const char*, std::string_view> scripts[] = {
        {"bridge_startup.js", kBridgeStartupScript},
        {"bridge_pattern.js", kBridgePatternScript},
        {"link_interceptor.js", kLinkInterceptorScript},
    };
    const std::string_view engine_words[] = {
        "chrome", "webview2", "webkit", "messagehandlers", "quillstone:call", "quillstone:reply",
    };
    for (const auto& [name, script] : scripts) {
        ASSERT_FALSE(script.empty()) << name;
        const std::string text = lower(script);
        for (const std::string_view word : engine_words) {
            EXPECT_EQ(text.find(word), std::string::npos) << name << " names " << word;
        }
    }
}

// The shell fills in its own values and leaves the transport to the backend: the start-up script
// holds the slot once, as the page scripts are handed to the web view.
TEST(PageScripts, TheStartupScriptLeavesTheTransportSlotToTheBackend) {
    const auto scripts =
        bridge_page_scripts("0123456789abcdefghij", "main", "main", BridgePattern::Brownfield);
    ASSERT_EQ(scripts.size(), 2U);
    EXPECT_EQ(count(scripts[0], kPageTransportSlot), 1U);
    EXPECT_EQ(count(scripts[0], "/*@bridge-config@*/"), 0U);
    EXPECT_NE(scripts[0].find(R"("key":"0123456789abcdefghij")"), std::string::npos);
    EXPECT_EQ(count(scripts[1], kPageTransportSlot), 0U);
}

}  // namespace
}  // namespace qs
