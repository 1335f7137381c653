/*
 * Turns a page's event calls into calls on the EventHub: the command name picks a branch, the
 * helpers read and check its arguments, and the hub's result becomes the reply. When a helper
 * comes back empty, the branch returns without a reply of its own, so the failed read must already
 * have answered the call.
 */
#include "shell/event_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "shell/call_arguments.hpp"

namespace qs {
namespace {

std::optional<std::string> event_name(ObjectArguments& args) {
    auto name = args.text("event");
    if (!name) return std::nullopt;
    auto checked = EventHub::check_name(*name);
    if (!checked) return args.fail<std::string>("event", checked.error());
    return name;
}

std::optional<EventTarget> event_target(ObjectArguments& args, bool required) {
    const nlohmann::json* value = args.find("target");
    if (value == nullptr) {
        if (required) return args.fail<EventTarget>("target", "missing required key");
        return EventTarget{};
    }
    auto target = EventTarget::from_json(*value, "target");
    if (!target) return args.fail<EventTarget>("target", target.error());
    return std::move(target).value();
}

// A missing payload becomes JSON null, so the hub is handed a value either way.
nlohmann::json payload(const ObjectArguments& args) {
    const nlohmann::json* value = args.find("payload");
    return value == nullptr ? nlohmann::json() : *value;
}

}  // namespace

bool serve_event_command(EventHub& hub, PageCall& call) {
    const std::string& command = call.command;
    // Tested before the arguments are read, so a command of another set leaves with the call
    // untouched.
    if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to")
        return false;
    ObjectArguments args(call);
    if (!args.readable()) return true;

    if (command == "listen") {
        const auto event = event_name(args);
        if (!event) return true;
        auto target = event_target(args, false);
        if (!target) return true;
        const auto handler = args.whole_number("handler");
        if (!handler) return true;
        // The label comes from the call and not from its arguments, so a page cannot name another
        // web view here.
        auto id = hub.listen(call.webview_label, *event, std::move(*target), *handler);
        if (!id) {
            call.reply.reject(id.error());
        } else {
            call.reply.resolve(*id);
        }
    } else if (command == "unlisten") {
        const auto id = args.whole_number("eventId");
        if (!id) return true;
        // The sign is tested before the cast: -1 would otherwise turn into 18446744073709551615.
        if (*id < 0 || !hub.unlisten(call.webview_label, static_cast<std::uint64_t>(*id))) {
            args.reject("eventId", "this page has no listener with id " + std::to_string(*id));
        } else {
            call.reply.resolve(nullptr);
        }
    } else {
        std::optional<EventTarget> target;
        if (command == "emit_to") {
            target = event_target(args, true);
            if (!target) return true;
        }
        const auto event = event_name(args);
        if (!event) return true;
        if (target) {
            hub.emit_to(*target, *event, payload(args));
        } else {
            hub.emit(*event, payload(args));
        }
        // Resolves even when no listener heard the event; the hub's count is dropped.
        call.reply.resolve(nullptr);
    }
    return true;
}

}  // namespace qs
