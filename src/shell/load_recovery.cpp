#include "shell/load_recovery.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/json.hpp"
#include "support/url.hpp"

namespace qs {
namespace {

struct Explanation {
    FailureReason reason;
    std::string_view name;
    std::string_view zh;
    std::string_view en;
};

constexpr std::array<Explanation, 9> kExplanations = {{
    {FailureReason::NoNetwork, "no-network", "无法连接到网络。请检查网络连接。",
     "There is no network connection. Check that this computer is online."},
    {FailureReason::HostNotFound, "host-not-found", "找不到服务器地址。请检查网络连接。",
     "The server's address could not be found. Check the network connection."},
    {FailureReason::ConnectionRefused, "connection-refused", "服务器拒绝了连接，可能暂时无法使用。",
     "The server refused the connection. It may be unavailable for a moment."},
    {FailureReason::TimedOut, "timed-out", "连接服务器超时。", "The server took too long to answer."},
    {FailureReason::Tls, "tls", "无法与服务器建立安全连接。",
     "A secure connection to the server could not be made."},
    {FailureReason::ConnectionFailed, "connection-failed", "无法连接到服务器。",
     "The server could not be reached."},
    {FailureReason::Crashed, "crashed", "页面意外停止，稍后将重新加载。",
     "The page stopped unexpectedly. It will be loaded again shortly."},
    {FailureReason::KeepsStopping, "keeps-stopping",
     "页面一再意外停止，因此不再自动重新加载。请点击“重试”再次加载。",
     "The page keeps stopping unexpectedly, so it is no longer loaded again on its own. Press Retry to "
     "load it again."},
    {FailureReason::NotAnswering, "not-answering", "服务器长时间没有响应。",
     "The server has not started to answer for a long time."},
}};

const Explanation& explanation(FailureReason reason) {
    for (const Explanation& e : kExplanations) {
        if (e.reason == reason) return e;
    }
    return kExplanations.back();
}

std::optional<FailureReason> reason_for(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::NoNetwork:
            return FailureReason::NoNetwork;
        case LoadFailure::HostNotFound:
            return FailureReason::HostNotFound;
        case LoadFailure::ConnectionRefused:
            return FailureReason::ConnectionRefused;
        case LoadFailure::TimedOut:
            return FailureReason::TimedOut;
        case LoadFailure::Tls:
            return FailureReason::Tls;
        case LoadFailure::ConnectionFailed:
            return FailureReason::ConnectionFailed;
        case LoadFailure::Cancelled:
        case LoadFailure::NotNetwork:
            return std::nullopt;
    }
    return std::nullopt;
}

// Only a web address can fail on the network and be tried again; the failure page itself and
// other built-in documents are not.
bool is_web_address(std::string_view url) {
    const auto parsed = Url::parse(url);
    return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

// JSON text that can stand inside a script element: nothing in it can end the element or open
// markup, and the two line separators JavaScript once rejected in strings are escaped as well.
std::string script_safe_json(const nlohmann::json& value) {
    const std::string text = dump_json(value);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string_view failure_reason_name(FailureReason reason) { return explanation(reason).name; }

std::chrono::milliseconds LoadRecovery::retry_delay(int attempt) const {
    auto delay = timing_.first_retry;
    for (int i = 0; i < attempt && delay < timing_.longest_retry; ++i) delay *= 2;
    return std::min(delay, timing_.longest_retry);
}

RecoveryStep LoadRecovery::show_failure_page(std::string url, FailureReason reason) {
    // A failure of the address that is being retried counts as one more attempt; any other starts
    // the back-off afresh.
    attempt_ = failed_url_ && *failed_url_ == url ? attempt_ + 1 : 0;
    failed_url_ = url;
    failed_reason_ = reason;
    awaiting_answer_.reset();
    RecoveryStep step;
    step.action = RecoveryStep::Action::ShowFailurePage;
    step.url = std::move(url);
    step.reason = reason;
    if (reason == FailureReason::Crashed) {
        // The second end in a row waits the first delay.
        step.retry_in = retry_delay(std::max(0, crash_run_ - 2));
    } else if (reason != FailureReason::KeepsStopping) {
        step.retry_in = retry_delay(attempt_);
    }
    return step;
}

RecoveryStep LoadRecovery::load_failed(std::string_view url, LoadFailure failure) {
    awaiting_answer_.reset();
    const auto reason = reason_for(failure);
    if (!reason || !is_web_address(url)) return {};
    return show_failure_page(std::string(url), *reason);
}

void LoadRecovery::load_finished(std::string_view url, Clock::time_point now) {
    awaiting_answer_.reset();
    if (!is_web_address(url)) return;  // the failure page itself
    failed_url_.reset();
    attempt_ = 0;
    last_page_url_ = std::string(url);
    last_loaded_ = now;
    unresponsive_since_.reset();
}

std::string LoadRecovery::current_page(std::string_view url) const {
    // The page that was shown, or the one the failure page stands for.
    return is_web_address(url) ? std::string(url) : failed_url_.value_or(last_page_url_);
}

RecoveryStep LoadRecovery::process_failed(ProcessFailure failure, std::string_view url,
                                          Clock::time_point now) {
    switch (failure) {
        case ProcessFailure::EngineEnded:
            failed_url_.reset();
            unresponsive_since_.reset();
            asking_ = false;
            return {RecoveryStep::Action::RecreateWebView, current_page(url)};
        case ProcessFailure::ContentUnresponsive:
            return content_unresponsive(now);
        case ProcessFailure::ContentEnded:
            break;
    }
    return content_ended(url, now);
}

RecoveryStep LoadRecovery::content_ended(std::string_view url, Clock::time_point now) {
    unresponsive_since_.reset();
    std::string page = current_page(url);
    // A page that ran for a while since its last load, after the last end, has stopped ending.
    const bool ran_a_while = last_loaded_ && (!last_crash_ || *last_loaded_ > *last_crash_) &&
                             now - *last_loaded_ >= timing_.crash_window;
    if (ran_a_while) crash_run_ = 0;
    ++crash_run_;
    last_crash_ = now;
    if (page.empty()) return {};
    if (crash_run_ >= timing_.crashes_before_waiting) {
        return show_failure_page(std::move(page), FailureReason::KeepsStopping);
    }
    if (failed_url_ || !is_web_address(url)) {
        // The failure page itself went away: show it again, as it was, rather than reload the
        // built-in page.
        const bool again = failed_url_.has_value();
        if (again) --attempt_;
        return show_failure_page(std::move(page), again ? failed_reason_ : FailureReason::ConnectionFailed);
    }
    if (crash_run_ == 1) return {RecoveryStep::Action::Reload, std::move(page)};
    return show_failure_page(std::move(page), FailureReason::Crashed);
}

RecoveryStep LoadRecovery::content_unresponsive(Clock::time_point now) {
    // A report long after the last one starts a new spell.
    if (!unresponsive_since_ || now - last_unresponsive_report_ > timing_.unresponsive_report_gap) {
        unresponsive_since_ = now;
    }
    last_unresponsive_report_ = now;
    if (asking_ || now - *unresponsive_since_ < timing_.unresponsive_before_asking) return {};
    asking_ = true;
    return {RecoveryStep::Action::AskWaitOrReload};
}

void LoadRecovery::process_responsive() { unresponsive_since_.reset(); }

RecoveryStep LoadRecovery::wait_or_reload_answered(WaitOrReload answer, Clock::time_point now) {
    asking_ = false;
    if (answer == WaitOrReload::kWait) {
        // Asked again after another while, if the page still does not respond by then.
        if (unresponsive_since_) unresponsive_since_ = now;
        return {};
    }
    unresponsive_since_.reset();
    return {RecoveryStep::Action::Reload};
}

RecoveryStep LoadRecovery::network_available() {
    // Only a failure on the way to the server may have been the network's.
    if (!failed_url_ || failed_reason_ == FailureReason::Crashed ||
        failed_reason_ == FailureReason::KeepsStopping)
        return {};
    return {RecoveryStep::Action::Navigate, *failed_url_};
}

std::optional<std::uint64_t> LoadRecovery::navigation_started(std::string_view url) {
    if (!is_web_address(url)) return std::nullopt;
    awaiting_answer_ = std::string(url);
    return ++answer_wait_;
}

void LoadRecovery::answer_arrived() { awaiting_answer_.reset(); }

RecoveryStep LoadRecovery::answer_overdue(std::uint64_t wait) {
    if (!awaiting_answer_ || wait != answer_wait_) return {};
    // The load goes on: a slow service may still answer, and the notice goes when it does.
    std::string url = std::move(*awaiting_answer_);
    awaiting_answer_.reset();
    return {RecoveryStep::Action::ShowNotice, std::move(url), FailureReason::NotAnswering};
}

PageNotice not_answering_notice() {
    const Explanation& e = explanation(FailureReason::NotAnswering);
    return {std::string(e.zh) + "仍在等待。 " + std::string(e.en) + " Still waiting.", "重试 / Retry"};
}

WaitOrReloadQuestion wait_or_reload_question(std::string_view product_name) {
    return {std::string(product_name),
            "页面没有响应。您可以等待它恢复响应，或者重新加载页面（未保存的内容将会丢失）。\n\n"
            "The page is not responding. You can wait for it to respond, or reload it (what has not been "
            "saved will be lost).",
            "等待 / Wait", "重新加载 / Reload"};
}

std::string failure_page_html(std::string_view product_name, std::string_view url, FailureReason reason,
                              std::optional<std::chrono::milliseconds> retry_in) {
    const Explanation& e = explanation(reason);
    const nlohmann::json data = {
        {"product", product_name},
        {"reason", e.name},
        {"explanation", {{"zh", e.zh}, {"en", e.en}}},
        {"url", url},
        {"retryInMs", retry_in ? nlohmann::json(retry_in->count()) : nlohmann::json(nullptr)},
    };
    constexpr std::string_view kPlaceholder = "/*@failure@*/ null";
    std::string html(kFailurePageHtml);
    const auto at = html.find(kPlaceholder);
    if (at != std::string::npos) html.replace(at, kPlaceholder.size(), script_safe_json(data));
    return html;
}

}  // namespace qs
