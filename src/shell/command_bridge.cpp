#include "shell/command_bridge.hpp"

#include <cstdint>

#include "policy/call_check.hpp"
#include "support/base64.hpp"
#include "support/fatal_stop.hpp"
#include "support/json.hpp"

namespace qs {
namespace {

// Compares in time that depends only on the length of `given`, never on where the texts differ.
bool same_key(std::string_view given, std::string_view expected) noexcept {
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i) {
        const char e = i < expected.size() ? expected[i] : '\0';
        difference = static_cast<unsigned char>(
            difference | (static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(e)));
    }
    return difference == 0;
}

// The id the page gave its call: 1 to 15 decimal digits, so that it stays an exact number in
// page script.
std::optional<std::int64_t> parse_call_id(std::string_view digits) noexcept {
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    std::int64_t id = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + (c - '0');
    }
    return id;
}

// The command text of the call object `message`, with its arguments put into `call`; nullptr after
// rejecting the call.
const std::string* read_call(const nlohmann::json& message, PageCall& call) {
    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        call.reply.reject("invalid page call: \"cmd\" must be the command text");
        return nullptr;
    }
    const auto args = message.find("args");
    const auto bytes = message.find("bytes");
    if (args != message.end() && bytes == message.end()) {
        call.arguments = *args;
    } else if (bytes != message.end() && args == message.end() && bytes->is_string()) {
        auto decoded = base64_decode(bytes->get_ref<const std::string&>());
        if (!decoded) {
            call.reply.reject("invalid page call: \"bytes\" is not base64: " + decoded.error());
            return nullptr;
        }
        call.arguments = BytePayload{std::move(decoded).value()};
    } else {
        call.reply.reject(
            "invalid page call: exactly one of \"args\" (a JSON value) and \"bytes\" (base64) "
            "must be given");
        return nullptr;
    }

    return &cmd->get_ref<const std::string&>();
}

OriginContext make_origin_context(const AppManifest& manifest) {
    return OriginContext{manifest.config.frontend_location, local_asset_origin(), {}};
}

}  // namespace

CommandBridge::CommandBridge(std::string invocation_key, const CommandRegistry& registry,
                             CommandHandler handler, const AppManifest& manifest)
    : key_(std::move(invocation_key)),
      registry_(registry),
      handler_(std::move(handler)),
      manifest_(manifest),
      origins_(make_origin_context(manifest)) {}

void CommandBridge::handle_message(std::string_view body, std::string_view origin_url,
                                   std::string_view window_label, std::string_view webview_label,
                                   const ReplySender& reply, std::string_view refusal) {
    // The key is checked before anything else of the message is read, so a message without it costs
    // a comparison of 20 characters and, at most once a second, a line on standard error.
    if (body.size() < key_.size() || !same_key(body.substr(0, key_.size()), key_)) {
        dropped_.dropped();
        return;
    }
    body.remove_prefix(key_.size());

    // From here on every call gets exactly one reply.
    const auto newline = body.find('\n');
    const std::optional<std::int64_t> id = parse_call_id(body.substr(0, newline));
    PageCall call;
    call.reply = ReplyChannel([reply, id](bool ok, const nlohmann::json& value) {
        nlohmann::json envelope = {{"ok", ok}, {"value", value}};
        if (id) envelope["id"] = *id;
        reply(dump_json(envelope));
    });
    call.window_label = std::string(window_label);
    call.webview_label = std::string(webview_label);
    if (newline == std::string_view::npos || !id) {
        call.reply.reject(
            "invalid page call: the key must be followed by the call id in decimal digits and a "
            "line feed");
        return;
    }
    if (!refusal.empty()) {
        call.reply.reject(std::string(refusal));
        return;
    }
    auto parsed = parse_json_limited(body.substr(newline + 1));
    if (!parsed) {
        call.reply.reject("invalid page call: " + parsed.error());
        return;
    }
    const nlohmann::json& message = *parsed;
    if (!message.is_object()) {
        call.reply.reject("invalid page call: the call must be a JSON object");
        return;
    }

    const std::string* command_text = read_call(message, call);
    if (command_text == nullptr) return;
    dispatch(call, *command_text, origin_url);
    if (!call.reply.answered()) call.reply.reject("Command " + *command_text + " gave no answer");
}

void CommandBridge::dispatch(PageCall& call, std::string_view command_text, std::string_view origin_url) {
    // Classification depends on nothing but the URL text, and a page sends its calls from one URL,
    // so the last answer is kept.
    if (!last_origin_ || last_origin_url_ != origin_url) {
        last_origin_ = classify_origin(origin_url, origins_);
        last_origin_url_ = std::string(origin_url);
    }
    const CallOrigin& origin = *last_origin_;
    CallDecision decision =
        decide_call(command_text, look_up_call(manifest_.policy, manifest_.catalog, command_text,
                                               call.window_label, call.webview_label, origin));
    if (const auto* refusal = std::get_if<Refusal>(&decision)) {
        call.reply.reject(refusal->text);
        return;
    }
    const Route& route = std::get<Route>(decision);
    call.grants = route.grants;

    if (route.target == RouteTarget::kProgram) {
        call.command = std::string(command_text);
        if (!handler_(call)) call.reply.reject(program_command_not_found_text(command_text));
        return;
    }

    call.command = std::string(route.command_name);
    if (const CommandFn* run = registry_.find(CommandRegistry::key(route.plugin_name, route.command_name))) {
        (*run)(call);
    } else if (registry_.has_set(route.plugin_name)) {
        call.reply.reject(plugin_command_not_found_text(route.command_name));
    } else {
        call.reply.reject(plugin_not_found_text(route.plugin_name));
    }
}

}  // namespace qs
