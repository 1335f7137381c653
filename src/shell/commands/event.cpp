// The `event` command set: pages listen to, stop listening to and send named events.
//   plugin:event|listen    {"event", "target"?, "handler"} → listener id
//   plugin:event|unlisten  {"eventId"} → null
//   plugin:event|emit      {"event", "payload"?} → null
//   plugin:event|emit_to   {"target", "event", "payload"?} → null

#include <cstdint>
#include <optional>
#include <string>

#include "shell/call_arguments.hpp"
#include "shell/commands/sets.hpp"

namespace qs {
namespace {

// Gives the checked name, or nullopt once `args` has rejected the call, so callers return without
// replying again.
std::optional<std::string> event_name(ObjectArguments& args) {
    auto name = args.text("event");
    if (!name) return std::nullopt;
    auto checked = EventHub::check_name(*name);
    if (!checked) return args.fail<std::string>("event", checked.error());
    return name;
}

// A missing target is an error only when `required` is set; otherwise a default-made EventTarget
// stands in. A target that is present but malformed is rejected either way.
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

// A left-out payload becomes JSON null, the same as a page sending null outright; a given one is
// copied.
nlohmann::json payload(const ObjectArguments& args) {
    const nlohmann::json* value = args.find("payload");
    return value == nullptr ? nlohmann::json() : *value;
}

void listen(EventHub& hub, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto event = event_name(args);
    if (!event) return;
    auto target = event_target(args, false);
    if (!target) return;
    const auto handler = args.whole_number("handler");
    if (!handler) return;
    // The listener is filed under the calling web view's label, the same label `unlisten` passes
    // along with the id.
    auto id = hub.listen(call.webview_label, *event, std::move(*target), *handler);
    if (!id) {
        call.reply.reject(id.error());
    } else {
        call.reply.resolve(*id);
    }
}

void unlisten(EventHub& hub, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto id = args.whole_number("eventId");
    if (!id) return;
    // The sign is tested before the cast, since -1 would turn into 18446744073709551615. Negative
    // and unknown ids get the same rejection.
    if (*id < 0 || !hub.unlisten(call.webview_label, static_cast<std::uint64_t>(*id))) {
        args.reject("eventId", "this page has no listener with id " + std::to_string(*id));
    } else {
        call.reply.resolve(nullptr);
    }
}

void emit(EventHub& hub, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto event = event_name(args);
    if (!event) return;
    hub.emit(*event, payload(args));
    call.reply.resolve(nullptr);
}

void emit_to(EventHub& hub, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return;
    // Unlike in `listen`, the target must be given. It is read before the event, so a call lacking
    // both keys is rejected for the target.
    const auto target = event_target(args, true);
    if (!target) return;
    const auto event = event_name(args);
    if (!event) return;
    hub.emit_to(*target, *event, payload(args));
    call.reply.resolve(nullptr);
}

constexpr CommandOf<EventHub> kEventCommands[] = {
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", emit},
    {"emit_to", emit_to},
};

}  // namespace

// The hub is bound by reference, without ownership, so it must outlive the table.
CommandTable event_commands(EventHub& hub) { return bind_commands(hub, kEventCommands); }

}  // namespace qs
