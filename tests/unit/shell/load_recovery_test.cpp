#include "shell/load_recovery.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qs {
namespace {

using namespace std::chrono_literals;
using Action = RecoveryStep::Action;

constexpr std::string_view kPage = "https://service.example/?a=1&b=2";

TEST(LoadRecovery, RetryDelaysDoubleFromTwoSecondsUpToOneMinute) {
    const LoadRecovery recovery;
    const std::vector<std::chrono::milliseconds> expected = {2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    for (int attempt = 0; attempt < static_cast<int>(expected.size()); ++attempt) {
        EXPECT_EQ(recovery.retry_delay(attempt), expected[attempt]) << "attempt " << attempt;
    }
    EXPECT_EQ(recovery.retry_delay(1000), 60s);  // no overflow on a long outage
}

TEST(LoadRecovery, NetworkFailuresOfTheTopFrameShowTheFailurePageWithTheFullAddress) {
    const struct {
        LoadFailure failure;
        FailureReason reason;
    } cases[] = {
        {LoadFailure::NoNetwork, FailureReason::NoNetwork},
        {LoadFailure::HostNotFound, FailureReason::HostNotFound},
        {LoadFailure::ConnectionRefused, FailureReason::ConnectionRefused},
        {LoadFailure::TimedOut, FailureReason::TimedOut},
        {LoadFailure::Tls, FailureReason::Tls},
        {LoadFailure::ConnectionFailed, FailureReason::ConnectionFailed},
    };
    for (const auto& c : cases) {
        LoadRecovery recovery;
        const RecoveryStep step = recovery.load_failed(kPage, c.failure);
        EXPECT_EQ(step.action, Action::ShowFailurePage);
        EXPECT_EQ(step.url, kPage);
        EXPECT_EQ(step.reason, c.reason);
        EXPECT_EQ(step.retry_in, 2s);
        EXPECT_TRUE(recovery.showing_failure_page());
    }
}

TEST(LoadRecovery, CancelledAndNonNetworkFailuresAndBuiltinPagesAreLeftAlone) {
    LoadRecovery recovery;
    EXPECT_EQ(recovery.load_failed(kPage, LoadFailure::Cancelled).action, Action::Nothing);
    EXPECT_EQ(recovery.load_failed(kPage, LoadFailure::NotNetwork).action, Action::Nothing);
    EXPECT_EQ(recovery.load_failed("quillstone-builtin://page/", LoadFailure::ConnectionFailed).action,
              Action::Nothing);
    EXPECT_EQ(recovery.load_failed("not a url", LoadFailure::HostNotFound).action, Action::Nothing);
    EXPECT_FALSE(recovery.showing_failure_page());
}

TEST(LoadRecovery, EachFailedRetryWaitsLongerAndASuccessStartsAfresh) {
    LoadRecovery recovery;
    std::vector<std::chrono::milliseconds> delays;
    for (int i = 0; i < 7; ++i)
        delays.push_back(recovery.load_failed(kPage, LoadFailure::ConnectionRefused).retry_in);
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s}));

    // The failure page itself finishing loading changes nothing.
    recovery.load_finished("quillstone-builtin://page/");
    EXPECT_TRUE(recovery.showing_failure_page());
    EXPECT_EQ(recovery.network_available().action, Action::Navigate);

    recovery.load_finished(kPage);
    EXPECT_FALSE(recovery.showing_failure_page());
    EXPECT_EQ(recovery.network_available().action, Action::Nothing);
    EXPECT_EQ(recovery.load_failed(kPage, LoadFailure::ConnectionRefused).retry_in, 2s);
    // Another address starts its own back-off.
    recovery.load_failed(kPage, LoadFailure::ConnectionRefused);
    EXPECT_EQ(recovery.load_failed("https://other.example/", LoadFailure::TimedOut).retry_in, 2s);
}

TEST(LoadRecovery, TheNetworkComingBackRetriesTheFailedAddressAtOnce) {
    LoadRecovery recovery;
    recovery.load_failed(kPage, LoadFailure::NoNetwork);
    const RecoveryStep step = recovery.network_available();
    EXPECT_EQ(step.action, Action::Navigate);
    EXPECT_EQ(step.url, kPage);
}

