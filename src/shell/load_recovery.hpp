// What a window does when its page cannot be shown: a failed load of the top frame gets the
// program's failure page, which retries on its own with a growing delay and at once when the network
// comes back. A page whose content process ends is loaded again at once the first time, then after a
// growing delay from the failure page, and after a few ends in a row the failure page waits for the
// user's Retry. A page that stops responding is left alone for a while, then the user is asked
// whether to wait or to load it again. A start page the service has not started to answer after a
// while gets a notice that says so, with a Retry, while its load goes on. A web view whose whole
// engine ended is made again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace qs {

struct RecoveryTiming {
    // The first automatic retry waits this long; each further one twice as long as the one before,
    // up to `longest_retry`. Loads after an ended content process wait the same way.
    std::chrono::milliseconds first_retry{2000};
    std::chrono::milliseconds longest_retry{60000};
    // A page that stays up this long after it loaded has stopped ending: its next end starts a new
    // run of ends.
    std::chrono::milliseconds crash_window{60000};
    // From this many ends of the content process in a row, the failure page waits for the user.
    int crashes_before_waiting = 4;
    // How long a page may not respond before the user is asked whether to wait or to reload it, and
    // again after each "wait".
    std::chrono::milliseconds unresponsive_before_asking{10000};
    // Reports that the page does not respond, further apart than this, are of separate spells.
    std::chrono::milliseconds unresponsive_report_gap{10000};
    // How long the service may take to start answering the start page (or a retry of it) before
    // the failure page says so; the load goes on meanwhile.
    std::chrono::milliseconds first_answer_wait{30000};
};

// Why the failure page is shown.
enum class FailureReason {
    NoNetwork,
    HostNotFound,
    ConnectionRefused,
    TimedOut,
    Tls,
    ConnectionFailed,
    Crashed,        // the content process ended; the failure page loads the page again after a while
    KeepsStopping,  // it ended several times in a row; the failure page waits for the user
    NotAnswering    // the service has not started to answer
};

[[nodiscard]] std::string_view failure_reason_name(FailureReason reason);

// What the window is to do next.
struct RecoveryStep {
    enum class Action {
        Nothing,
        Reload,
        ShowFailurePage,
        Navigate,
        RecreateWebView,
        AskWaitOrReload,
        ShowNotice
    };
    Action action = Action::Nothing;
    // Navigate: where to; ShowFailurePage: the address that failed; ShowNotice: the address whose
    // load goes on, which the notice's Retry loads afresh.
    std::string url{};
    FailureReason reason = FailureReason::ConnectionFailed;  // ShowFailurePage
    // ShowFailurePage: when the page retries on its own; none: it waits for the user's Retry.
    std::optional<std::chrono::milliseconds> retry_in{};
};

// The rules, without a window: the owner hands in what the web view reports and carries out the
// steps. Times come from the caller, so that the rules can be checked without waiting.
class LoadRecovery {
public:
    using Clock = std::chrono::steady_clock;

    explicit LoadRecovery(RecoveryTiming timing = {}) : timing_(timing) {}

    // The top frame's navigation to `url` failed.
    RecoveryStep load_failed(std::string_view url, LoadFailure failure);
    // The top frame finished loading `url`.
    void load_finished(std::string_view url, Clock::time_point now);
    // An engine process went away, or the content process does not respond (reported now and again
    // while it does not), while `url` was shown.
    RecoveryStep process_failed(ProcessFailure failure, std::string_view url, Clock::time_point now);
    // The content process responds again.
    void process_responsive();
    // The user's answer to AskWaitOrReload.
    RecoveryStep wait_or_reload_answered(WaitOrReload answer, Clock::time_point now);
    // The system reports that the network is available again.
    RecoveryStep network_available();

    // A navigation of the top frame to `url` started. When it returns a wait, the owner calls
    // answer_overdue with it `timing().first_answer_wait` from now.
    std::optional<std::uint64_t> navigation_started(std::string_view url);
    // The navigation's page arrived (its document replaced the one before), or the navigation ended.
    void answer_arrived();
    // The wait ended: when its navigation has still not been answered, a notice that says so over
    // the page, while the load goes on.
    RecoveryStep answer_overdue(std::uint64_t wait);

    // The delay before automatic retry number `attempt` (0 for the first).
    [[nodiscard]] std::chrono::milliseconds retry_delay(int attempt) const;
    [[nodiscard]] bool showing_failure_page() const noexcept { return failed_url_.has_value(); }
    [[nodiscard]] const RecoveryTiming& timing() const noexcept { return timing_; }

private:
    RecoveryStep show_failure_page(std::string url, FailureReason reason);
    RecoveryStep content_ended(std::string_view url, Clock::time_point now);
    RecoveryStep content_unresponsive(Clock::time_point now);
    [[nodiscard]] std::string current_page(std::string_view url) const;

    RecoveryTiming timing_;
    std::optional<std::string> failed_url_;  // set while the failure page is shown
    FailureReason failed_reason_ = FailureReason::ConnectionFailed;
    int attempt_ = 0;            // automatic retries of failed_url_ so far
    std::string last_page_url_;  // the last page that loaded
    // Ends of the content process in a row, the last one, and the last load that finished.
    int crash_run_ = 0;
    std::optional<Clock::time_point> last_crash_;
    std::optional<Clock::time_point> last_loaded_;
    // The spell of unresponsiveness: since when (counted afresh after each "wait"), the last
    // report, and whether the user is being asked.
    std::optional<Clock::time_point> unresponsive_since_;
    Clock::time_point last_unresponsive_report_{};
    bool asking_ = false;
    // The navigation whose first answer is awaited, and the number of its wait.
    std::optional<std::string> awaiting_answer_;
    std::uint64_t answer_wait_ = 0;
};

// The notice over a page whose service has not started to answer, in Chinese and English.
[[nodiscard]] PageNotice not_answering_notice();

// The question a window asks about a page that does not respond, in Chinese and English.
[[nodiscard]] WaitOrReloadQuestion wait_or_reload_question(std::string_view product_name);

// The failure page: the product name, an explanation of `reason` in Chinese and English, the address
// that failed and the retry button; it retries on its own after `retry_in`, or with none only on the
// user's word, and retries again whenever it is shown from the history. Everything but the fixed
// text reaches the page as data.
[[nodiscard]] std::string failure_page_html(std::string_view product_name, std::string_view url,
                                            FailureReason reason,
                                            std::optional<std::chrono::milliseconds> retry_in);

// Embedded page text.
extern const std::string_view kFailurePageHtml;

}  // namespace qs
