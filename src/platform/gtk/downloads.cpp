#include "platform/gtk/downloads.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/gtk/desktop_notices.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/guarded_entry.hpp"
#include "support/download_names.hpp"
#include "support/stderr.hpp"

namespace qs::gtk {
namespace {

constexpr const char* kStateKey = "quillstone-download";
// Set on a download the user asked to save somewhere of their choosing.
constexpr const char* kAskKey = "quillstone-ask-where";
// Files this large (or of unknown size) show their progress while they arrive.
constexpr guint64 kLargeFile = guint64{1024} * 1024;
constexpr gint64 kProgressEveryMicroseconds = gint64{500} * 1000;
constexpr int kMostNumbers = 10000;
constexpr const char* kPartialSuffix = ".part";

struct Texts {
    const char* downloading;
    const char* complete;
    const char* failed;
    const char* open;
    const char* show_in_folder;
    const char* save_image_as;
    const char* save_link_as;
    const char* save;
    const char* cancel;
    const char* not_saved;
    const char* cut_short;
};

const Texts& texts() {
    static const Texts english = {"Downloading",
                                  "Download complete",
                                  "Download failed",
                                  "Open",
                                  "Show in folder",
                                  "Save Image As…",
                                  "Save Link As…",
                                  "_Save",
                                  "_Cancel",
                                  "the file could not be saved",
                                  "the connection ended before the whole file arrived"};
    static const Texts chinese = {
        "正在下载",    "下载完成", "下载失败", "打开",         "在文件夹中显示",        "图片另存为…",
        "链接另存为…", "保存(_S)", "取消(_C)", "无法保存文件", "连接在文件传完之前中断"};
    return user_prefers_chinese() ? chinese : english;
}

std::string file_uri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri != nullptr ? uri : "";
    g_free(uri);
    return text;
}

void open_file(const std::filesystem::path& path) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(file_uri(path).c_str(), nullptr, &error)) {
        write_stderr_line("downloads: " + path.string() + " could not be opened: " + error->message);
        g_error_free(error);
    }
}

// Asks the file manager to show the file selected in its folder; opens the folder when no file
// manager answers on the bus.
void show_in_folder(const std::filesystem::path& path) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) {
        open_file(path.parent_path());
        return;
    }
    const std::string uri = file_uri(path);
    const gchar* uris[] = {uri.c_str(), nullptr};
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::filesystem::path> folder(static_cast<std::filesystem::path*>(data));
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (reply != nullptr) {
                g_variant_unref(reply);
                return;
            }
            guarded_entry([&] { open_file(*folder); });
        },
        new std::filesystem::path(path.parent_path()));
    g_object_unref(bus);
}

// One download, kept on the engine's download object for as long as that lives.
struct Download {
    std::string name;               // the name it is saved under (numbered when taken)
    std::string base_name;          // the name before numbering
    std::filesystem::path folder;   // where it is saved
    std::filesystem::path partial;  // the file being written; empty until there is one
    bool replaces_chosen = false;   // the user chose the place, and to replace what is there
    bool failed = false;
    bool cancelled_by_program = false;  // the user said no to the file chooser: nothing to report
    guint64 expected = 0;
    gint64 last_progress = 0;
    std::shared_ptr<DesktopNotice> notice;

    [[nodiscard]] std::filesystem::path target() const { return folder / name; }

    // Where the file was saved, once it is: what the notice's buttons act on.
    std::shared_ptr<std::filesystem::path> saved = std::make_shared<std::filesystem::path>();

    // One notice per download: its progress, then its end, in place.
    void tell(NoticeText text) {
        if (!notice) {
            notice = std::make_shared<DesktopNotice>([saved = saved](const std::string& key) {
                if (saved->empty()) return;
                if (key == "open" || key == "default") open_file(*saved);
                if (key == "show") show_in_folder(*saved);
            });
        }
        notice->show(std::move(text));
    }

    void tell_failed(const std::string& why) { tell({texts().failed, name + ": " + why, {}, -1}); }

    void tell_complete() {
        *saved = target();
        tell({texts().complete,
              name,
              {{"default", texts().open}, {"open", texts().open}, {"show", texts().show_in_folder}},
              -1});
    }
};

