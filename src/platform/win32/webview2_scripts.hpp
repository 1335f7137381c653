// Scripts of the Win32 backend itself, embedded from src/platform/win32/scripts/.
#pragma once

#include <string_view>

namespace qs {

// The page's transport to `chrome.webview`, put in the page scripts' kPageTransportSlot.
extern const std::string_view kWebView2PageTransport;
// Tells the host whether the page cancelled a release of Alt, or its press (see
// WebView2View::page_alt_verdict).
extern const std::string_view kWebView2AltVerdict;

}  // namespace qs
