/*
 * Keeps the listeners and works out which page handlers an event goes to. Three maps hold the
 * state: `listeners_` owns the entries, while `by_event_` and `per_webview_` are indexes derived
 * from it, so listen() and erase() must change all three together. Both emit calls run through
 * send(), which finds ids by event name, filters them by target and hands each web view concerned
 * one message.
 */
#include "shell/event_hub.hpp"

#include <string>
#include <vector>

#include "support/json.hpp"

namespace qs {
namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

// A null `sent_to` is a plain emit and reaches everyone. Otherwise a listener for any target hears
// the event, as does one whose kind and label both match. Sending to kAny through emit_to()
// therefore reaches just the kAny listeners, not one registered for window "main".
bool reaches(const EventTarget& listening_to, const EventTarget* sent_to) {
    return sent_to == nullptr || listening_to.kind == EventTarget::Kind::kAny || listening_to == *sent_to;
}

}  // namespace

Result<EventTarget> EventTarget::from_json(const nlohmann::json& value, std::string_view what) {
    const std::string prefix = "invalid `" + std::string(what) + "`: ";
    if (value.is_null()) return EventTarget{};
    if (!value.is_object()) return make_error(prefix + "expected an object with a `kind`");
    const auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) {
        return make_error(prefix + "`kind` must be \"any\", \"window\" or \"webview\"");
    }
    const auto& name = kind->get_ref<const std::string&>();
    // A label beside "any" is ignored, so the result equals a default target.
    if (name == "any") return EventTarget{};
    EventTarget target;
    if (name == "window") {
        target.kind = Kind::kWindow;
    } else if (name == "webview") {
        target.kind = Kind::kWebview;
    } else {
        return make_error(prefix + "`kind` must be \"any\", \"window\" or \"webview\"");
    }
    const auto label = value.find("label");
    if (label == value.end() || !label->is_string() || label->get_ref<const std::string&>().empty()) {
        return make_error(prefix + "a " + name + " target needs a `label` text");
    }
    target.label = label->get<std::string>();
    return target;
}

Result<void> EventHub::check_name(std::string_view name) {
    if (name.empty()) return make_error("an event name cannot be empty");
    if (name.size() > kLongestEventName) {
        return make_error("an event name is at most " + std::to_string(kLongestEventName) +
                          " bytes long; this one has " + std::to_string(name.size()));
    }
    for (const char c : name) {
        if (!is_name_char(c)) {
            // A long name is shown by its start only.
            constexpr std::size_t kShown = 64;
            std::string shown(name.substr(0, kShown));
            if (name.size() > kShown) shown += "...";
            return make_error("invalid event name " + dump_json(shown) +
                              ": only letters, digits, '-', '/', ':' and '_' are allowed");
        }
    }
    return {};
}

Result<std::uint64_t> EventHub::listen(std::string_view webview_label, std::string_view event,
                                       EventTarget target, std::int64_t handler) {
    QS_TRY(check_name(event));
    const auto held = per_webview_.find(webview_label);
    // With 9,999 listeners held one more is taken; with 10,000 the call fails before an id is used
    // up.
    if (held != per_webview_.end() && held->second >= kMostListenersPerPage) {
        return make_error(ErrorKind::kRefused, "a page holds at most " +
                                                   std::to_string(kMostListenersPerPage) +
                                                   " listeners; unlisten one before adding another");
    }
    // Ids only rise, so an id kept after unlisten() does not come to name a newer listener.
    const std::uint64_t id = next_id_++;
    listeners_.emplace(id,
                       Listener{std::string(webview_label), std::string(event), std::move(target), handler});
    by_event_[std::string(event)].insert(id);
    // `held` is still valid here, since just the other two maps have changed since the lookup.
    if (held != per_webview_.end()) {
        ++held->second;
    } else {
        per_webview_.emplace(std::string(webview_label), 1);
    }
    return id;
}

bool EventHub::unlisten(std::string_view webview_label, std::uint64_t id) {
    const auto it = listeners_.find(id);
    // An id that belongs to another web view gets the same answer as an unknown one, and its
    // listener stays.
    if (it == listeners_.end() || it->second.webview != webview_label) return false;
    erase(it);
    return true;
}

// Takes one listener out of all three maps. An event or web view left with none loses its index
// entry too, so the indexes do not grow with names no longer in use.
void EventHub::erase(std::map<std::uint64_t, Listener>::iterator it) {
    const auto ids = by_event_.find(it->second.event);
    if (ids != by_event_.end()) {
        ids->second.erase(it->first);
        if (ids->second.empty()) by_event_.erase(ids);
    }
    if (const auto held = per_webview_.find(it->second.webview); held != per_webview_.end()) {
        if (--held->second == 0) per_webview_.erase(held);
    }
    // Goes last: the lookups above read the event and web view from this entry.
    listeners_.erase(it);
}

std::size_t EventHub::emit(std::string_view event, const nlohmann::json& payload) {
    return send(nullptr, event, payload);
}

std::size_t EventHub::emit_to(const EventTarget& target, std::string_view event,
                              const nlohmann::json& payload) {
    return send(&target, event, payload);
}

bool EventHub::has_listeners(const EventTarget& target, std::string_view event) const {
    const auto ids = by_event_.find(event);
    if (ids == by_event_.end()) return false;
    // Applies the same test as send() and stops at the first match. at() relies on every indexed
    // id being in `listeners_`.
    for (const std::uint64_t id : ids->second) {
        if (reaches(listeners_.at(id).target, &target)) return true;
    }
    return false;
}

std::size_t EventHub::send(const EventTarget* target, std::string_view event, const nlohmann::json& payload) {
    const auto ids = by_event_.find(event);
    if (ids == by_event_.end()) return 0;
    // One message per web view, naming the page handlers it is for.
    std::map<std::string, std::vector<std::int64_t>, std::less<>> handlers;
    std::size_t reached = 0;
    for (const std::uint64_t id : ids->second) {
        const Listener& listener = listeners_.at(id);
        if (!reaches(listener.target, target)) continue;
        // Handlers 4 and 7 of "main" become one message with "handlers": [4, 7], while `reached`
        // counts 2. Ids are walked in rising order, so a page's handlers are listed in the order
        // they registered.
        handlers[listener.webview].push_back(listener.handler);
        ++reached;
    }
    // Delivery may reach back into the hub (a page gone on the way is forgotten), so the messages
    // are made before any is handed on.
    std::vector<std::pair<std::string, std::string>> messages;
    for (auto& [webview, list] : handlers) {
        const nlohmann::json message = {
            {"kind", "event"}, {"event", event}, {"handlers", list}, {"payload", payload}};
        messages.emplace_back(webview, dump_json(message));
    }
    for (auto& [webview, message] : messages) deliver_(webview, std::move(message));
    // Counts the listeners matched before delivery, not the messages a page took.
    return reached;
}

void EventHub::forget_webview(std::string_view webview_label) {
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        // The next position is taken first, because erase() invalidates `it`.
        auto next = std::next(it);
        if (it->second.webview == webview_label) erase(it);
        it = next;
    }
}

}  // namespace qs