Download& state_of(WebKitDownload* download) {
    return *static_cast<Download*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

// Makes the partial file for the first free name "name", "name (1)", … in `folder`: exclusively,
// so that nothing there is ever opened for writing. The name taken is kept in `state`.
bool make_partial(Download& state, std::string& why) {
    if (g_mkdir_with_parents(state.folder.c_str(), 0755) != 0) {
        why = state.folder.string() + ": " + std::strerror(errno);
        return false;
    }
    for (int n = 0; n < kMostNumbers; ++n) {
        const std::string candidate = numbered_file_name(state.base_name, n);
        // The final name must be free too (unless the user chose to replace it).
        if (!state.replaces_chosen && std::filesystem::exists(state.folder / candidate)) continue;
        const std::filesystem::path partial = state.folder / (candidate + kPartialSuffix);
        const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            why = partial.string() + ": " + std::strerror(errno);
            return false;
        }
        ::close(fd);
        state.partial = partial;
        if (!state.replaces_chosen) state.name = candidate;
        return true;
    }
    why = texts().not_saved;
    return false;
}

void start_writing(WebKitDownload* download, Download& state) {
    std::string why;
    if (!make_partial(state, why)) {
        state.failed = true;
        state.tell_failed(why);
        state.cancelled_by_program = true;
        webkit_download_cancel(download);
        return;
    }
    // The destination is the partial file this program just made; the engine writes over it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, state.partial.c_str());
}

// Moves the complete partial file to its name: the first of "name", "name (1)", … that is free at
// this moment, never over a file (unless the user chose to replace it).
bool move_into_place(Download& state, std::string& why) {
    if (state.replaces_chosen) {
        if (std::rename(state.partial.c_str(), state.target().c_str()) == 0) return true;
        why = std::strerror(errno);
        return false;
    }
    for (int n = 0; n < kMostNumbers; ++n) {
        const std::string candidate = n == 0 ? state.name : numbered_file_name(state.base_name, n);
        const std::filesystem::path target = state.folder / candidate;
        // A hard link fails when the name is taken; it leaves the partial file to remove.
        if (::link(state.partial.c_str(), target.c_str()) == 0) {
            ::unlink(state.partial.c_str());
            state.name = candidate;
            return true;
        }
        if (errno != EEXIST) {
            why = std::strerror(errno);
            return false;
        }
    }
    why = texts().not_saved;
    return false;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer);

void on_received_data(WebKitDownload* download, guint64, gpointer) {
    Download& state = state_of(download);
    if (state.partial.empty() || (state.expected != 0 && state.expected < kLargeFile)) return;
    const gint64 now = g_get_monotonic_time();
    if (now - state.last_progress < kProgressEveryMicroseconds) return;
    state.last_progress = now;
    const guint64 received = webkit_download_get_received_data_length(download);
    int percent = -1;
    std::string body = state.name;
    if (state.expected != 0) {
        percent = static_cast<int>(std::min<guint64>(100, received * 100 / state.expected));
        body += " — " + std::to_string(percent) + " %";
    } else {
        body += " — " + std::to_string(received / 1024) + " KiB";
    }
    state.tell({texts().downloading, body, {}, percent});
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto& state = *static_cast<Download*>(data);
    state.failed = true;
    if (!state.partial.empty()) ::unlink(state.partial.c_str());
    if (state.cancelled_by_program) return;
    state.tell_failed(error != nullptr ? error->message : "unknown error");
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto& state = *static_cast<Download*>(data);
    if (state.failed || state.partial.empty()) return;
    // The engine reports a transfer whose server hung up early as finished: the length the server
    // announced tells.
    const guint64 received = webkit_download_get_received_data_length(download);
    if (state.expected != 0 && received < state.expected) {
        state.failed = true;
        ::unlink(state.partial.c_str());
        state.tell_failed(texts().cut_short);
        return;
    }
    std::string why;
    if (!move_into_place(state, why)) {
        // The data stays in the partial file, which the notice names.
        state.tell_failed(why + " (" + state.partial.string() + ")");
        return;
    }
    state.tell_complete();
}

