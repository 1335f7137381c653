// What a window does when its page cannot be shown: a failed load of the top frame gets the
// program's failure page, which retries on its own with a growing delay and at once when the network
// comes back; a page whose content process ends is loaded again, and one that ends too often within
// a short time gets the failure page instead of a reload loop; a web view whose whole engine ended is
// made again.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace qs {

struct RecoveryTiming {
    // The first automatic retry waits this long; each further one twice as long as the one before,
    // up to `longest_retry`.
    std::chrono::milliseconds first_retry{2000};
    std::chrono::milliseconds longest_retry{60000};
    // This many ends of the content process within `crash_window` show the failure page.
    std::chrono::milliseconds crash_window{60000};
    int crashes_for_failure_page = 3;
};

// Why the failure page is shown.
enum class FailureReason {
    NoNetwork,
    HostNotFound,
    ConnectionRefused,
    TimedOut,
    Tls,
    ConnectionFailed,
    Crashed
};

[[nodiscard]] std::string_view failure_reason_name(FailureReason reason);

// What the window is to do next.
struct RecoveryStep {
    enum class Action { Nothing, Reload, ShowFailurePage, Navigate, RecreateWebView };
    Action action = Action::Nothing;
    std::string url;  // Navigate: where to; ShowFailurePage: the address that failed
    FailureReason reason = FailureReason::ConnectionFailed;  // ShowFailurePage
    std::chrono::milliseconds retry_in{0};                   // ShowFailurePage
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
    void load_finished(std::string_view url);
    // An engine process went away while `url` was shown.
    RecoveryStep process_failed(ProcessFailure failure, std::string_view url, Clock::time_point now);
    // The system reports that the network is available again.
    RecoveryStep network_available();

    // The delay before automatic retry number `attempt` (0 for the first).
    [[nodiscard]] std::chrono::milliseconds retry_delay(int attempt) const;
    [[nodiscard]] bool showing_failure_page() const noexcept { return failed_url_.has_value(); }

private:
    RecoveryStep show_failure_page(std::string url, FailureReason reason);

    RecoveryTiming timing_;
    std::optional<std::string> failed_url_;  // set while the failure page is shown
    FailureReason failed_reason_ = FailureReason::ConnectionFailed;
    int attempt_ = 0;            // automatic retries of failed_url_ so far
    std::string last_page_url_;  // the last page that loaded
    std::deque<Clock::time_point> crashes_;
};

// The failure page: the product name, an explanation of `reason` in Chinese and English, the address
// that failed and the retry button; it retries on its own after `retry_in`. Everything but the fixed
// text reaches the page as data.
[[nodiscard]] std::string failure_page_html(std::string_view product_name, std::string_view url,
                                            FailureReason reason, std::chrono::milliseconds retry_in);

// Embedded page text.
extern const std::string_view kFailurePageHtml;

}  // namespace qs
