/*
 * Drives LoadRecovery with time points the tests make up, so nothing waits, and checks the step
 * each report gives back: failed loads and their retry delays, ends of the content process,
 * unresponsive spells and overdue first answers. The object carries its state from call to call,
 * so the order of reports within a test is part of the case, and the table tests make a new object
 * for each row. The remaining tests search the failure page's HTML and the question's texts for
 * what must and must not be in them.
 */
#include "shell/load_recovery.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qs {
namespace {

using namespace std::chrono_literals;
using Action = RecoveryStep::Action;

// The query is part of what is compared: `step.url` must come back with both parameters and the
// bare ampersand, neither cut off nor escaped.
constexpr std::string_view kPage = "https://service.example/?a=1&b=2";

TEST(LoadRecovery, RetryDelaysDoubleFromTwoSecondsUpToOneMinute) {
    const LoadRecovery recovery;
    // The delay is 2 s doubled once per earlier attempt and then capped: attempt 4 gives 32 s,
    // attempt 5 would give 64 s and is held at 60 s. Attempt 1000 below must reach the same cap
    // although 2 s doubled that often fits no integer type.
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
        // A new object per case, because a second failure of the same address would wait 4 s and
        // the check for 2 s would fail.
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
    // One object takes all four reports, so the last check also shows that none of them left it
    // believing a failure page is up.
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
    // No success comes between the failures, so they count as attempts 0 to 6. `value()` throws
    // when a step carries no delay, so a missing retry fails the test instead of passing unseen.
    for (int i = 0; i < 7; ++i)
        delays.push_back(recovery.load_failed(kPage, LoadFailure::ConnectionRefused).retry_in.value());
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s}));

    // The failure page itself finishing loading changes nothing.
    recovery.load_finished("quillstone-builtin://page/", {});
    EXPECT_TRUE(recovery.showing_failure_page());
    // Navigate shows that the failed address is still remembered after the built-in page finished
    // loading; only a finished load of a real page may forget it.
    EXPECT_EQ(recovery.network_available().action, Action::Navigate);

    recovery.load_finished(kPage, {});
    EXPECT_FALSE(recovery.showing_failure_page());
    EXPECT_EQ(recovery.network_available().action, Action::Nothing);
    // The success took the count back to zero. Without that, this eighth failure of the address
    // would wait 60 s.
    EXPECT_EQ(recovery.load_failed(kPage, LoadFailure::ConnectionRefused).retry_in, 2s);
    // Another address starts its own back-off.
    recovery.load_failed(kPage, LoadFailure::ConnectionRefused);
    // `kPage` has failed twice since its success, so a count carried over to this address would
    // give 8 s instead of 2 s.
    EXPECT_EQ(recovery.load_failed("https://other.example/", LoadFailure::TimedOut).retry_in, 2s);
}

TEST(LoadRecovery, TheNetworkComingBackRetriesTheFailedAddressAtOnce) {
    LoadRecovery recovery;
    recovery.load_failed(kPage, LoadFailure::NoNetwork);
    // The retry does not wait for the 2 s the failure asked for; the step comes straight from this
    // call.
    const RecoveryStep step = recovery.network_available();
    EXPECT_EQ(step.action, Action::Navigate);
    EXPECT_EQ(step.url, kPage);
}

TEST(LoadRecovery, TimingIsConfigurable) {
    LoadRecovery recovery(RecoveryTiming{
        .first_retry = 100ms, .longest_retry = 300ms, .crash_window = 1s, .crashes_before_waiting = 2});
    // With 100 ms doubled and a cap of 300 ms, the third delay is 300 ms and not 400 ms.
    EXPECT_EQ(recovery.retry_delay(0), 100ms);
    EXPECT_EQ(recovery.retry_delay(1), 200ms);
    EXPECT_EQ(recovery.retry_delay(2), 300ms);
    const auto t0 = LoadRecovery::Clock::time_point{};
    recovery.load_finished(kPage, t0);
    EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0).action, Action::Reload);
    // This is the second end within the 1 s window, counting from the load at t0, and two ends are
    // the configured limit. The step therefore carries no delay: nothing retries until the user
    // does.
    const RecoveryStep second = recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0 + 500ms);
    EXPECT_EQ(second.reason, FailureReason::KeepsStopping);
    EXPECT_EQ(second.retry_in, std::nullopt);
}

// What a web view reports about its content process, and when (seconds from the start).
struct Report {
    enum Kind { Loaded, Ended } kind;
    // Whole seconds after the start of the row; the rows list their reports in rising order
    // because each is passed on as it is read.
    int at_s;
};

