// Named events from native code and from page script to the listeners pages registered. The hub
// decides who hears an event; the backend only carries one JSON message to a web view's page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace qs {

// The longest event name, in bytes.
inline constexpr std::size_t kLongestEventName = 1024;
// The most listeners one page (one web view's document) holds at once.
inline constexpr std::size_t kMostListenersPerPage = 10'000;

// Whose events a listener hears, or to whom an event goes.
struct EventTarget {
    enum class Kind { kAny, kWindow, kWebview };
    Kind kind = Kind::kAny;
    std::string label;  // empty for kAny

    // Reads {"kind": "any"} or {"kind": "window"|"webview", "label": "<label>"}; null is any.
    // `what` names the argument in the error text.
    static Result<EventTarget> from_json(const nlohmann::json& value, std::string_view what);
    static EventTarget window(std::string label) { return {Kind::kWindow, std::move(label)}; }

    friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

class EventHub {
public:
    // Hands `message` (one JSON value) to the page in the web view `webview_label`. A web view that
    // is gone, or whose page went away, drops it.
    using Deliver = std::function<void(std::string_view webview_label, std::string message)>;

    explicit EventHub(Deliver deliver) : deliver_(std::move(deliver)) {}

    // Event names are made of letters, digits, '-', '/', ':' and '_', at most kLongestEventName bytes.
    static Result<void> check_name(std::string_view name);

    // Registers the page handler `handler` of the web view `webview_label` for `event` from
    // `target`; returns the listener's id, unique within the run. A page that holds
    // kMostListenersPerPage listeners already is refused.
    Result<std::uint64_t> listen(std::string_view webview_label, std::string_view event, EventTarget target,
                                 std::int64_t handler);
    // Removes a listener the web view `webview_label` registered; false when it has none by that id.
    bool unlisten(std::string_view webview_label, std::uint64_t id);

    // Sends `event` to every listener of it. Returns the number of listeners it reached.
    std::size_t emit(std::string_view event, const nlohmann::json& payload);
    // Sends `event` to the listeners registered for `target` and to those that hear any target.
    std::size_t emit_to(const EventTarget& target, std::string_view event, const nlohmann::json& payload);

    // The page of the web view went away (a new document, or the web view is gone): its listeners
    // go with it.
    void forget_webview(std::string_view webview_label);

    // Listeners of `event` that a message to `target` would reach.
    [[nodiscard]] bool has_listeners(const EventTarget& target, std::string_view event) const;
    [[nodiscard]] std::size_t listener_count() const noexcept { return listeners_.size(); }

private:
    struct Listener {
        std::string webview;
        std::string event;
        EventTarget target;
        std::int64_t handler;
    };

    std::size_t send(const EventTarget* target, std::string_view event, const nlohmann::json& payload);
    void erase(std::map<std::uint64_t, Listener>::iterator it);

    Deliver deliver_;
    std::map<std::uint64_t, Listener> listeners_;
    // Listener ids by event name; looked up by the name as sent, without a copy of it.
    std::map<std::string, std::set<std::uint64_t>, std::less<>> by_event_;
    // How many listeners each web view's page holds.
    std::map<std::string, std::size_t, std::less<>> per_webview_;
    std::uint64_t next_id_ = 1;
};

}  // namespace qs
