// What a page may use of the user's machine: the microphone, the camera, notifications, the
// clipboard, the location. The user is asked in a dialog that names the site and the permission,
// the answer is kept per origin and permission in the profile folder (so a restart keeps it), and
// notifications the user allowed are shown on the desktop.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"

namespace qs::gtk {

// The user's answers, by origin ("https://host:port") and permission ("microphone"), kept in a
// JSON file; in memory alone when there is no file.
class PermissionStore {
public:
    explicit PermissionStore(std::optional<std::filesystem::path> file);
    [[nodiscard]] std::optional<bool> answer(const std::string& origin, const std::string& permission) const;
    void remember(const std::string& origin, const std::string& permission, bool allowed);
    // The origins with an answer for `permission`, allowed or not.
    [[nodiscard]] std::vector<std::string> origins(const std::string& permission, bool allowed) const;

private:
    std::optional<std::filesystem::path> file_;
    std::map<std::string, std::map<std::string, bool>> answers_;
};

class Permissions {
public:
    Permissions(WebKitWebContext* context, WebKitWebView* view,
                std::optional<std::filesystem::path> store_file);
    ~Permissions();
    Permissions(const Permissions&) = delete;
    Permissions& operator=(const Permissions&) = delete;

private:
    struct Asked {
        GObjectPtr<WebKitPermissionRequest> request;
        std::string origin;
        std::string permission;
    };

    static gboolean on_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean on_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer self);
    static gboolean on_notification(WebKitWebView*, WebKitNotification* notification, gpointer self);
    static void on_initialize_notifications(WebKitWebContext* context, gpointer self);
    static void on_answer(GtkDialog* dialog, gint response, gpointer self);
    void ask_next();

    WebKitWebContext* context_;
    WebKitWebView* view_;
    PermissionStore store_;
    std::deque<Asked> waiting_;    // the one asked about first, then those after it
    GtkWidget* dialog_ = nullptr;  // the question on screen, if any
    Connections connections_;
};

}  // namespace qs::gtk
