/*
 * Decides whether a fatal stop needs a message box and supplies its title and text, without asking
 * the system anything itself.
 */
#include "support/fatal_notice.hpp"

namespace qs {
namespace {

// Built on first use, so the default title is there even for a stop before set_fatal_notice_title.
std::string& title_store() {
    static std::string title = "Quillstone";
    return title;
}

constexpr std::string_view kWebView2RuntimeAdvice =
    "本程序需要 Microsoft Edge WebView2 运行时（Evergreen 版）。请从 "
    "https://developer.microsoft.com/microsoft-edge/webview2/ 下载并安装，然后重新启动本程序。\n"
    "This program needs the Microsoft Edge WebView2 Runtime (Evergreen). Download and install it "
    "from https://developer.microsoft.com/microsoft-edge/webview2/, then start the program again.";

}  // namespace

bool fatal_stop_shows_message_box(bool has_console, ErrorStream error_stream) noexcept {
    // Both conditions are needed: a program without a console whose standard error goes to a pipe
    // gets no box.
    return !has_console && error_stream == ErrorStream::Missing;
}

void set_fatal_notice_title(std::string_view title) { title_store().assign(title); }

std::string fatal_notice_text(std::string_view message, ErrorKind kind) {
    std::string text(message);
    if (kind == ErrorKind::kEngineMissing) {
        text += "\n\n";
        text += kWebView2RuntimeAdvice;
    }
    return text;
}

namespace detail {
const std::string& fatal_notice_title() noexcept { return title_store(); }
}  // namespace detail

}  // namespace qs
