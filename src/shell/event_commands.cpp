#include "shell/event_commands.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include "shell/call_arguments.hpp"

namespace qs {
namespace {

// The arguments of an event command: an object, read key by key with errors that name the key.
class EventArguments {
public:
    explicit EventArguments(PageCall& call) : call_(call) {}

    // False (after rejecting the call) when the arguments are not an object.
    bool readable() {
        const auto* json = std::get_if<nlohmann::json>(&call_.arguments);
        if (json != nullptr && json->is_object()) {
            args_ = json;
            return true;
        }
        call_.reply.reject("command " + call_.command + " expects an object of arguments");
        return false;
    }

    const nlohmann::json* find(const char* key) const {
        const auto it = args_->find(key);
        return it == args_->end() ? nullptr : &*it;
    }

    std::optional<std::string> event_name() {
        const nlohmann::json* value = find("event");
        if (value == nullptr) return fail("event", "missing required key");
        if (!value->is_string()) return fail("event", "expected a text, got " + describe_json_value(*value));
        auto checked = EventHub::check_name(value->get_ref<const std::string&>());
        if (!checked) return fail("event", checked.error());
        return value->get<std::string>();
    }

    std::optional<EventTarget> target(bool required) {
        const nlohmann::json* value = find("target");
        if (value == nullptr) {
            if (required) return fail<EventTarget>("target", "missing required key");
            return EventTarget{};
        }
        auto target = EventTarget::from_json(*value, "target");
        if (!target) return fail<EventTarget>("target", target.error());
        return std::move(target).value();
    }

    // A whole number that page script holds exactly (at most 2^53).
    std::optional<std::int64_t> whole_number(const char* key) {
        constexpr std::int64_t kLargest = std::int64_t{1} << 53;
        const nlohmann::json* value = find(key);
        if (value == nullptr) return fail<std::int64_t>(key, "missing required key");
        if (value->is_number_unsigned() && value->get<std::uint64_t>() <= kLargest) {
            return value->get<std::int64_t>();
        }
        if (value->is_number_integer() && value->get<std::int64_t>() >= -kLargest &&
            value->get<std::int64_t>() <= kLargest) {
            return value->get<std::int64_t>();
        }
        return fail<std::int64_t>(key, "expected a whole number, got " + describe_json_value(*value));
    }

    nlohmann::json payload() const {
        const nlohmann::json* value = find("payload");
        return value == nullptr ? nlohmann::json() : *value;
    }

    void reject(std::string_view key, const std::string& reason) {
        call_.reply.reject(invalid_args_text(call_.command, key, reason));
    }

private:
    template <typename T = std::string>
    std::optional<T> fail(std::string_view key, const std::string& reason) {
        reject(key, reason);
        return std::nullopt;
    }

    PageCall& call_;
    const nlohmann::json* args_ = nullptr;
};

}  // namespace

bool serve_event_command(EventHub& hub, PageCall& call) {
    const std::string& command = call.command;
    if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to")
        return false;
    EventArguments args(call);
    if (!args.readable()) return true;

    if (command == "listen") {
        const auto event = args.event_name();
        if (!event) return true;
        auto target = args.target(false);
        if (!target) return true;
        const auto handler = args.whole_number("handler");
        if (!handler) return true;
        auto id = hub.listen(call.webview_label, *event, std::move(*target), *handler);
        if (!id) {
            call.reply.reject(id.error());
        } else {
            call.reply.resolve(*id);
        }
    } else if (command == "unlisten") {
        const auto id = args.whole_number("eventId");
        if (!id) return true;
        if (*id < 0 || !hub.unlisten(call.webview_label, static_cast<std::uint64_t>(*id))) {
            args.reject("eventId", "this page has no listener with id " + std::to_string(*id));
        } else {
            call.reply.resolve(nullptr);
        }
    } else {
        std::optional<EventTarget> target;
        if (command == "emit_to") {
            target = args.target(true);
            if (!target) return true;
        }
        const auto event = args.event_name();
        if (!event) return true;
        if (target) {
            hub.emit_to(*target, *event, args.payload());
        } else {
            hub.emit(*event, args.payload());
        }
        call.reply.resolve(nullptr);
    }
    return true;
}

}  // namespace qs
