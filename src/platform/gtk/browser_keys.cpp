/*
 * Gives a WebKitGTK view a browser's shortcuts for reload, history, find and print. A key pressed
 * in the view meets the history handler first, then the engine and the page, and on_key gets what
 * they leave. The find bar is built on first use; its entry drives the view's find controller,
 * whose signals come back to fill the count label. The handlers are static and reach the object
 * through the data pointer, so their connections must not outlive it.
 */
#include "platform/gtk/browser_keys.hpp"

#include <string>

#include "platform/gtk/desktop_notices.hpp"

namespace qs::gtk {
namespace {

// Masking drops Caps Lock, Num Lock and mouse-button bits from the event state. Without it, the
// equality tests below would fail for Ctrl+F while Num Lock is on.
constexpr guint kModifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;
constexpr guint kMostMatches = 1000;
// GDK has named constants only for the first three buttons.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

const char* no_matches() { return user_prefers_chinese() ? "无匹配" : "No matches"; }

// Gives "No matches" for 0, "1 match" for 1 and "5 matches" for 5; the Chinese text needs no
// plural form.
std::string matches_text(guint count) {
    if (count == 0) return no_matches();
    if (user_prefers_chinese()) return std::to_string(count) + " 个匹配";
    return std::to_string(count) + (count == 1 ? " match" : " matches");
}

}  // namespace

BrowserKeys::BrowserKeys(WebKitWebView* view, std::function<void()> reload)
    : view_(view), reload_(std::move(reload)) {
    // After the engine's own handler, which stops the keys it hands the page: what arrives here
    // is what the page left alone (the engine hands a key the page did not cancel back to GTK).
    GtkWidget* widget = GTK_WIDGET(view);
    const gulong key =
        g_signal_connect_after(widget, "key-press-event", G_CALLBACK(&BrowserKeys::on_key), this);
    connections_.push_back(std::make_unique<SignalConnection>(widget, key));
    connect(connections_, widget, "button-press-event", &BrowserKeys::on_button, this);
    // Going back and forward is decided before the page: the engine reports Alt+Left and
    // Alt+Right as used by the page whenever its default arrow-key handling runs, so a key the
    // page left alone could not be told from one it cancelled.
    connect(connections_, widget, "key-press-event", &BrowserKeys::on_history_key, this);
    WebKitFindController* finder = webkit_web_view_get_find_controller(view);
    // Both signals carry a match count as their one argument, so they can share a handler.
    connect(connections_, finder, "counted-matches", &BrowserKeys::on_counted, this);
    connect(connections_, finder, "found-text", &BrowserKeys::on_counted, this);
    connect(connections_, finder, "failed-to-find-text", &BrowserKeys::on_not_found, this);
}

BrowserKeys::~BrowserKeys() {
    // The handlers hold a raw pointer to this object, so connections are dropped before the other
    // members go.
    find_connections_.clear();
    connections_.clear();
}

gboolean BrowserKeys::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    const guint mods = event->state & kModifiers;
    // With Shift or Caps Lock the key arrives as a capital, so Ctrl+Shift+R would not match
    // GDK_KEY_r unless lowered.
    const guint key = gdk_keyval_to_lower(event->keyval);
    const bool ctrl = mods == GDK_CONTROL_MASK;
    const bool ctrl_shift = mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    // Modifiers are compared for equality, so extra ones do not match: Ctrl+Alt+R falls through to
    // FALSE and stays available to other handlers.
    if ((key == GDK_KEY_F5 && mods == 0) || (key == GDK_KEY_r && ctrl)) {
        self->reload_();
    } else if ((key == GDK_KEY_F5 && (mods == GDK_CONTROL_MASK || mods == GDK_SHIFT_MASK)) ||
               (key == GDK_KEY_r && ctrl_shift)) {
        webkit_web_view_reload_bypass_cache(self->view_);
    } else if (key == GDK_KEY_f && ctrl) {
        self->open_find_bar();
    } else if ((key == GDK_KEY_F3 && (mods == 0 || mods == GDK_SHIFT_MASK)) ||
               (key == GDK_KEY_g && (ctrl || ctrl_shift))) {
        // Shift gives the direction: F3 and Ctrl+G go forwards, Shift+F3 and Ctrl+Shift+G
        // backwards.
        self->find_again((mods & GDK_SHIFT_MASK) != 0);
    } else if (key == GDK_KEY_p && ctrl) {
        self->print();
    } else {
        return FALSE;
    }
    return TRUE;
}

gboolean BrowserKeys::on_history_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    const guint mods = event->state & kModifiers;
    // The arrow needs Alt and no other modifier, while the dedicated Back key works with any.
    // Returning TRUE keeps the key from the engine and the page.
    if ((event->keyval == GDK_KEY_Left && mods == GDK_MOD1_MASK) || event->keyval == GDK_KEY_Back) {
        webkit_web_view_go_back(self->view_);
        return TRUE;
    }
    if ((event->keyval == GDK_KEY_Right && mods == GDK_MOD1_MASK) || event->keyval == GDK_KEY_Forward) {
        webkit_web_view_go_forward(self->view_);
        return TRUE;
    }
    return FALSE;
}

