/*
 * Sorts addresses by scheme into those the web engine loads and those for another program, and
 * puts the latter to the user in a dialog. The question does not block: offer_to_open_elsewhere
 * returns once the dialog is shown, and the response handler launches the address later. Both
 * halves read the scheme through scheme_of, so they agree on what it is. The flag asking ties the
 * calls together, set when a dialog is built and cleared by its response.
 */
#include "platform/gtk/external_links.hpp"

#include <array>
#include <cctype>

#include "platform/gtk/desktop_notices.hpp"
#include "platform/guarded_entry.hpp"
#include "support/stderr.hpp"

namespace qs::gtk {
namespace {

// True while a question is on screen. It is one flag for the whole process, so a dialog over one
// window also holds back requests from the others.
bool asking = false;

// The casts to unsigned char matter: std::tolower is undefined for the negative values a plain
// char may hold.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The scheme of `uri`, lower case; empty when it has none.
std::string scheme_of(std::string_view uri) {
    // "MailTo:a@b" has its colon at 6 and gives "mailto". "a/b:c" gives nothing, because the slash
    // before the colon cannot be part of a scheme.
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(uri[i]);
        if (!(std::isalnum(c) || ((c == '+' || c == '-' || c == '.') && i > 0))) return {};
    }
    return lower(uri.substr(0, colon));
}

// An address as a dialog shows it: not so long that the buttons leave the screen.
std::string shown_address(const std::string& uri) {
    constexpr std::size_t kLongest = 300;
    if (uri.size() <= kLongest) return uri;
    // Steps back over UTF-8 continuation bytes so that the cut falls between characters. If a
    // three-byte character fills bytes 299 to 301, byte 300 is a continuation and end moves to
    // 299, dropping the whole character.
    std::size_t end = kLongest;
    while (end > 0 && (static_cast<unsigned char>(uri[end]) & 0xC0U) == 0x80U) --end;
    return uri.substr(0, end) + "…";
}

// Failure only leaves a line on stderr; the user gets no second dialog.
void launch(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        write_stderr_line("links: " + shown_address(uri) + " could not be opened: " + error->message);
        g_error_free(error);
    }
}

}  // namespace

// The scheme is compared in lower case, so own_scheme has to be passed in lower case to match.
bool engine_shows(std::string_view uri, std::string_view own_scheme) {
    static constexpr std::array<std::string_view, 6> kShown = {"http", "https", "file",
                                                               "data", "blob",  "about"};
    const std::string scheme = scheme_of(uri);
    // No scheme at all is the engine's to refuse, not another program's.
    if (scheme.empty() || scheme == own_scheme) return true;
    for (const std::string_view shown : kShown) {
        if (scheme == shown) return true;
    }
    return false;
}

void offer_to_open_elsewhere(GtkWidget* parent, const std::string& uri) {
    if (asking) return;
    const bool chinese = user_prefers_chinese();
    const std::string scheme = scheme_of(uri);
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    GtkWidget* top = parent != nullptr ? gtk_widget_get_toplevel(parent) : nullptr;
    GtkWindow* owner = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    GtkWidget* dialog = nullptr;
    if (handler == nullptr) {
        // This dialog has only an OK button, whose response is not GTK_RESPONSE_ACCEPT, so the
        // shared handler below closes it without launching anything.
        dialog =
            gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                   chinese ? "没有可以打开此地址的程序" : "No program can open this address");
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 shown_address(uri).c_str());
    } else {
        // The name is copied before the handler's reference is given up, as the string belongs to
        // the handler.
        const std::string program = g_app_info_get_display_name(handler);
        g_object_unref(handler);
        const std::string question = chinese ? "要打开“" + program + "”吗？" : "Open " + program + "?";
        const std::string detail =
            chinese ? "此网站想用“" + program + "”打开：\n" + shown_address(uri)
                    : "This site wants to open this address with " + program + ":\n" + shown_address(uri);
        dialog = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                        question.c_str());
        // The text goes in through "%s" because an address may hold percent signs, which would
        // otherwise be read as format directives.
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), chinese ? "取消(_C)" : "_Cancel", GTK_RESPONSE_CANCEL,
                               chinese ? "打开(_O)" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), chinese ? "打开外部程序" : "Open another program");
    asking = true;
    // The dialog outlasts this call, so the handler gets its own copy of the address, deleted when
    // the connection goes with the destroyed dialog. Closing the window also ends up here, with a
    // response other than accept.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
            guarded_entry([&] {
                // Cleared before launching, so a failed launch cannot leave later requests
                // blocked.
                asking = false;
                if (response == GTK_RESPONSE_ACCEPT) launch(*static_cast<std::string*>(data));
            });
            gtk_widget_destroy(GTK_WIDGET(shown));
        }),
        new std::string(uri), [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
        GConnectFlags{});
    gtk_widget_show(dialog);
}

}  // namespace qs::gtk
