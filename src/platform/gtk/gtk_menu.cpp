/*
 * Turns the shell's menu entries into GTK widgets and carries choices back as command numbers.
 * Building is recursive: fill makes an item per entry, and a submenu entry makes a menu that is
 * filled the same way. Each reporting item or bare accelerator owns an ItemCommand, freed along
 * with its closure. Choosing one posts that command to the sink in an idle callback, so the
 * receiver runs after GTK's activation has finished. Both kinds of accelerator go through
 * gdk_accelerator, so they accept the same keys.
 */
#include "platform/gtk/gtk_menu.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/gtk/idle.hpp"
#include "platform/guarded_entry.hpp"

namespace qs::gtk {
namespace {

// Menu icons are drawn this many logical pixels a side, as GTK's own menus draw theirs.
constexpr int kMenuIconSize = 16;

// The GDK key of each Key, by the Key's value.
constexpr std::array<guint, kKeyCount> kGdkKeys = [] {
    // Starts with zeros, so a Key that gets no line below has no GDK key. A new Key needs an entry
    // here before its accelerator can work.
    std::array<guint, kKeyCount> keys{};
    const auto at = [&keys](Key key) -> guint& { return keys[static_cast<std::size_t>(key)]; };
    // Relies on the letters being consecutive in Key as they are in GDK: kA + 2 receives GDK_KEY_a
    // + 2, which is GDK_KEY_c. The digits below need the same.
    for (guint i = 0; i < 26; ++i)
        keys[static_cast<std::size_t>(Key::kA) + i] = GDK_KEY_a + i;  // GTK matches letters in lower case
    for (guint i = 0; i < 10; ++i) keys[static_cast<std::size_t>(Key::k0) + i] = GDK_KEY_0 + i;
    for (guint i = 0; i < 24; ++i)
        keys[static_cast<std::size_t>(Key::kF1) + i] = GDK_KEY_F1 + i;  // in a row, as Key's
    at(Key::kEnter) = GDK_KEY_Return;
    at(Key::kTab) = GDK_KEY_Tab;
    at(Key::kSpace) = GDK_KEY_space;
    at(Key::kBackspace) = GDK_KEY_BackSpace;
    at(Key::kDelete) = GDK_KEY_Delete;
    at(Key::kInsert) = GDK_KEY_Insert;
    at(Key::kEscape) = GDK_KEY_Escape;
    at(Key::kHome) = GDK_KEY_Home;
    at(Key::kEnd) = GDK_KEY_End;
    at(Key::kPageUp) = GDK_KEY_Page_Up;
    at(Key::kPageDown) = GDK_KEY_Page_Down;
    at(Key::kUp) = GDK_KEY_Up;
    at(Key::kDown) = GDK_KEY_Down;
    at(Key::kLeft) = GDK_KEY_Left;
    at(Key::kRight) = GDK_KEY_Right;
    at(Key::kPlus) = GDK_KEY_plus;
    at(Key::kMinus) = GDK_KEY_minus;
    at(Key::kEqual) = GDK_KEY_equal;
    at(Key::kComma) = GDK_KEY_comma;
    at(Key::kPeriod) = GDK_KEY_period;
    at(Key::kSlash) = GDK_KEY_slash;
    at(Key::kSemicolon) = GDK_KEY_semicolon;
    at(Key::kQuote) = GDK_KEY_apostrophe;
    at(Key::kLeftBracket) = GDK_KEY_bracketleft;
    at(Key::kRightBracket) = GDK_KEY_bracketright;
    at(Key::kBackslash) = GDK_KEY_backslash;
    at(Key::kBacktick) = GDK_KEY_grave;
    return keys;
}();

// What a menu item reports when chosen.
struct ItemCommand {
    // Weak, so that an item still on screen does not keep its menu's owner reachable.
    std::weak_ptr<MenuCommandSink> sink;
    std::uint64_t command = 0;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    guarded_entry([data] {
        const auto* item = static_cast<const ItemCommand*>(data);
        MenuCommandSink::post(item->sink, item->command);
    });
}

// Returns null when the pixels cannot be used or scaled, and the item is then built with its text
// alone. Icons that already fit are left at their own size.
GtkWidget* icon_image(const DecodedImage& icon) {
    GdkPixbuf* pixbuf = pixbuf_from_image(icon);
    if (pixbuf == nullptr) return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    if (width > kMenuIconSize || height > kMenuIconSize) {
        // Scaled down to fit, keeping its proportions.
        const int longest = std::max(width, height);
        // A 64 by 24 icon has longest 64 and becomes 16 by 6. For 100 by 2 the height would divide
        // down to 0, which is no valid size, so it is held at 1.
        const int scaled_width = std::max(1, width * kMenuIconSize / longest);
        const int scaled_height = std::max(1, height * kMenuIconSize / longest);
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, scaled_width, scaled_height, GDK_INTERP_BILINEAR);
        // Released before the result is checked, so the original does not leak when scaling fails.
        g_object_unref(pixbuf);
        pixbuf = scaled;
        if (pixbuf == nullptr) return nullptr;
    }
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    // The image widget holds its own reference to the pixbuf by now, so this one can go.
    g_object_unref(pixbuf);
    return image;
}

void add_accelerator(GtkWidget* item, GtkWidget* label, const Accelerator& accelerator,
                     const MenuBuild& build) {
    // Keys GTK refuses are left out altogether: the item neither reacts to them nor shows them,
    // but can still be chosen by hand.
    const auto gdk = gdk_accelerator(accelerator);
    if (!gdk) return;
    if (build.accelerators != nullptr) {
        // The window's group activates the item when the keys are pressed; the label shows them.
        gtk_widget_add_accelerator(item, "activate", build.accelerators, gdk->key, gdk->modifiers,
                                   GTK_ACCEL_VISIBLE);
    } else {
        // With no group there is nothing for the label to look up, so the keys are written into it
        // directly and pressing them does nothing here.
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), gdk->key, gdk->modifiers);
    }
}