// One end of the content process and what the window is to do about it: reload at once, or show
// the failure page, which retries after `retry_in` or (none) waits for the user.
struct Expected {
    Action action;
    // Compared only when the action is ShowFailurePage, so a Reload row may leave this default and
    // the empty delay as they are.
    FailureReason reason = FailureReason::ConnectionFailed;
    std::optional<std::chrono::milliseconds> retry_in{};
};

TEST(LoadRecovery, EndsOfTheContentProcessInARowWaitLongerAndThenWaitForTheUser) {
    const Expected reload{Action::Reload};
    const auto crashed = [](std::chrono::milliseconds in) {
        return Expected{Action::ShowFailurePage, FailureReason::Crashed, in};
    };
    const Expected waits{Action::ShowFailurePage, FailureReason::KeepsStopping, std::nullopt};
    // With the default timing, ends in a row give a reload, then 2 s, then 4 s, and the fourth
    // waits for the user. A run of exactly 60 s, such as loaded at 6 and ended at 66, starts the
    // count afresh. Time without a loaded page does not: in the last row 91 s pass between the end
    // at 9 and the load at 100, yet the end at 101 waits again because the page ran for only 1 s.
    const struct {
        const char* name;
        std::vector<Report> reports;
        std::vector<Expected> steps;  // one for each end
    } cases[] = {
        {"ends after every load",
         {{Report::Loaded, 0},
          {Report::Ended, 1},
          {Report::Loaded, 2},
          {Report::Ended, 3},
          {Report::Loaded, 6},
          {Report::Ended, 7},
          {Report::Loaded, 12},
          {Report::Ended, 13}},
         {reload, crashed(2s), crashed(4s), waits}},
        {"ends before it loads",
         {{Report::Ended, 0}, {Report::Ended, 1}, {Report::Ended, 4}, {Report::Ended, 9}},
         {reload, crashed(2s), crashed(4s), waits}},
        {"runs a minute between ends",
         {{Report::Loaded, 0},
          {Report::Ended, 60},
          {Report::Loaded, 61},
          {Report::Ended, 121},
          {Report::Loaded, 122},
          {Report::Ended, 182},
          {Report::Loaded, 183},
          {Report::Ended, 243},
          {Report::Loaded, 244},
          {Report::Ended, 304}},
         {reload, reload, reload, reload, reload}},
        {"a run ends once the page runs a minute",
         {{Report::Loaded, 0},
          {Report::Ended, 1},
          {Report::Loaded, 2},
          {Report::Ended, 3},
          {Report::Loaded, 6},
          {Report::Ended, 66},
          {Report::Loaded, 67},
          {Report::Ended, 68}},
         {reload, crashed(2s), reload, crashed(2s)}},
        {"the user's Retry after waiting gets one more try",
         {{Report::Ended, 0},
          {Report::Ended, 1},
          {Report::Ended, 4},
          {Report::Ended, 9},
          {Report::Loaded, 100},
          {Report::Ended, 101}},
         {reload, crashed(2s), crashed(4s), waits, waits}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRecovery recovery;
        // The hour keeps every report away from the clock's zero point, which is also the value of
        // a default-made time point.
        const auto t0 = LoadRecovery::Clock::time_point{} + 1h;
        std::size_t end = 0;
        for (const Report& report : c.reports) {
            const auto at = t0 + std::chrono::seconds(report.at_s);
            if (report.kind == Report::Loaded) {
                recovery.load_finished(kPage, at);
                continue;
            }
            // Stops the test before it reads past the row's steps when a row lists more ends than
            // steps; the check after the loop catches the opposite.
            ASSERT_LT(end, c.steps.size());
            const Expected& expected = c.steps[end++];
            SCOPED_TRACE("end at " + std::to_string(report.at_s) + " s");
            const RecoveryStep step = recovery.process_failed(ProcessFailure::ContentEnded, kPage, at);
            EXPECT_EQ(step.action, expected.action);
            EXPECT_EQ(step.url, kPage);
            // A reload has neither a reason nor a delay to show, so the two are compared only for
            // the failure page.
            if (expected.action == Action::ShowFailurePage) {
                EXPECT_EQ(step.reason, expected.reason);
                EXPECT_EQ(step.retry_in, expected.retry_in);
            }
        }
        EXPECT_EQ(end, c.steps.size());
    }
}

TEST(LoadRecovery, TheCrashDelayStopsGrowingAtTheLongestRetry) {
    LoadRecovery recovery(
        RecoveryTiming{.first_retry = 2s, .longest_retry = 5s, .crashes_before_waiting = 6});
    const auto t0 = LoadRecovery::Clock::time_point{};
    std::vector<std::optional<std::chrono::milliseconds>> delays;
    // No load is reported between the ends, so six ends one second apart form one row.
    for (int i = 0; i < 6; ++i)
        delays.push_back(recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0 + i * 1s).retry_in);
    // The 2 s doubles to 4 s, and 8 s and 16 s are both held at 5 s. The two empty values differ
    // in meaning: the first end reloads at once, while the sixth reaches the limit and waits for
    // the user.
    EXPECT_EQ(delays, (std::vector<std::optional<std::chrono::milliseconds>>{std::nullopt, 2s, 4s, 5s, 5s,
                                                                             std::nullopt}));
}

