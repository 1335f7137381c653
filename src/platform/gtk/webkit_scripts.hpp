// Scripts of the WebKitGTK backend itself, embedded from src/platform/gtk/scripts/.
#pragma once

#include <string_view>

namespace qs {

// Runs in the top frame's private script world and relays page calls to the native channel.
extern const std::string_view kWebKitMessageRelayScript;

// The page's transport to the relay, put in the page scripts' kPageTransportSlot.
extern const std::string_view kWebKitPageTransport;

}  // namespace qs
