// A page call with a recording reply, for command sets tested without the bridge.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/page_call.hpp"

namespace qs::fakes {

struct Outcome {
    bool answered = false;
    bool ok = false;
    nlohmann::json value;
};

// Calls `serve` with `command` and `arguments` from the web view `webview`; `served` is what serve
// returned.
template <typename Serve>
Outcome call_command(Serve&& serve, std::string command, CallArguments arguments,
                     std::string webview = "main", bool* served = nullptr) {
    Outcome outcome;
    PageCall call;
    call.command = std::move(command);
    call.arguments = std::move(arguments);
    call.window_label = webview;
    call.webview_label = webview;
    call.reply = ReplyChannel([&outcome](bool ok, const nlohmann::json& value) {
        outcome.answered = true;
        outcome.ok = ok;
        outcome.value = value;
    });
    const bool result = serve(call);
    if (served) *served = result;
    return outcome;
}

}  // namespace qs::fakes