TEST(LoadRecovery, ThePageStoppingIsNotANetworkFailure) {
    LoadRecovery recovery;
    const auto t0 = LoadRecovery::Clock::time_point{};
    recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0);
    EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0).action,
              Action::ShowFailurePage);
    // The failure page is up here as well, but it stands for a crash. A network that comes back
    // must not cut short the crash delay, so there is nothing to navigate to.
    EXPECT_EQ(recovery.network_available().action, Action::Nothing);
}

TEST(LoadRecovery, AnUnresponsivePageIsLeftAloneForAWhileThenTheUserIsAsked) {
    // Reports every 3 s, as the engines make them; the user is asked once 10 s have passed, once.
    LoadRecovery recovery;
    const auto t0 = LoadRecovery::Clock::time_point{} + 1h;
    recovery.load_finished(kPage, t0);
    std::vector<Action> actions;
    // Reports fall at 0, 3, 6, 9, 12 and 15 s. The one at 12 s is the first with 10 s behind it
    // and asks; the one at 15 s stays silent because the question is already up.
    for (int s = 0; s <= 15; s += 3)
        actions.push_back(
            recovery.process_failed(ProcessFailure::ContentUnresponsive, kPage, t0 + s * 1s).action);
    EXPECT_EQ(actions, (std::vector<Action>{Action::Nothing, Action::Nothing, Action::Nothing,
                                            Action::Nothing, Action::AskWaitOrReload, Action::Nothing}));
    EXPECT_FALSE(recovery.showing_failure_page());

    // "Wait": asked again only after another while.
    EXPECT_EQ(recovery.wait_or_reload_answered(WaitOrReload::kWait, t0 + 16s).action, Action::Nothing);
    // The answer at 16 s starts the 10 s again, so the next question is due from 26 s: the reports
    // at 18 s and 24 s are too early and the one at 27 s asks.
    EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentUnresponsive, kPage, t0 + 18s).action,
              Action::Nothing);
    EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentUnresponsive, kPage, t0 + 24s).action,
              Action::Nothing);
    EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentUnresponsive, kPage, t0 + 27s).action,
              Action::AskWaitOrReload);
    // "Reload": the page is loaded again.
    EXPECT_EQ(recovery.wait_or_reload_answered(WaitOrReload::kReload, t0 + 28s).action, Action::Reload);
}

TEST(LoadRecovery, AnUnresponsiveSpellEndsWhenThePageRespondsOrTheReportsStop) {
    // Declared before the table because the rows' functions capture it to report at t0 + 8 s.
    const auto t0 = LoadRecovery::Clock::time_point{} + 1h;
    const struct {
        const char* name;
        // What happens after the report at 6 s and before the reports go on. The last row does
        // nothing at all: there the 11 s from 6 to 17 without a report end the spell.
        std::function<void(LoadRecovery&)> between;
        int resumed_at_s;  // reports go on from here, every 3 s
    } cases[] = {
        {"responds again", [](LoadRecovery& r) { r.process_responsive(); }, 9},
        {"loads again", [&](LoadRecovery& r) { r.load_finished(kPage, t0 + 8s); }, 9},
        {"ends", [&](LoadRecovery& r) { r.process_failed(ProcessFailure::ContentEnded, kPage, t0 + 8s); }, 9},
        {"no report for longer than the gap", [](LoadRecovery&) {}, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRecovery recovery;
        for (int s = 0; s <= 6; s += 3)
            recovery.process_failed(ProcessFailure::ContentUnresponsive, kPage, t0 + s * 1s);
        c.between(recovery);
        // A new spell: not asked before another 10 s.
        for (int s = c.resumed_at_s; s < c.resumed_at_s + 10; s += 3) {
            // A spell still running from 0 s would ask within this loop: at 12 s in the rows that
            // resume at 9, and at 17 s in the last row.
            EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentUnresponsive, kPage, t0 + s * 1s).action,
                      Action::Nothing)
                << "at " << s << " s";
        }
        // Exactly 10 s after the new spell's first report the question is due, so the limit itself
        // counts as passed: 19 s for a spell that began at 9 s.
        EXPECT_EQ(
            recovery
                .process_failed(ProcessFailure::ContentUnresponsive, kPage, t0 + (c.resumed_at_s + 10) * 1s)
                .action,
            Action::AskWaitOrReload);
    }
}

