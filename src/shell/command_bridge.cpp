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
        difference = static_cast<unsigned char>(difference | (static_cast<unsigned char>(given[i]) ^
                                                              static_cast<unsigned char>(e)));
    }
    return difference == 0;
}

OriginContext make_origin_context(const AppManifest& manifest) {
    auto asset_origin = parse_local_asset_origin();
    if (!asset_origin) fatal_stop("the local asset origin does not parse: " + asset_origin.error());
    return OriginContext{manifest.config.frontend_location, std::move(asset_origin).value(), {}};
}

}  // namespace

CommandBridge::CommandBridge(std::string invocation_key, CommandHandler handler, const AppManifest& manifest,
                             const std::vector<std::unique_ptr<Facility>>& facilities,
                             BuiltinCommands::WindowLookup windows)
    : key_(std::move(invocation_key)),
      handler_(std::move(handler)),
      manifest_(manifest),
      facilities_(facilities),
      builtins_(manifest, std::move(windows)),
      origins_(make_origin_context(manifest)) {}

void CommandBridge::handle_message(std::string_view body, std::string_view origin_url,
                                   std::string_view window_label, std::string_view webview_label,
                                   const ReplySender& reply) {
    // Until the key is known to be right, nothing is answered and nothing of the message is echoed.
    auto parsed = parse_json_limited(body);
    if (!parsed || !parsed->is_object()) {
        write_stderr_line("command bridge: dropped a page message that is not a JSON call object");
        return;
    }
    const nlohmann::json& message = *parsed;
    const auto key = message.find("key");
    if (key == message.end() || !key->is_string()) {
        write_stderr_line("command bridge: dropped a page call without an invocation key");
        return;
    }
    if (!same_key(key->get_ref<const std::string&>(), key_)) {
        write_stderr_line(kWrongInvocationKeyLine);
        return;
    }

    // From here on every call gets exactly one reply.
    nlohmann::json id = nullptr;
    if (auto it = message.find("id"); it != message.end() && it->is_number_integer()) id = *it;
    PageCall call;
    call.reply = ReplyChannel([reply, id](bool ok, const nlohmann::json& value) {
        nlohmann::json envelope = {{"ok", ok}, {"value", value}};
        if (!id.is_null()) envelope["id"] = id;
        reply(dump_json(envelope));
    });
    call.window_label = std::string(window_label);
    call.webview_label = std::string(webview_label);

    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) {
        call.reply.reject("invalid page call: \"cmd\" must be the command text");
        return;
    }
    const std::string& command_text = cmd->get_ref<const std::string&>();
    const auto args = message.find("args");
    const auto bytes = message.find("bytes");
    if (args != message.end() && bytes == message.end()) {
        call.arguments = *args;
    } else if (bytes != message.end() && args == message.end() && bytes->is_string()) {
        auto decoded = base64_decode(bytes->get_ref<const std::string&>());
        if (!decoded) {
            call.reply.reject("invalid page call: \"bytes\" is not base64: " + decoded.error());
            return;
        }
        call.arguments = BytePayload{std::move(decoded).value()};
    } else {
        call.reply.reject("invalid page call: exactly one of \"args\" (a JSON value) and \"bytes\" (base64) "
                          "must be given");
        return;
    }

    dispatch(call, command_text, origin_url);
    if (!call.reply.answered()) call.reply.reject("Command " + command_text + " gave no answer");
}

void CommandBridge::dispatch(PageCall& call, std::string_view command_text, std::string_view origin_url) {
    // Classification depends on nothing but the URL text, and a page sends its calls from one URL,
    // so the last answer is kept.
    if (!last_origin_ || last_origin_url_ != origin_url) {
        last_origin_ = classify_origin(origin_url, origins_);
        last_origin_url_ = std::string(origin_url);
    }
    const CallOrigin& origin = *last_origin_;
    CallLookup lookup;
    {
        std::lock_guard lock(authority_);
        lookup = look_up_call(manifest_.policy, manifest_.catalog, command_text, call.window_label,
                              call.webview_label, origin);
    }
    CallDecision decision = decide_call(command_text, std::move(lookup));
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
    if (BuiltinCommands::has_set(route.plugin_name)) {
        if (!builtins_.handle(route.plugin_name, call)) {
            call.reply.reject(plugin_command_not_found_text(route.command_name));
        }
        return;
    }
    for (const auto& facility : facilities_) {
        if (facility->name() == route.plugin_name) {
            if (!facility->handle_command(call)) call.reply.reject(plugin_command_not_found_text(route.command_name));
            return;
        }
    }
    call.reply.reject(plugin_not_found_text(route.plugin_name));
}

}  // namespace qs
