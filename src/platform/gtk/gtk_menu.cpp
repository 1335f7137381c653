#include "platform/gtk/gtk_menu.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/guarded_entry.hpp"

namespace qs::gtk {
namespace {

// Menu icons are drawn this many logical pixels a side, as GTK's own menus draw theirs.
constexpr int kMenuIconSize = 16;

struct NamedKey {
    std::string_view name;
    guint key;
};

constexpr std::array<NamedKey, 27> kNamedKeys = {{
    {"Enter", GDK_KEY_Return},
    {"Tab", GDK_KEY_Tab},
    {"Space", GDK_KEY_space},
    {"Backspace", GDK_KEY_BackSpace},
    {"Delete", GDK_KEY_Delete},
    {"Insert", GDK_KEY_Insert},
    {"Escape", GDK_KEY_Escape},
    {"Home", GDK_KEY_Home},
    {"End", GDK_KEY_End},
    {"PageUp", GDK_KEY_Page_Up},
    {"PageDown", GDK_KEY_Page_Down},
    {"Up", GDK_KEY_Up},
    {"Down", GDK_KEY_Down},
    {"Left", GDK_KEY_Left},
    {"Right", GDK_KEY_Right},
    {"Plus", GDK_KEY_plus},
    {"-", GDK_KEY_minus},
    {"=", GDK_KEY_equal},
    {",", GDK_KEY_comma},
    {".", GDK_KEY_period},
    {"/", GDK_KEY_slash},
    {";", GDK_KEY_semicolon},
    {"'", GDK_KEY_apostrophe},
    {"[", GDK_KEY_bracketleft},
    {"]", GDK_KEY_bracketright},
    {"\\", GDK_KEY_backslash},
    {"`", GDK_KEY_grave},
}};

// The GDK key of a canonical key name; 0 for none.
guint key_value(std::string_view name) {
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z')
        return GDK_KEY_a + static_cast<guint>(name[0] - 'A');  // GTK matches letters in lower case
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
        return GDK_KEY_0 + static_cast<guint>(name[0] - '0');
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int number = 0;
        for (const char c : name.substr(1)) number = number * 10 + (c - '0');
        // GDK's function keys are numbered in a row.
        if (number >= 1 && number <= 24) return GDK_KEY_F1 + static_cast<guint>(number - 1);
        return 0;
    }
    for (const NamedKey& named : kNamedKeys) {
        if (named.name == name) return named.key;
    }
    return 0;
}

// What a menu item reports when chosen.
struct ItemCommand {
    std::weak_ptr<MenuCommandSink> sink;
    std::uint64_t command = 0;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    guarded_entry([data] {
        const auto* item = static_cast<const ItemCommand*>(data);
        MenuCommandSink::post(item->sink, item->command);
    });
}

GtkWidget* icon_image(const DecodedImage& icon) {
    GdkPixbuf* pixbuf = pixbuf_from_image(icon);
    if (pixbuf == nullptr) return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    if (width > kMenuIconSize || height > kMenuIconSize) {
        // Scaled down to fit, keeping its proportions.
        const int longest = std::max(width, height);
        const int scaled_width = std::max(1, width * kMenuIconSize / longest);
        const int scaled_height = std::max(1, height * kMenuIconSize / longest);
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, scaled_width, scaled_height, GDK_INTERP_BILINEAR);
        g_object_unref(pixbuf);
        pixbuf = scaled;
        if (pixbuf == nullptr) return nullptr;
    }
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    return image;
}

void add_accelerator(GtkWidget* item, GtkWidget* label, const Accelerator& accelerator,
                     const MenuBuild& build) {
    const auto gdk = gdk_accelerator(accelerator);
    if (!gdk) return;
    if (build.accelerators != nullptr) {
        // The window's group activates the item when the keys are pressed; the label shows them.
        gtk_widget_add_accelerator(item, "activate", build.accelerators, gdk->key, gdk->modifiers,
                                   GTK_ACCEL_VISIBLE);
    } else {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), gdk->key, gdk->modifiers);
    }
}

GtkWidget* make_item(const MenuEntry& entry, const MenuBuild& build);

void fill(GtkMenuShell* shell, std::span<const MenuEntry> entries, const MenuBuild& build) {
    for (const MenuEntry& entry : entries) {
        GtkWidget* item = make_item(entry, build);
        gtk_menu_shell_append(shell, item);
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
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    GtkWidget* image = entry.icon ? icon_image(*entry.icon) : nullptr;
    if (image != nullptr) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
    } else {
        gtk_container_add(GTK_CONTAINER(item), label);
    }
    if (!entry.enabled) gtk_widget_set_sensitive(item, FALSE);

    if (entry.kind == MenuEntry::Kind::kSubmenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), make_menu(entry.children, build));
        return item;
    }
    // GTK 3 sets a check mark by activating the item, so the state goes in before any handler is
    // connected: building a menu never reports a choice.
    if (entry.kind == MenuEntry::Kind::kCheck)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked ? TRUE : FALSE);
    if (entry.accelerator) add_accelerator(item, label, *entry.accelerator, build);
    g_signal_connect_data(
        item, "activate", G_CALLBACK(&on_item_activate), new ItemCommand{build.sink, entry.command},
        [](gpointer data, GClosure*) { delete static_cast<ItemCommand*>(data); },
        static_cast<GConnectFlags>(0));
    return item;
}

}  // namespace

void MenuCommandSink::post(std::weak_ptr<MenuCommandSink> sink, std::uint64_t command) {
    struct Pending {
        std::weak_ptr<MenuCommandSink> sink;
        std::uint64_t command;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            guarded_entry([data] {
                const auto* pending = static_cast<const Pending*>(data);
                if (const auto target = pending->sink.lock()) target->deliver_(pending->command);
            });
            return G_SOURCE_REMOVE;
        },
        new Pending{std::move(sink), command}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

std::optional<GdkAccelerator> gdk_accelerator(const Accelerator& accelerator) {
    const guint key = key_value(accelerator.key);
    if (key == 0) return std::nullopt;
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

void AcceleratorsWithoutWidgets::connect(GtkAccelGroup* group, std::span<const MenuEntry> entries,
                                         const std::weak_ptr<MenuCommandSink>& sink) {
    group_ = group;
    connect_entries(entries, sink);
}

void AcceleratorsWithoutWidgets::connect_entries(std::span<const MenuEntry> entries,
                                                 const std::weak_ptr<MenuCommandSink>& sink) {
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::kSubmenu) {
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
                return TRUE;
            }),
            new ItemCommand{sink, entry.command},
            [](gpointer data, GClosure*) { delete static_cast<ItemCommand*>(data); });
        g_closure_ref(closure);
        gtk_accel_group_connect(group_, gdk->key, gdk->modifiers, GTK_ACCEL_VISIBLE, closure);
        closures_.push_back(closure);
    }
}

void AcceleratorsWithoutWidgets::disconnect() {
    for (GClosure* closure : closures_) {
        gtk_accel_group_disconnect(group_, closure);
        g_closure_unref(closure);
    }
    closures_.clear();
}

GtkWidget* build_menu(const MenuView& entries, const MenuBuild& build) { return make_menu(entries, build); }

GdkPixbuf* pixbuf_from_image(const DecodedImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > G_MAXINT / 4 || image.height > G_MAXINT ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return nullptr;
    }
    // GDK keeps its own copy of the pixels.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace qs::gtk
