// The engine floor: a bare GTK + WebKitGTK program that makes one 800 x 600 window with a web view,
// loads one page and answers page messages through a reply handler, with nothing of Quillstone in
// it. Benchmarks run it side by side with the program.
//   bare_webkit_window <url> <profile folder>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    // The same work a bridge must do at least: read the text, answer with one JSON value.
    char* text = jsc_value_to_string(value);
    std::string json = std::string("{\"ok\":true,\"value\":\"") + (text ? "Hello" : "") + "\"}";
    g_free(text);
    JSCValue* result = jsc_value_new_from_json(jsc_value_get_context(value), json.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", argv[2], "base-cache-directory", argv[2], nullptr);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