TEST(LoadRecovery, UnresponsivenessNeverReloadsOrShowsTheFailurePageOnItsOwn) {
    LoadRecovery recovery;
    const auto t0 = LoadRecovery::Clock::time_point{} + 1h;
    recovery.load_finished(kPage, t0);
    // Two hundred reports over ten minutes, with no answer given to the question. However long
    // that lasts, the page may have unsaved work only the user can give up, so asking is the
    // strongest step allowed.
    for (int s = 0; s < 600; s += 3) {
        const Action action =
            recovery.process_failed(ProcessFailure::ContentUnresponsive, kPage, t0 + s * 1s).action;
        EXPECT_TRUE(action == Action::Nothing || action == Action::AskWaitOrReload) << "at " << s << " s";
    }
    EXPECT_FALSE(recovery.showing_failure_page());
    // The page's process ending afterwards is its first end.
    EXPECT_EQ(recovery.process_failed(ProcessFailure::ContentEnded, kPage, t0 + 601s).action, Action::Reload);
}

TEST(LoadRecovery, AServiceThatDoesNotStartToAnswerGetsANoticeAfterTheWait) {
    LoadRecovery recovery;
    EXPECT_EQ(recovery.timing().first_answer_wait, 30s);
    // A built-in page has no service to wait for, so it gets no wait to hand back later.
    EXPECT_EQ(recovery.navigation_started("quillstone-builtin://page/"), std::nullopt);

    // Answered in time: nothing when the wait ends.
    auto wait = recovery.navigation_started(kPage);
    // The wait is dereferenced below, so the test has to stop here if none was given.
    ASSERT_TRUE(wait);
    recovery.answer_arrived();
    // Passing the wait back stands for its timer running out; no time passes in the test.
    EXPECT_EQ(recovery.answer_overdue(*wait).action, Action::Nothing);

    // Failed in time: the failure for it is shown, and nothing more when the wait ends.
    wait = recovery.navigation_started(kPage);
    recovery.load_failed(kPage, LoadFailure::ConnectionRefused);
    EXPECT_EQ(recovery.answer_overdue(*wait).action, Action::Nothing);

    // Not answered: a notice, once, while the load goes on (the failure page is not shown, so the
    // failed address of before stays); a new navigation gets a wait of its own, and the wait of an
    // earlier one changes nothing.
    const auto first = recovery.navigation_started(kPage);
    const RecoveryStep step = recovery.answer_overdue(*first);
    EXPECT_EQ(step.action, Action::ShowNotice);
    EXPECT_EQ(step.reason, FailureReason::NotAnswering);
    EXPECT_EQ(step.url, kPage);
    // The same wait running out a second time is ignored, so one navigation gives one notice.
    EXPECT_EQ(recovery.answer_overdue(*first).action, Action::Nothing);
    const auto retry = recovery.navigation_started(kPage);
    // Both navigations go to the same address, so only the wait itself can tell the earlier one
    // from the later. The old one is tried first to show that it does not use up the notice of the
    // new one.
    EXPECT_EQ(recovery.answer_overdue(*first).action, Action::Nothing);
    EXPECT_EQ(recovery.answer_overdue(*retry).action, Action::ShowNotice);

    const PageNotice notice = not_answering_notice();
    EXPECT_EQ(notice.action, "重试 / Retry");
    EXPECT_NE(notice.text.find("服务器长时间没有响应"), std::string::npos);
    EXPECT_NE(notice.text.find("The server has not started to answer"), std::string::npos);
}

