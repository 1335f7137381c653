#include "shell/load_recovery.hpp"

#include <algorithm>
#include <array>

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

constexpr std::array<Explanation, 7> kExplanations = {{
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
    {FailureReason::Crashed, "crashed", "页面多次意外停止。", "The page stopped unexpectedly several times."},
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
    RecoveryStep step;
    step.action = RecoveryStep::Action::ShowFailurePage;
    step.url = std::move(url);
    step.reason = reason;
    step.retry_in = retry_delay(attempt_);
    return step;
}

RecoveryStep LoadRecovery::load_failed(std::string_view url, LoadFailure failure) {
    const auto reason = reason_for(failure);
    if (!reason || !is_web_address(url)) return {};
    return show_failure_page(std::string(url), *reason);
}

void LoadRecovery::load_finished(std::string_view url) {
    if (!is_web_address(url)) return;  // the failure page itself
    failed_url_.reset();
    attempt_ = 0;
    last_page_url_ = std::string(url);
}

RecoveryStep LoadRecovery::process_failed(ProcessFailure failure, std::string_view url,
                                          Clock::time_point now) {
    // The page that was shown, or the one the failure page stands for.
    std::string page = is_web_address(url) ? std::string(url) : failed_url_.value_or(last_page_url_);
    if (failure == ProcessFailure::EngineEnded) {
        failed_url_.reset();
        return {RecoveryStep::Action::RecreateWebView, std::move(page)};
    }
    while (!crashes_.empty() && now - crashes_.front() >= timing_.crash_window) crashes_.pop_front();
    crashes_.push_back(now);
    if (static_cast<int>(crashes_.size()) >= timing_.crashes_for_failure_page && !page.empty()) {
        crashes_.clear();
        return show_failure_page(std::move(page), FailureReason::Crashed);
    }
    if (failed_url_ || !is_web_address(url)) {
        // The failure page itself went away: show it again rather than reload the built-in page.
        if (page.empty()) return {};
        const bool again = failed_url_.has_value();
        if (again) --attempt_;
        return show_failure_page(std::move(page), again ? failed_reason_ : FailureReason::ConnectionFailed);
    }
    return {RecoveryStep::Action::Reload, std::move(page)};
}

RecoveryStep LoadRecovery::network_available() {
    if (!failed_url_) return {};
    return {RecoveryStep::Action::Navigate, *failed_url_};
}

std::string failure_page_html(std::string_view product_name, std::string_view url, FailureReason reason,
                              std::chrono::milliseconds retry_in) {
    const Explanation& e = explanation(reason);
    const nlohmann::json data = {
        {"product", product_name},
        {"reason", e.name},
        {"explanation", {{"zh", e.zh}, {"en", e.en}}},
        {"url", url},
        {"retryInMs", retry_in.count()},
    };
    constexpr std::string_view kPlaceholder = "/*@failure@*/ null";
    std::string html(kFailurePageHtml);
    const auto at = html.find(kPlaceholder);
    if (at != std::string::npos) html.replace(at, kPlaceholder.size(), script_safe_json(data));
    return html;
}

}  // namespace qs
