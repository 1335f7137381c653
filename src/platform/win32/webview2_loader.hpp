// The WebView2 loader: the DLL that ships beside the executable and starts the installed runtime.
#pragma once

#include "platform/win32/webview2_api.hpp"
#include "support/result.hpp"

namespace qs::win32 {

using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

struct WebView2Loader {
    CreateEnvironmentFn create_environment = nullptr;
};

// Loads the copy beside the executable, only that one, on the first call. Errors say what failed
// with the loader, for the caller to put in context.
Result<WebView2Loader> load_webview2_loader();

}  // namespace qs::win32