TEST(LoadRecovery, ACrashOfTheFailurePageShowsItAgainWithoutADoubledDelay) {
    LoadRecovery recovery;
    recovery.load_failed(kPage, LoadFailure::HostNotFound);
    // The report names the built-in page, yet the step must lead back to the address that failed.
    // Counting this as another failed load would give 4 s, and treating it as a crash of the page
    // would change the reason.
    const RecoveryStep again =
        recovery.process_failed(ProcessFailure::ContentEnded, "quillstone-builtin://page/", {});
    EXPECT_EQ(again.action, Action::ShowFailurePage);
    EXPECT_EQ(again.url, kPage);
    EXPECT_EQ(again.reason, FailureReason::HostNotFound);
    EXPECT_EQ(again.retry_in, 2s);
}

TEST(LoadRecovery, TheWholeEngineEndingRecreatesTheWebViewAtThePageItShowed) {
    LoadRecovery recovery;
    recovery.load_finished(kPage, {});
    // The report carries no address, so the one in the step can only come from the last finished
    // load.
    const RecoveryStep step = recovery.process_failed(ProcessFailure::EngineEnded, "", {});
    EXPECT_EQ(step.action, Action::RecreateWebView);
    EXPECT_EQ(step.url, kPage);
}

TEST(FailurePage, CarriesTheAddressAsDataThatCannotEndTheScriptOrOpenMarkup) {
    // The address holds what could break out of an inline script: a closing script tag, an
    // element, an ampersand and, as the bytes e2 80 a8, U+2028, which older JavaScript reads as a
    // line end inside a string.
    const std::string url = "https://x.example/?q=</script><img src=x onerror=alert(1)>&r=\xe2\x80\xa8";
    const std::string html = failure_page_html("Velk", url, FailureReason::HostNotFound, 4s);
    // The search takes in the start of the image tag because the page's own script has a rightful
    // closing tag.
    EXPECT_EQ(html.find("</script><img"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find(R"(\u003c/script\u003e\u003cimg src=x onerror=alert(1)\u003e\u0026r=\u2028)"),
              std::string::npos);
    EXPECT_NE(html.find(R"("retryInMs":4000)"), std::string::npos);
    EXPECT_NE(html.find(R"("reason":"host-not-found")"), std::string::npos);
    EXPECT_NE(html.find("重试 / Retry"), std::string::npos);
    // The marker is where the data goes into the page; finding it would mean that nothing was put
    // in.
    EXPECT_EQ(html.find("/*@failure@*/"), std::string::npos);
    // Nothing the page may fetch: the policy allows only its own inline style and script.
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
}

TEST(FailurePage, WithoutADelayItWaitsForTheUser) {
    const std::string html =
        failure_page_html("P", "https://a.example/", FailureReason::KeepsStopping, std::nullopt);
    // The key is there with null, not left out, so the page's script can tell waiting for the user
    // from a delay of 0.
    EXPECT_NE(html.find(R"("retryInMs":null)"), std::string::npos);
    EXPECT_NE(html.find(R"("reason":"keeps-stopping")"), std::string::npos);
}

TEST(WaitOrReloadQuestion, AsksInChineseAndEnglishUnderTheProductName) {
    const WaitOrReloadQuestion question = wait_or_reload_question("Velk");
    EXPECT_EQ(question.title, "Velk");
    EXPECT_NE(question.text.find("页面没有响应"), std::string::npos);
    EXPECT_NE(question.text.find("The page is not responding"), std::string::npos);
    EXPECT_EQ(question.wait, "等待 / Wait");
    EXPECT_EQ(question.reload, "重新加载 / Reload");
}

TEST(FailurePage, ExplainsEachReasonInChineseAndEnglish) {
    // The list is written out by hand, so a new reason is covered only once it is added here.
    for (const FailureReason reason :
         {FailureReason::NoNetwork, FailureReason::HostNotFound, FailureReason::ConnectionRefused,
          FailureReason::TimedOut, FailureReason::Tls, FailureReason::ConnectionFailed,
          FailureReason::Crashed, FailureReason::KeepsStopping, FailureReason::NotAnswering}) {
        const std::string html = failure_page_html("P", "https://a.example/", reason, 2s);
        const auto zh = html.find("\"zh\":\"");
        const auto en = html.find("\"en\":\"");
        ASSERT_NE(zh, std::string::npos);
        ASSERT_NE(en, std::string::npos);
        // The searched key with its opening quote is six characters long, so this is the first
        // character of the text; another quote there would mean an empty explanation.
        EXPECT_NE(html[zh + 6], '"') << failure_reason_name(reason);
        EXPECT_NE(html[en + 6], '"') << failure_reason_name(reason);
        EXPECT_NE(html.find("\"reason\":\"" + std::string(failure_reason_name(reason)) + "\""),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace qs
