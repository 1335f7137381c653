// The `tray` command set: icons in the system's tray, each a resource of the page that put it up.
#include <optional>
#include <string>

#include "shell/call_arguments.hpp"
#include "shell/commands/image.hpp"
#include "shell/commands/sets.hpp"
#include "shell/tray_service.hpp"
#include "support/file_path.hpp"
#include "support/owned_folder.hpp"

namespace qs {
namespace {

using nlohmann::json;

// An optional text under `key` into `out` ("" when missing or null). False after rejecting the call.
bool optional_text(ObjectArguments& args, std::string_view key, std::string& out) {
    const json* given = args.find(key);
    if (given == nullptr || given->is_null()) {
        out.clear();
        return true;
    }
    const auto text = args.text(key);
    if (!text) return false;
    out = *text;
    return true;
}

// The folder under `key` (absolute; none when missing or null) into `out`. False after rejecting.
bool temp_folder(ObjectArguments& args, std::string_view key, std::optional<FilePath>& out) {
    std::string path;
    if (!optional_text(args, key, path)) return false;
    if (path.empty()) {
        out.reset();
        return true;
    }
    if (path.find('\0') != std::string::npos || !path_from_utf8(path).is_absolute()) {
        args.reject(key, "expected an absolute path, got `" + path + "`");
        return false;
    }
    // The pictures go into a folder the user alone may write to; none is made from a page's text.
    if (auto own = check_private_folder(path_from_utf8(path)); !own) {
        args.reject(key, own.error());
        return false;
    }
    out = path_from_utf8(path);
    return true;
}

// Reads the setting `key` of a tray icon, as `new` and the setters name it, into `tray`. False
// after rejecting the call.
bool read_tray_setting(ResourceTable& resources, ObjectArguments& args, const std::string& webview,
                       std::string_view key, TrayResource& tray) {
    if (key == "icon") {
        const json* given = args.find("icon");
        if (given == nullptr || given->is_null()) {
            tray.icon.reset();
            return true;
        }
        // A refused icon leaves the one shown now.
        auto icon = icon_argument(resources, args, webview, "icon");
        if (!icon) return false;
        tray.icon = std::move(icon);
        return true;
    }
    if (key == "menu") {
        const json* given = args.find("menu");
        if (given == nullptr || given->is_null()) {
            tray.menu.reset();
            return true;
        }
        const auto id = resource_id_argument(args, "menu");
        if (!id) return false;
        auto menu = resources.get<MenuNode>(webview, *id, "menu");
        if (!menu) {
            args.reject("menu", menu.error());
            return false;
        }
        if (!(*menu)->is_container()) {
            args.reject("menu", "resource " + std::to_string(*id) + " is a " + std::string((*menu)->kind()) +
                                    ", not a menu");
            return false;
        }
        tray.menu = *id;
        return true;
    }
    if (key == "tooltip") return optional_text(args, key, tray.tooltip);
    if (key == "title") return optional_text(args, key, tray.title);
    if (key == "tempDirPath" || key == "path") return temp_folder(args, key, tray.temp_folder);
    // The booleans.
    const auto value = args.boolean(key);
    if (!value) return false;
    if (key == "visible") tray.visible = *value;
    if (key == "showMenuOnLeftClick" || key == "onLeft") tray.menu_on_left_click = *value;
    // "iconAsTemplate"/"asTemplate": template icons are a macOS notion; checked, and nothing here.
    return true;
}

// The page's id for a new icon under "id", or a fresh one; nullopt after rejecting the call.
std::optional<std::string> new_tray_id(TrayService& trays, ObjectArguments& args) {
    const json* given = args.find("id");
    if (given == nullptr || given->is_null()) return trays.fresh_id();
    auto text = args.text("id");
    if (!text) return std::nullopt;
    if (trays.has_id(*text))
        return args.fail<std::string>("id", "a tray icon with id `" + *text + "` is already there");
    return text;
}

// Reads the settings `new` takes into `icon`. False after rejecting the call.
bool read_new_settings(TrayService& trays, ObjectArguments& args, const std::string& webview,
                       TrayResource& icon) {
    for (const std::string_view key : {"icon", "menu", "tooltip", "title", "tempDirPath"}) {
        if (!read_tray_setting(trays.resources(), args, webview, key, icon)) return false;
    }
    for (const std::string_view key : {"visible", "showMenuOnLeftClick", "iconAsTemplate"}) {
        if (args.find(key) != nullptr && !read_tray_setting(trays.resources(), args, webview, key, icon))
            return false;
    }
    if (icon.menu) {
        if (auto fits = trays.menus().check_shown_entries(webview, icon.menu); !fits) {
            args.reject("menu", fits.error());
            return false;
        }
    }
    return true;
}

void new_tray(TrayService& trays, PageCall& call) {
    const std::string& webview = call.webview_label;
    ObjectArguments args(call);
    if (!args.readable()) return;
    trays.prune();
    if (trays.count_of(webview) >= kMostTrayIconsPerPage) {
        call.reply.reject("a page has at most " + std::to_string(kMostTrayIconsPerPage) +
                          " tray icons; remove one first");
        return;
    }
    const auto id = new_tray_id(trays, args);
    if (!id) return;
    auto icon = std::make_unique<TrayResource>(trays, webview, *id);
    if (!read_new_settings(trays, args, webview, *icon)) return;
    auto rid = trays.put_up(std::move(icon));
    if (!rid) {
        call.reply.reject(rid.error());
        return;
    }
    call.reply.resolve({{"rid", *rid}, {"id", *id}});
}

// The page's icon named by the call's `id`, with the id; none after rejecting the call. The
// outcome for an id the page has no icon of is the command's to give.
struct IconById {
    std::string id;
    std::optional<ResourceId> rid;
};
std::optional<IconById> icon_by_id(TrayService& trays, ObjectArguments& args, const PageCall& call) {
    if (!args.readable()) return std::nullopt;
    trays.prune();
    auto id = args.text("id");
    if (!id) return std::nullopt;
    auto rid = trays.find(call.webview_label, *id);
    return IconById{std::move(*id), rid};
}

void get_by_id(TrayService& trays, PageCall& call) {
    ObjectArguments args(call);
    if (const auto icon = icon_by_id(trays, args, call))
        call.reply.resolve(icon->rid ? json(*icon->rid) : json(nullptr));
}

void remove_by_id(TrayService& trays, PageCall& call) {
    ObjectArguments args(call);
    const auto icon = icon_by_id(trays, args, call);
    if (!icon) return;
    if (!icon->rid) {
        args.reject("id", "this page has no tray icon with id `" + icon->id + "`");
        return;
    }
    const ResourceId rid = *icon->rid;
    trays.take_down(call.webview_label, rid);
    call.reply.resolve(nullptr);
}

// A setter: the setting `key` of the icon under "rid" changes, and the icon shows it.
void change_setting(TrayService& trays, PageCall& call, std::string_view key) {
    const std::string& webview = call.webview_label;
    ObjectArguments args(call);
    if (!args.readable()) return;
    trays.prune();
    const auto rid = resource_id_argument(args, "rid");
    if (!rid) return;
    auto found = trays.resources().get<TrayResource>(webview, *rid, "tray icon");
    if (!found) {
        args.reject("rid", found.error());
        return;
    }
    TrayResource& icon = **found;
    const std::optional<ResourceId> menu_before = icon.menu;
    if (!read_tray_setting(trays.resources(), args, webview, key, icon)) return;
    if (icon.menu != menu_before) {
        if (auto fits = trays.menus().check_shown_entries(webview); !fits) {
            icon.menu = menu_before;
            args.reject("menu", fits.error());
            return;
        }
    }
    trays.show(icon);
    call.reply.resolve(nullptr);
}

void set_icon(TrayService& trays, PageCall& call) { change_setting(trays, call, "icon"); }
void set_menu(TrayService& trays, PageCall& call) { change_setting(trays, call, "menu"); }
void set_tooltip(TrayService& trays, PageCall& call) { change_setting(trays, call, "tooltip"); }
void set_title(TrayService& trays, PageCall& call) { change_setting(trays, call, "title"); }
void set_visible(TrayService& trays, PageCall& call) { change_setting(trays, call, "visible"); }
void set_temp_dir_path(TrayService& trays, PageCall& call) { change_setting(trays, call, "path"); }
void set_icon_as_template(TrayService& trays, PageCall& call) { change_setting(trays, call, "asTemplate"); }
void set_show_menu_on_left_click(TrayService& trays, PageCall& call) {
    change_setting(trays, call, "onLeft");
}

constexpr CommandOf<TrayService> kTrayCommands[] = {
    {"new", new_tray},
    {"get_by_id", get_by_id},
    {"remove_by_id", remove_by_id},
    {"set_icon", set_icon},
    {"set_menu", set_menu},
    {"set_tooltip", set_tooltip},
    {"set_title", set_title},
    {"set_visible", set_visible},
    {"set_temp_dir_path", set_temp_dir_path},
    {"set_icon_as_template", set_icon_as_template},
    {"set_show_menu_on_left_click", set_show_menu_on_left_click},
};

}  // namespace

CommandTable tray_commands(TrayService& trays) { return bind_commands(trays, kTrayCommands); }

}  // namespace qs