gboolean BrowserKeys::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    // GTK sends a double click as two ordinary presses plus a GDK_2BUTTON_PRESS event. Without
    // this test, two clicks would go back three pages.
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    if (event->button == kBackButton) {
        webkit_web_view_go_back(self->view_);
        return TRUE;
    }
    if (event->button == kForwardButton) {
        webkit_web_view_go_forward(self->view_);
        return TRUE;
    }
    return FALSE;
}

void BrowserKeys::open_find_bar() {
    if (find_bar_ == nullptr) {
        GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_));
        // The bar is packed beside the view, which needs a box as the direct parent. In any other
        // container the shortcut does nothing, though on_key still consumes it.
        if (!GTK_IS_BOX(parent)) return;
        find_bar_ = gtk_search_bar_new();
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        find_entry_ = gtk_search_entry_new();
        find_count_ = gtk_label_new("");
        gtk_box_pack_start(GTK_BOX(row), find_entry_, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), find_count_, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(find_bar_), row);
        gtk_search_bar_connect_entry(GTK_SEARCH_BAR(find_bar_), GTK_ENTRY(find_entry_));
        gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(find_bar_), TRUE);
        gtk_box_pack_end(GTK_BOX(parent), find_bar_, FALSE, FALSE, 0);
        // The entry's connections have their own list so that they can be dropped with the bar
        // while the view's stay in place.
        connect(find_connections_, find_entry_, "search-changed", &BrowserKeys::on_find_changed, this);
        connect(find_connections_, find_entry_, "key-press-event", &BrowserKeys::on_find_key, this);
        // The bar goes with its container.
        connect(connections_, find_bar_, "destroy", &BrowserKeys::on_find_bar_destroyed, this);
        gtk_widget_show_all(find_bar_);
    }
    // The bar is revealed before its entry takes the focus. Selecting the whole text lets typing
    // replace the current term when the shortcut is pressed with the bar already open.
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(find_bar_), TRUE);
    gtk_widget_grab_focus(find_entry_);
    gtk_editable_select_region(GTK_EDITABLE(find_entry_), 0, -1);
}

void BrowserKeys::on_find_bar_destroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    self->find_connections_.clear();
    // Null pointers make open_find_bar build a new bar next time and keep the count handlers off a
    // destroyed label.
    self->find_bar_ = self->find_entry_ = self->find_count_ = nullptr;
}

void BrowserKeys::close_find_bar() {
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
    if (find_bar_ != nullptr) gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(find_bar_), FALSE);
    // Without this the focus could stay in the hidden entry, and typing would not reach the page.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void BrowserKeys::find_again(bool backwards) {
    WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
    // Before a first search there is no text to repeat, so the shortcut does nothing.
    if (webkit_find_controller_get_search_text(finder) == nullptr) return;
    if (backwards) {
        webkit_find_controller_search_previous(finder);
    } else {
        webkit_find_controller_search_next(finder);
    }
}

gboolean BrowserKeys::on_find_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    const guint mods = event->state & kModifiers;
    if (event->keyval == GDK_KEY_Escape) {
        self->close_find_bar();
        return TRUE;
    }
    // F3 is repeated here because the bar is the view's sibling: keys typed in the entry do not
    // pass through on_key. Shift reverses the direction for Enter as well.
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter || event->keyval == GDK_KEY_F3) {
        self->find_again((mods & GDK_SHIFT_MASK) != 0);
        return TRUE;
    }
    return FALSE;
}

void BrowserKeys::on_find_changed(GtkSearchEntry* entry, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    WebKitFindController* finder = webkit_web_view_get_find_controller(self->view_);
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
    if (text == nullptr || *text == '\0') {
        webkit_find_controller_search_finish(finder);
        // Cleared by hand, since no search runs for empty text and so no result would replace the
        // old count.
        gtk_label_set_text(GTK_LABEL(self->find_count_), "");
        return;
    }
    const guint options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    // The search highlights and selects, and the count request reports the total. Both take the
    // same options and limit, so that the number shown describes the same search.
    webkit_find_controller_search(finder, text, options, kMostMatches);
    webkit_find_controller_count_matches(finder, text, options, kMostMatches);
}

void BrowserKeys::on_counted(WebKitFindController*, guint count, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    // The find controller belongs to the view, not to the bar, so a result can arrive when no
    // label exists.
    if (self->find_count_ != nullptr)
        gtk_label_set_text(GTK_LABEL(self->find_count_), matches_text(count).c_str());
}

void BrowserKeys::on_not_found(WebKitFindController*, gpointer data) {
    auto* self = static_cast<BrowserKeys*>(data);
    if (self->find_count_ != nullptr) gtk_label_set_text(GTK_LABEL(self->find_count_), no_matches());
}

void BrowserKeys::print() {
    WebKitPrintOperation* operation = webkit_print_operation_new(view_);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    // A view outside a window has some other widget as its toplevel, in which case the dialog gets
    // no parent.
    webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    // Releases the reference that webkit_print_operation_new returned to us.
    g_object_unref(operation);
}

}  // namespace qs::gtk