// Declared ahead because make_item, make_menu and fill call one another in a circle.
GtkWidget* make_item(const MenuEntry& entry, const MenuBuild& build);

void fill(GtkMenuShell* shell, std::span<const MenuEntry> entries, const MenuBuild& build) {
    for (const MenuEntry& entry : entries) {
        GtkWidget* item = make_item(entry, build);
        gtk_menu_shell_append(shell, item);
        // Shows the item together with the label, box and icon inside it; GTK 3 creates widgets
        // hidden.
        gtk_widget_show_all(item);
    }
}

GtkWidget* make_menu(const MenuView& entries, const MenuBuild& build) {
    GtkWidget* menu = gtk_menu_new();
    fill(GTK_MENU_SHELL(menu), entries, build);
    return menu;
}

GtkWidget* make_item(const MenuEntry& entry, const MenuBuild& build) {
    if (entry.kind == MenuEntry::Kind::kSeparator) return gtk_separator_menu_item_new();

    GtkWidget* item = entry.kind == MenuEntry::Kind::kCheck ? gtk_check_menu_item_new() : gtk_menu_item_new();
    // The text as written: no mnemonics. An accelerator label, so that the item shows its keys.
    GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    // The label finds the keys to show by looking at the accelerators of this widget, so it must
    // be the item that add_accelerator registers them on.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    GtkWidget* image = entry.icon ? icon_image(*entry.icon) : nullptr;
    if (image != nullptr) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
        // Expands to take the width the icon leaves.
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
    } else {
        gtk_container_add(GTK_CONTAINER(item), label);
    }
    // Done before the submenu branch returns, so a disabled submenu is greyed out too.
    if (!entry.enabled) gtk_widget_set_sensitive(item, FALSE);

    if (entry.kind == MenuEntry::Kind::kSubmenu) {
        // Returns before any handler is connected: opening a submenu reports no command, and an
        // accelerator on the entry itself is ignored.
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), make_menu(entry.children, build));
        return item;
    }
    // GTK 3 sets a check mark by activating the item, so the state goes in before any handler is
    // connected: building a menu never reports a choice.
    if (entry.kind == MenuEntry::Kind::kCheck)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked ? TRUE : FALSE);
    if (entry.accelerator) add_accelerator(item, label, *entry.accelerator, build);
    // The closure owns the ItemCommand and deletes it when the item is destroyed. The command is
    // copied in, so the entries need not outlive the build.
    g_signal_connect_data(
        item, "activate", G_CALLBACK(&on_item_activate), new ItemCommand{build.sink, entry.command},
        [](gpointer data, GClosure*) { delete static_cast<ItemCommand*>(data); },
        static_cast<GConnectFlags>(0));
    return item;
}

}  // namespace

// Static and given a weak pointer because the sink may be gone by the time the idle callback runs.
// A command posted before its menu is rebuilt still arrives, with its old number, if the same sink
// is alive.
void MenuCommandSink::post(std::weak_ptr<MenuCommandSink> sink, std::uint64_t command) {
    run_when_idle([sink = std::move(sink), command] {
        // The locked pointer keeps the sink alive throughout deliver_, even if the receiver drops
        // its own reference while handling the command.
        if (const auto target = sink.lock()) target->deliver_(command);
    });
}

