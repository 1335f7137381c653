// One call of a native command from page script, as handlers receive it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "policy/access_policy.hpp"

namespace qs {

// Raw bytes passed by the page instead of an arguments object.
struct BytePayload {
    std::vector<std::byte> bytes;
};

using CallArguments = std::variant<nlohmann::json, BytePayload>;

// Answers a call exactly once: the first resolve or reject wins, later ones are ignored.
class ReplyChannel {
public:
    using Sink = std::function<void(bool ok, const nlohmann::json& value)>;

    ReplyChannel() = default;
    explicit ReplyChannel(Sink sink) : sink_(std::move(sink)) {}

    void resolve(const nlohmann::json& value) { send(true, value); }
    void reject(const nlohmann::json& value) { send(false, value); }
    [[nodiscard]] bool answered() const noexcept { return answered_; }

private:
    void send(bool ok, const nlohmann::json& value) {
        if (answered_) return;
        answered_ = true;
        if (sink_) sink_(ok, value);
    }
    Sink sink_;
    bool answered_ = false;
};

struct PageCall {
    std::string command;  // the command name (for plugins: without the "plugin:<name>|" prefix)
    CallArguments arguments;
    ReplyChannel reply;
    GrantList grants;  // what the access check resolved (into the policy); no scope in this program
    std::string window_label;
    std::string webview_label;
};

// The program's handler for commands that are not plugin commands. Returns true when it claimed
// (and answered) the call.
using CommandHandler = std::function<bool(PageCall&)>;

}  // namespace qs
