// The bridge's one entry point, fed whole page messages the way a web view hands them over.
//
// A message is the invocation key, the call id in decimal digits, a line feed and the call as a JSON
// object. Input: byte 0 odd puts the bridge's own key in front of the rest (so the fuzzer need not
// guess it), even leaves the rest as it is; byte 1 picks the page's URL; the rest is the message.
// The program's manifest, command router and shell-integration facility answer, with an opener that
// only counts; no window exists.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check.hpp"
#include "lib/command_router.hpp"
#include "no_platform.hpp"
#include "policy/call_origin.hpp"
#include "shell/command_bridge.hpp"
#include "shell/commands/sets.hpp"
#include "shell/menu_service.hpp"
#include "shell/shell_integration.hpp"
#include "shell/tray_service.hpp"

namespace {

using namespace qs;

// The front-end location (Local), the local asset origin (Local) and another site (Remote).
const std::array<std::string, 3> kOrigins = {
    std::string(kFrontendLocationText),
    std::string(kLocalAssetOrigin) + "/index.html",
    "https://elsewhere.example/page?x=1",
};

struct Harness {
    Harness() {
        facilities.push_back(std::make_unique<ShellIntegration>([this](const std::string&) {
            ++opens;
            return Result<void>();
        }));
        for (const auto& facility : facilities) {
            auto ready = facility->initialize(manifest.config.plugins.find(facility->name()), platform);
            QS_FUZZ_CHECK(ready.ok());
        }
        // A fixed key of the builder's length keeps every run reproducible.
        registry.emplace(
            make_command_registry(BuiltinServices{manifest, no_windows(), events, resources, menus, trays,
                                                  [](KnownFolder) { return std::nullopt; }},
                                  facilities));
        bridge.emplace("0123456789abcdefABCD", *registry, CommandRouter{}, manifest);
    }

    AppManifest manifest = build_app_manifest();
    fakes::NoPlatform platform;
    std::vector<std::unique_ptr<Facility>> facilities;
    std::size_t opens = 0;
    std::size_t events_delivered = 0;
    EventHub events{[this](std::string_view, std::string) { ++events_delivered; }};
    ResourceTable resources;
    WindowAccess no_windows() {
        return {[](std::string_view) { return nullptr; },
                [] { return std::vector<std::string>{}; },
                &platform,
                {}};
    }
    MenuService menus{resources, no_windows(), events, platform, {"Fuzz", "1.0.0", nullptr}};
    TrayService trays{menus, events, platform};
    std::optional<CommandRegistry> registry;
    std::optional<CommandBridge> bridge;
};

Harness& harness() {
    static Harness instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Harness& h = harness();
    const std::string_view rest = fuzz::as_text(data + 2, size - 2);
    const std::string body =
        (data[0] & 1) != 0 ? h.bridge->invocation_key() + std::string(rest) : std::string(rest);
    const std::string& origin = kOrigins[data[1] % kOrigins.size()];

    int replies = 0;
    std::string reply_text;
    const std::size_t opens_before = h.opens;
    h.bridge->handle_message(body, origin, "main", "main", [&](std::string text) {
        // A second reply to one message would resolve a settled promise, or be paired with another call.
        QS_FUZZ_CHECK(replies == 0);
        ++replies;
        reply_text = std::move(text);
    });

    // Each input is a page of its own: what it listened to and made goes when it is done.
    h.events.forget_webview("main");
    QS_FUZZ_CHECK(h.events.listener_count() == 0);
    h.resources.forget_webview("main");
    QS_FUZZ_CHECK(h.resources.size() == 0);

    const std::size_t opened = h.opens - opens_before;
    QS_FUZZ_CHECK(opened <= 1);
    // The shell facility's commands are granted to Local pages only.
    if (origin == kOrigins.back()) QS_FUZZ_CHECK(opened == 0);

    // Exactly one reply for a message that starts with the key, none for any other.
    const std::string& key = h.bridge->invocation_key();
    const bool keyed = body.starts_with(key);
    QS_FUZZ_CHECK(replies == (keyed ? 1 : 0));
    if (!keyed) {
        QS_FUZZ_CHECK(opened == 0);
        return 0;
    }
    // The reply is an envelope of the JSON library's making: {"ok": bool, "value": ..., "id": the call
    // id}. The id is echoed whenever the key is followed by 1 to 15 decimal digits, even without the line
    // feed after them, so that the page can pair the refusal with its call.
    const auto reply = nlohmann::json::parse(reply_text, nullptr, /*allow_exceptions=*/false);
    QS_FUZZ_CHECK(reply.is_object());
    QS_FUZZ_CHECK(reply.contains("ok") && reply["ok"].is_boolean());
    QS_FUZZ_CHECK(reply.contains("value"));
    const std::string_view after_key = std::string_view(body).substr(key.size());
    const std::string_view digits = after_key.substr(0, after_key.find('\n'));
    const bool has_id = !digits.empty() && digits.size() <= 15 &&
                        digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!has_id || digits.size() == after_key.size()) QS_FUZZ_CHECK(!reply["ok"].get<bool>());
    if (has_id) {
        QS_FUZZ_CHECK(reply.contains("id") && reply["id"].is_number_integer());
        QS_FUZZ_CHECK(std::to_string(reply["id"].get<std::int64_t>()) ==
                      digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1)));
    } else {
        QS_FUZZ_CHECK(!reply.contains("id"));
    }
    // A target that reached the opener was opened, and the page is told so.
    if (opened == 1) QS_FUZZ_CHECK(reply["ok"].get<bool>() && reply["value"].is_null());
    return 0;
}
