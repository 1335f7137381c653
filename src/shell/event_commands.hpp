// The `event` command set: pages listen to, stop listening to and send named events.
//   plugin:event|listen    {"event", "target"?, "handler"} → listener id
//   plugin:event|unlisten  {"eventId"} → null
//   plugin:event|emit      {"event", "payload"?} → null
//   plugin:event|emit_to   {"target", "event", "payload"?} → null
#pragma once

#include "shell/event_hub.hpp"
#include "shell/page_call.hpp"

namespace qs {

// Serves `call.command` of the event set; false when the set has no such command.
bool serve_event_command(EventHub& hub, PageCall& call);

}  // namespace qs
