#include "shell/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "support/json.hpp"

namespace qs {
namespace {

// Puts `json` where the script holds `placeholder`. The value is produced by the JSON library, and
// JSON text is a valid script expression.
std::string with_value(std::string_view script, std::string_view placeholder, const nlohmann::json& json) {
    std::string out(script);
    const auto at = out.find(placeholder);
    if (at != std::string::npos) out.replace(at, placeholder.size(), dump_json(json));
    return out;
}

std::string_view pattern_name(BridgePattern pattern) {
    switch (pattern) {
        case BridgePattern::Brownfield:
            return "brownfield";
    }
    return "brownfield";
}

}  // namespace

std::vector<std::string> bridge_page_scripts(std::string_view invocation_key, std::string_view window_label,
                                             std::string_view webview_label, BridgePattern pattern) {
    const nlohmann::json config = {
        {"key", invocation_key},
        {"windowLabel", window_label},
        {"webviewLabel", webview_label},
    };
    const nlohmann::json record = {{"pattern", pattern_name(pattern)}};
    return {
        with_value(kBridgeStartupScript, "/*@bridge-config@*/ null", config),
        with_value(kBridgePatternScript, "/*@pattern@*/ null", record),
    };
}

std::string link_interceptor_script() { return std::string(kLinkInterceptorScript); }

}  // namespace qs