std::optional<GdkAccelerator> gdk_accelerator(const Accelerator& accelerator) {
    // Letters stay in lower case even with Shift: Control+Shift+K becomes GDK_KEY_k with the shift
    // and control masks.
    const guint key = kGdkKeys[static_cast<std::size_t>(accelerator.key)];
    // An int, because C++ does not let |= put its result back into a GdkModifierType.
    int modifiers = 0;
    if (accelerator.has(Accelerator::kShift)) modifiers |= GDK_SHIFT_MASK;
    if (accelerator.has(Accelerator::kControl)) modifiers |= GDK_CONTROL_MASK;
    if (accelerator.has(Accelerator::kAlt)) modifiers |= GDK_MOD1_MASK;
    if (accelerator.has(Accelerator::kSuper)) modifiers |= GDK_SUPER_MASK;
    const auto mask = static_cast<GdkModifierType>(modifiers);
    // GTK keeps some keys for itself (Tab moves the focus; plain arrows move through menus) and
    // never fires accelerators on them.
    if (gtk_accelerator_valid(key, mask) == FALSE) return std::nullopt;
    return GdkAccelerator{key, mask};
}

void fill_menu(GtkMenuShell* shell, std::span<const MenuEntry> entries, const MenuBuild& build) {
    fill(shell, entries, build);
}

// Adds to what is already connected. When the entries change, call disconnect first, or the old
// accelerators go on reporting their commands. The group is not referenced here, but the entries
// may go after the call, as their commands are copied.
void AcceleratorsWithoutWidgets::connect(GtkAccelGroup* group, std::span<const MenuEntry> entries,
                                         const std::weak_ptr<MenuCommandSink>& sink) {
    group_ = group;
    connect_entries(entries, sink);
}

void AcceleratorsWithoutWidgets::connect_entries(std::span<const MenuEntry> entries,
                                                 const std::weak_ptr<MenuCommandSink>& sink) {
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::kSubmenu) {
            // Goes down first, as a submenu entry has no command of its own to connect.
            connect_entries(entry.children, sink);
            continue;
        }
        if (entry.kind == MenuEntry::Kind::kSeparator || !entry.enabled || !entry.accelerator) continue;
        const auto gdk = gdk_accelerator(*entry.accelerator);
        if (!gdk) continue;
        GClosure* closure = g_cclosure_new(
            G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
                guarded_entry([data] {
                    const auto* item = static_cast<const ItemCommand*>(data);
                    MenuCommandSink::post(item->sink, item->command);
                });
                // Tells GTK the key press has been dealt with, so it is not passed on.
                return TRUE;
            }),
            new ItemCommand{sink, entry.command},
            [](gpointer data, GClosure*) { delete static_cast<ItemCommand*>(data); });
        // A new closure's first reference is floating and the group takes it over when connecting.
        // This extra one keeps the pointer in closures_ valid until disconnect.
        g_closure_ref(closure);
        gtk_accel_group_connect(group_, gdk->key, gdk->modifiers, GTK_ACCEL_VISIBLE, closure);
        closures_.push_back(closure);
    }
}

void AcceleratorsWithoutWidgets::disconnect() {
    for (GClosure* closure : closures_) {
        // The closure is the handle for removal, so it must still be alive here; our reference is
        // dropped only afterwards, which lets the closure and its ItemCommand go.
        gtk_accel_group_disconnect(group_, closure);
        g_closure_unref(closure);
    }
    // Emptying the list makes a second call do nothing, as happens when the destructor follows an
    // explicit disconnect.
    closures_.clear();
}

GtkWidget* build_menu(const MenuView& entries, const MenuBuild& build) { return make_menu(entries, build); }

GdkPixbuf* pixbuf_from_image(const DecodedImage& image) {
    // The width limit keeps the row length, width * 4, within an int. The buffer must match
    // exactly, since GDK reads it by these dimensions: 16 by 16 needs 1024 bytes. The cast makes
    // that product a size_t calculation.
    if (image.width == 0 || image.height == 0 || image.width > G_MAXINT / 4 || image.height > G_MAXINT ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return nullptr;
    }
    // GDK keeps its own copy of the pixels.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    // The pixbuf keeps its own reference to the bytes, so the pixels stay until it is freed.
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace qs::gtk