TEST(LoadRecovery, TimingIsConfigurable) {
    LoadRecovery recovery(RecoveryTiming{100ms, 300ms, 1s, 2});
    EXPECT_EQ(recovery.retry_delay(0), 100ms);
    EXPECT_EQ(recovery.retry_delay(1), 200ms);
    EXPECT_EQ(recovery.retry_delay(2), 300ms);
    const auto t0 = LoadRecovery::Clock::time_point{};
    recovery.load_finished(kPage);
    EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0).action, Action::Reload);
    EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0 + 500ms).action,
              Action::ShowFailurePage);
}

TEST(LoadRecovery, ACrashReloadsAndThreeWithinAMinuteShowTheFailurePage) {
    LoadRecovery recovery;
    const auto t0 = LoadRecovery::Clock::time_point{} + 1h;
    recovery.load_finished(kPage);
    EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0).action, Action::Reload);
    EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentUnresponsive, kPage, t0 + 20s).action,
              Action::Reload);
    const RecoveryStep third = recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0 + 59s);
    EXPECT_EQ(third.action, Action::ShowFailurePage);
    EXPECT_EQ(third.reason, FailureReason::Crashed);
    EXPECT_EQ(third.url, kPage);
    EXPECT_EQ(third.retry_in, 2s);
}

TEST(LoadRecovery, CrashesFurtherApartThanAMinuteKeepReloading) {
    LoadRecovery recovery;
    const auto t0 = LoadRecovery::Clock::time_point{} + 1h;
    recovery.load_finished(kPage);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0 + i * 31s).action,
                  Action::Reload)
            << "crash " << i;
    }
}

TEST(LoadRecovery, ACrashOfTheFailurePageShowsItAgainWithoutADoubledDelay) {
    LoadRecovery recovery;
    recovery.load_failed(kPage, LoadFailure::HostNotFound);
    const RecoveryStep again =
        recovery.process_failed(ProcessFailure::ContentEnded, "quillstone-builtin://page/", {});
    EXPECT_EQ(again.action, Action::ShowFailurePage);
    EXPECT_EQ(again.url, kPage);
    EXPECT_EQ(again.reason, FailureReason::HostNotFound);
    EXPECT_EQ(again.retry_in, 2s);
}

TEST(LoadRecovery, TheWholeEngineEndingRecreatesTheWebViewAtThePageItShowed) {
    LoadRecovery recovery;
    recovery.load_finished(kPage);
    const RecoveryStep step = recovery.process_failed(ProcessFailure::EngineEnded, "", {});
    EXPECT_EQ(step.action, Action::RecreateWebView);
    EXPECT_EQ(step.url, kPage);
}

TEST(FailurePage, CarriesTheAddressAsDataThatCannotEndTheScriptOrOpenMarkup) {
    const std::string url = "https://x.example/?q=</script><img src=x onerror=alert(1)>&r=\xe2\x80\xa8";
    const std::string html = failure_page_html("Velk", url, FailureReason::HostNotFound, 4s);
    EXPECT_EQ(html.find("</script><img"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find(R"(\u003c/script\u003e\u003cimg src=x onerror=alert(1)\u003e\u0026r=\u2028)"),
              std::string::npos);
    EXPECT_NE(html.find(R"("retryInMs":4000)"), std::string::npos);
    EXPECT_NE(html.find(R"("reason":"host-not-found")"), std::string::npos);
    EXPECT_NE(html.find("重试 / Retry"), std::string::npos);
    EXPECT_EQ(html.find("/*@failure@*/"), std::string::npos);
    // Nothing the page may fetch: the policy allows only its own inline style and script.
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
}

TEST(FailurePage, ExplainsEachReasonInChineseAndEnglish) {
    for (const FailureReason reason :
         {FailureReason::NoNetwork, FailureReason::HostNotFound, FailureReason::ConnectionRefused,
          FailureReason::TimedOut, FailureReason::Tls, FailureReason::ConnectionFailed,
          FailureReason::Crashed}) {
        const std::string html = failure_page_html("P", "https://a.example/", reason, 2s);
        const auto zh = html.find("\"zh\":\"");
        const auto en = html.find("\"en\":\"");
        ASSERT_NE(zh, std::string::npos);
        ASSERT_NE(en, std::string::npos);
        EXPECT_NE(html[zh + 6], '"') << failure_reason_name(reason);
        EXPECT_NE(html[en + 6], '"') << failure_reason_name(reason);
        EXPECT_NE(html.find("\"reason\":\"" + std::string(failure_reason_name(reason)) + "\""),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace qs