void ask_where(WebKitDownload* download, Download& state) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* top = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(nullptr, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, texts().save, texts().cancel);
    auto* chooser_of = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser_of, TRUE);
    // The chooser starts elsewhere when the folder is not there yet.
    g_mkdir_with_parents(state.folder.c_str(), 0755);
    gtk_file_chooser_set_current_folder(chooser_of, state.folder.c_str());
    gtk_file_chooser_set_current_name(chooser_of, state.name.c_str());
    g_object_ref(download);
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         auto* held = static_cast<WebKitDownload*>(data);
                         guarded_entry([&] {
                             Download& asked = state_of(held);
                             gchar* chosen = response == GTK_RESPONSE_ACCEPT
                                                 ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                                 : nullptr;
                             if (chosen == nullptr) {
                                 asked.cancelled_by_program = true;
                                 webkit_download_cancel(held);
                             } else {
                                 const std::filesystem::path path(chosen);
                                 g_free(chosen);
                                 asked.folder = path.parent_path();
                                 asked.name = asked.base_name = path.filename().string();
                                 asked.replaces_chosen = true;
                                 start_writing(held, asked);
                             }
                         });
                         g_object_unref(held);
                         g_object_unref(dialog);
                     }),
                     download);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& state = *static_cast<Download*>(data);
    WebKitURIRequest* request = webkit_download_get_request(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    const char* mime_type = response != nullptr ? webkit_uri_response_get_mime_type(response) : nullptr;
    if (response != nullptr) state.expected = webkit_uri_response_get_content_length(response);
    state.base_name = state.name =
        download_file_name(suggested != nullptr ? suggested : "", uri != nullptr ? uri : "",
                           mime_type != nullptr ? mime_type : "");
    state.folder = user_download_folder();
    if (g_object_get_data(G_OBJECT(download), kAskKey) != nullptr) {
        ask_where(download, state);
    } else {
        start_writing(download, state);
    }
    return TRUE;  // the destination is set, now or once the user has chosen
}

// What a "save as" item saves: the address, for the view it was chosen in.
struct SaveAs {
    GWeakRef view;
    std::string uri;
};

void save_as(GSimpleAction*, GVariant*, gpointer data) {
    guarded_entry([&] {
        auto* target = static_cast<SaveAs*>(data);
        auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&target->view));
        if (view == nullptr) return;
        WebKitDownload* download = webkit_web_view_download_uri(view, target->uri.c_str());
        if (download != nullptr) {
            g_object_set_data(G_OBJECT(download), kAskKey, GINT_TO_POINTER(1));
            g_object_unref(download);
        }
        g_object_unref(view);
    });
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context, WebKitWebView* view) {
    connect(connections_, context, "download-started", &Downloads::on_started, this);
    connect(connections_, view, "context-menu", &Downloads::on_context_menu, this);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    auto* state = new Download();
    g_object_set_data_full(G_OBJECT(download), kStateKey, state,
                           [](gpointer held) { delete static_cast<Download*>(held); });
    connect_for_life(download, "decide-destination", &on_decide_destination, state);
    connect_for_life(download, "received-data", &on_received_data, state);
    connect_for_life(download, "failed", &on_failed, state);
    connect_for_life(download, "finished", &on_finished, state);
}

gboolean Downloads::on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer) {
    // The engine's own save items save without asking; these ask where.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    gint position = 0;
    for (GList* entry = items; entry != nullptr; entry = entry->next, ++position) {
        auto* item = static_cast<WebKitContextMenuItem*>(entry->data);
        const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        const char* uri = nullptr;
        const char* label = nullptr;
        if (action == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK) {
            uri = webkit_hit_test_result_get_image_uri(hit);
            label = texts().save_image_as;
        } else if (action == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK) {
            uri = webkit_hit_test_result_get_link_uri(hit);
            label = texts().save_link_as;
        }
        if (uri == nullptr) continue;
        GSimpleAction* save = g_simple_action_new(
            action == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK ? "save-image-as" : "save-link-as",
            nullptr);
        auto* target = new SaveAs{{}, uri};
        g_weak_ref_init(&target->view, view);
        g_signal_connect_data(
            save, "activate", G_CALLBACK(&save_as), target,
            [](gpointer held, GClosure*) {
                auto* done = static_cast<SaveAs*>(held);
                g_weak_ref_clear(&done->view);
                delete done;
            },
            GConnectFlags{});
        webkit_context_menu_insert(
            menu, webkit_context_menu_item_new_from_gaction(G_ACTION(save), label, nullptr), position);
        g_object_unref(save);
        webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    return FALSE;  // the engine shows the menu
}

}  // namespace qs::gtk
