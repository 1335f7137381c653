// The scripts the shell adds to every document, before the page's own scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "manifest/app_manifest.hpp"

namespace qs {

// The page's side of the command bridge (with the invocation key and the labels of the window and
// web view it runs in), then the frozen bridge pattern record.
std::vector<std::string> bridge_page_scripts(std::string_view invocation_key, std::string_view window_label,
                                             std::string_view webview_label, BridgePattern pattern);

// The link interceptor of the shell-integration facility.
std::string link_interceptor_script();

// Embedded script texts.
extern const std::string_view kBridgeStartupScript;
extern const std::string_view kBridgePatternScript;
extern const std::string_view kLinkInterceptorScript;

}  // namespace qs
