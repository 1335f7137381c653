// GTK menus made from the menus the shell hands over. Window menu bars, context menus and the menus
// of tray icons are all built here, so that they show and report entries alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <gtk/gtk.h>

#include "platform/platform.hpp"

namespace qs::gtk {

// Where the choices made in a menu go. Menu items hold it weakly, and a choice is delivered at the
// next turn of the event loop, never inside GTK's activation: the owner may rebuild or destroy the
// menu in answer, and a menu that outlives its owner delivers nothing.
class MenuCommandSink {
public:
    explicit MenuCommandSink(std::function<void(std::uint64_t)> deliver) : deliver_(std::move(deliver)) {}
    // Delivers `command` to `sink` once the current event has been handled, if the sink is still there.
    static void post(std::weak_ptr<MenuCommandSink> sink, std::uint64_t command);

private:
    std::function<void(std::uint64_t)> deliver_;
};

// An accelerator as GTK takes it.
struct GdkAccelerator {
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

// The GDK key and modifiers of `accelerator`; none when GTK cannot use the key as an accelerator.
std::optional<GdkAccelerator> gdk_accelerator(const Accelerator& accelerator);

struct MenuBuild {
    std::weak_ptr<MenuCommandSink> sink;
    // The group that makes the accelerators work (the window's); none: they are only shown.
    GtkAccelGroup* accelerators = nullptr;
};

// Appends `entries` to `shell`, a GtkMenuBar or a GtkMenu, and shows them.
void fill_menu(GtkMenuShell* shell, std::span<const MenuEntry> entries, const MenuBuild& build);
// A new GtkMenu holding `entries`, as a floating reference.
GtkWidget* build_menu(const MenuView& entries, const MenuBuild& build);
// Accelerators of entries that have no widget, each straight in `group`: choosing it reports the
// entry's command as its menu item would. Kept until disconnect_accelerators.
class AcceleratorsWithoutWidgets {
public:
    AcceleratorsWithoutWidgets() = default;
    ~AcceleratorsWithoutWidgets() { disconnect(); }
    AcceleratorsWithoutWidgets(const AcceleratorsWithoutWidgets&) = delete;
    AcceleratorsWithoutWidgets& operator=(const AcceleratorsWithoutWidgets&) = delete;

    // Adds the accelerators of the enabled items and check items among `entries` and below.
    void connect(GtkAccelGroup* group, std::span<const MenuEntry> entries,
                 const std::weak_ptr<MenuCommandSink>& sink);
    void disconnect();

private:
    void connect_entries(std::span<const MenuEntry> entries, const std::weak_ptr<MenuCommandSink>& sink);

    GtkAccelGroup* group_ = nullptr;   // the window's, which outlives this
    std::vector<GClosure*> closures_;  // a reference each
};

// A pixbuf with a copy of `image`'s pixels (a new reference); nullptr when GDK cannot make one.
GdkPixbuf* pixbuf_from_image(const DecodedImage& image);

}  // namespace qs::gtk
