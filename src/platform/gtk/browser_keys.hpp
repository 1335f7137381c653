// The keys a browser gives its page, for the keys the page leaves alone (going back and forward
// excepted, which the page cannot keep): F5 and Ctrl+R reload
// (with Shift or Ctrl+F5 without the cache), Alt+Left and Alt+Right and the mouse's back and forward
// buttons go back and forward, Ctrl+F opens a find bar below the page (Enter or F3 for the next
// match, Shift for the previous, Escape closes it), Ctrl+P prints. Zoom keys stay off.
#pragma once

#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"

namespace qs::gtk {

class BrowserKeys {
public:
    // `reload` reloads the page as the program's own reload does.
    BrowserKeys(WebKitWebView* view, std::function<void()> reload);
    ~BrowserKeys();
    BrowserKeys(const BrowserKeys&) = delete;
    BrowserKeys& operator=(const BrowserKeys&) = delete;

private:
    static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_history_key(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
    static void on_find_bar_destroyed(GtkWidget*, gpointer self);
    static gboolean on_find_key(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_find_changed(GtkSearchEntry* entry, gpointer self);
    static void on_counted(WebKitFindController*, guint count, gpointer self);
    static void on_not_found(WebKitFindController*, gpointer self);
    void open_find_bar();
    void close_find_bar();
    void find_again(bool backwards);
    void print();

    WebKitWebView* view_;
    std::function<void()> reload_;
    GtkWidget* find_bar_ = nullptr;  // owned by the view's container once made
    GtkWidget* find_entry_ = nullptr;
    GtkWidget* find_count_ = nullptr;
    Connections connections_;
    Connections find_connections_;
};

}  // namespace qs::gtk
