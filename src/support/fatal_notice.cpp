#include "support/fatal_notice.hpp"

namespace qs {
namespace {

std::string& title_store() {
    static std::string title = "Quillstone";
    return title;
}

FatalHint& hint_store() {
    static FatalHint hint = FatalHint::None;
    return hint;
}

constexpr std::string_view kWebView2RuntimeAdvice =
    "本程序需要 Microsoft Edge WebView2 运行时（Evergreen 版）。请从 "
    "https://developer.microsoft.com/microsoft-edge/webview2/ 下载并安装，然后重新启动本程序。\n"
    "This program needs the Microsoft Edge WebView2 Runtime (Evergreen). Download and install it "
    "from https://developer.microsoft.com/microsoft-edge/webview2/, then start the program again.";

}  // namespace

bool fatal_stop_shows_message_box(bool has_console, ErrorStream error_stream) noexcept {
    return !has_console && error_stream == ErrorStream::Missing;
}

void set_fatal_notice_title(std::string_view title) { title_store().assign(title); }
void set_fatal_notice_hint(FatalHint hint) { hint_store() = hint; }

std::string fatal_notice_text(std::string_view message, FatalHint hint) {
    std::string text(message);
    if (hint == FatalHint::WebView2Runtime) {
        text += "\n\n";
        text += kWebView2RuntimeAdvice;
    }
    return text;
}

namespace detail {
const std::string& fatal_notice_title() noexcept { return title_store(); }
FatalHint fatal_notice_hint() noexcept { return hint_store(); }
}  // namespace detail

}  // namespace qs
