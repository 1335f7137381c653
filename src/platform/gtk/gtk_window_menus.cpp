// A window's menu bar and its context menus.
#include <algorithm>
#include <functional>
#include <span>
#include <utility>

#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/idle.hpp"
#include "platform/guarded_entry.hpp"

namespace qs::gtk {
namespace {

// The most entries a menu bar shows: at least 16 pixels each, more than fit across the widest
// screens.
constexpr std::size_t kMostBarWidgets = 512;

// Which of a window's context menus was hidden.

}  // namespace

bool GtkNativeWindow::show_menu_bar_impl(const MenuView& menu) {
    if (destroyed_) return false;
    // GTK takes time that grows with the square of a container's children to style them, so a
    // bar gets widgets for as many entries as any screen could show; the rest, which would lie
    // beyond the window's edge, keep their accelerators only.
    const std::span<const MenuEntry> entries(menu);
    const std::size_t shown = std::min(entries.size(), kMostBarWidgets);
    GtkWidget* bar = gtk_menu_bar_new();
    fill_menu(GTK_MENU_SHELL(bar), entries.first(shown), MenuBuild{menu_sink_, accelerators_.get()});
    hidden_accelerators_.disconnect();
    hidden_accelerators_.connect(accelerators_.get(), entries.subspan(shown), menu_sink_);
    if (bar_holder_ == nullptr) {
        // A bar wider than the window is cut off at the window's edge instead of widening the
        // window: the holder scrolls sideways without a scroll bar, and takes the bar's height.
        bar_holder_ = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(bar_holder_), GTK_POLICY_EXTERNAL,
                                       GTK_POLICY_NEVER);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(bar_holder_), GTK_SHADOW_NONE);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(bar_holder_), TRUE);
        gtk_box_pack_start(GTK_BOX(layout_), bar_holder_, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(layout_), bar_holder_, 0);  // above a notice
        gtk_widget_show(bar_holder_);
    } else if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(bar_holder_))) {
        gtk_widget_destroy(old);  // the old bar's viewport, with the bar and its menus
    }
    GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(viewport), bar);
    gtk_container_add(GTK_CONTAINER(bar_holder_), viewport);
    gtk_widget_show(bar);
    gtk_widget_show(viewport);
    return true;
}

void GtkNativeWindow::remove_menu_bar_impl() {
    hidden_accelerators_.disconnect();
    if (bar_holder_ != nullptr) gtk_widget_destroy(bar_holder_);
    bar_holder_ = nullptr;
}

void GtkNativeWindow::popup_menu_impl(const MenuView& menu, PhysicalPosition at) {
    GdkWindow* gdk_window = destroyed_ ? nullptr : gtk_widget_get_window(window_);
    if (gdk_window == nullptr) return;
    GtkWidget* widget = build_menu(menu, MenuBuild{menu_sink_, nullptr});
    const std::uint64_t serial = ++popup_serial_;
    popups_.push_back(Popup{serial, GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(widget)))});
    g_signal_connect_data(
        widget, "hide", G_CALLBACK(&GtkNativeWindow::on_popup_hidden),
        new std::function<void()>(
            lifetime_.guard([serial](GtkNativeWindow& window) { window.drop_popup(serial); })),
        [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
        static_cast<GConnectFlags>(0));

    // GDK's coordinates are logical pixels.
    const int scale = gtk_widget_get_scale_factor(window_);
    const GdkRectangle rect{at.x / scale, at.y / scale, 1, 1};
    GdkEvent* trigger = gtk_get_current_event();
    if (trigger == nullptr) {
        // GTK grabs the pointer for a menu with the device of the event that opened it. A page's
        // call is no event of GDK's, so the menu gets one as a click would have made it.
        trigger = gdk_event_new(GDK_BUTTON_PRESS);
        trigger->button.window = GDK_WINDOW(g_object_ref(gdk_window));
        trigger->button.send_event = TRUE;
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.button = GDK_BUTTON_SECONDARY;
        trigger->button.x = rect.x;
        trigger->button.y = rect.y;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
        if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr)
            gdk_event_set_device(trigger, pointer);
    }
    gtk_menu_popup_at_rect(GTK_MENU(widget), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
}

bool GtkNativeWindow::popup_open() const {
    return std::any_of(popups_.begin(), popups_.end(),
                       [](const Popup& popup) { return gtk_widget_get_visible(popup.menu.get()) != FALSE; });
}

void GtkNativeWindow::close_popup() { destroy_popups(); }

void GtkNativeWindow::on_popup_hidden(GtkWidget*, gpointer data) {
    // GTK hides a menu before it activates the chosen item, so the menu goes at the next turn.
    guarded_entry([data] { run_when_idle(*static_cast<const std::function<void()>*>(data)); });
}

void GtkNativeWindow::drop_popup(std::uint64_t serial) {
    const auto found = std::find_if(popups_.begin(), popups_.end(),
                                    [serial](const Popup& popup) { return popup.serial == serial; });
    if (found == popups_.end()) return;
    // Taken out first: destroying a menu that is still shown hides it, which comes back here.
    GObjectPtr<GtkWidget> menu = std::move(found->menu);
    popups_.erase(found);
    gtk_widget_destroy(menu.get());
}

void GtkNativeWindow::destroy_popups() {
    std::vector<Popup> popups = std::move(popups_);
    popups_.clear();
    for (Popup& popup : popups) {
        // Taken down first, which gives up its grab of the pointer and the keyboard.
        gtk_menu_popdown(GTK_MENU(popup.menu.get()));
        gtk_widget_destroy(popup.menu.get());
    }
}

}  // namespace qs::gtk
