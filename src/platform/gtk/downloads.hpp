// What a web view's downloads become: files in the user's download folder that never replace or
// remove a file already there, written under a partial name until they are complete, and a notice
// for each (its progress, then "Open" and "Show in folder", or why it failed). "Save Image As" and
// "Save Link As" ask where to save.
#pragma once

#include <filesystem>

#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"

namespace qs::gtk {

class Downloads {
public:
    // Looks after the downloads of `context` and the save items of `view`'s context menu for as
    // long as this object lives.
    Downloads(WebKitWebContext* context, WebKitWebView* view);
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

private:
    static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer self);

    Connections connections_;
};

}  // namespace qs::gtk
