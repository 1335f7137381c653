// Builds the options object the WebView2 environment is created with: an object of our own, since
// the SDK's helper for it needs a template library that this tool chain lacks. (The web view's own
// settings from the manifest are manifest/webview_options.hpp.)
#pragma once

#include <string>

#include "platform/win32/com_ptr.hpp"
#include "platform/win32/webview2_api.hpp"

namespace qs::win32 {

struct EnvironmentOptionValues {
    std::wstring browser_arguments;
    std::wstring language;  // empty: the engine's own choice
    std::wstring target_compatible_browser_version;
    bool browser_extensions_enabled = false;
};

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentOptionValues values);

}  // namespace qs::win32
