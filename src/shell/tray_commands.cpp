// The `tray` command set: icons in the system's tray, each a resource of the page that put it up.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "shell/call_arguments.hpp"
#include "shell/menu_service.hpp"
#include "support/owned_folder.hpp"
#include "support/utf8_path.hpp"

namespace qs {
namespace {

using nlohmann::json;

// The commands of the set, and for each setter the setting it changes, under the key that
// `read_tray_setting` reads and the setter's argument carries. Both the check for a command of this
// set and the setters' dispatch read this one table, so a setter cannot lack its setting.
struct TrayCommand {
    std::string_view name;
    std::string_view setting;  // empty for the commands that set nothing
};

constexpr std::array<TrayCommand, 11> kTrayCommands = {{
    {"new", {}},
    {"get_by_id", {}},
    {"remove_by_id", {}},
    {"set_icon", "icon"},
    {"set_menu", "menu"},
    {"set_tooltip", "tooltip"},
    {"set_title", "title"},
    {"set_visible", "visible"},
    {"set_temp_dir_path", "path"},
    {"set_icon_as_template", "asTemplate"},
    {"set_show_menu_on_left_click", "onLeft"},
}};

constexpr bool every_setter_has_its_setting() {
    for (const TrayCommand& command : kTrayCommands) {
        const bool setter = command.name.starts_with("set_");
        if (setter == command.setting.empty()) return false;
    }
    return true;
}
static_assert(every_setter_has_its_setting(),
              "a tray setter without its setting, or a setting without a setter");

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
bool temp_folder(ObjectArguments& args, std::string_view key, std::optional<std::filesystem::path>& out) {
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

}  // namespace

bool MenuService::serve_tray_command(PageCall& call) {
    const std::string& command = call.command;
    const auto* const entry = std::find_if(kTrayCommands.begin(), kTrayCommands.end(),
                                           [&](const TrayCommand& known) { return known.name == command; });
    if (entry == kTrayCommands.end()) return false;
    const std::string& webview = call.webview_label;
    ObjectArguments args(call);
    if (!args.readable()) return true;

    // Icons whose page went away are gone from the table already; their ids are free again.
    for (auto it = trays_.begin(); it != trays_.end();)
        it = tray(it->second) == nullptr ? trays_.erase(it) : std::next(it);

    if (command == "new") {
        const auto own = std::count_if(trays_.begin(), trays_.end(), [&](const auto& held) {
            return *resources_.owner(held.second) == webview;
        });
        if (static_cast<std::size_t>(own) >= kMostTrayIconsPerPage) {
            call.reply.reject("a page has at most " + std::to_string(kMostTrayIconsPerPage) +
                              " tray icons; remove one first");
            return true;
        }
        std::string id;
        if (const json* given = args.find("id"); given != nullptr && !given->is_null()) {
            const auto text = args.text("id");
            if (!text) return true;
            if (trays_.count(*text) != 0) {
                args.reject("id", "a tray icon with id `" + *text + "` is already there");
                return true;
            }
            id = *text;
        } else {
            do {
                id = next_generated_id("tray");
            } while (trays_.count(id) != 0);
        }
        auto icon = std::make_unique<TrayResource>(*this, webview, id);
        for (const std::string_view key : {"icon", "menu", "tooltip", "title", "tempDirPath"}) {
            if (!read_tray_setting(resources_, args, webview, key, *icon)) return true;
        }
        for (const std::string_view key : {"visible", "showMenuOnLeftClick", "iconAsTemplate"}) {
            if (args.find(key) != nullptr && !read_tray_setting(resources_, args, webview, key, *icon))
                return true;
        }
        if (icon->menu) {
            if (auto fits = check_shown_entries(webview, icon->menu); !fits) {
                args.reject("menu", fits.error());
                return true;
            }
        }
        auto native = platform_.create_tray(tray_view(*icon), *icon);
        if (!native) {
            call.reply.reject("failed to create the tray icon: " + native.error());
            return true;
        }
        icon->native = std::move(native).value();
        icon->shown = tray_view(*icon);
        TrayResource* kept = icon.get();
        auto rid = resources_.add(webview, std::move(icon));
        if (!rid) {
            call.reply.reject(rid.error());
            return true;
        }
        kept->rid = *rid;
        trays_[id] = *rid;
        call.reply.resolve({{"rid", *rid}, {"id", id}});
        return true;
    }

    if (command == "get_by_id" || command == "remove_by_id") {
        const auto id = args.text("id");
        if (!id) return true;
        const auto found = trays_.find(*id);
        // Another page's icon is not this page's to see.
        const bool ours = found != trays_.end() && *resources_.owner(found->second) == webview;
        if (command == "get_by_id") {
            call.reply.resolve(ours ? json(found->second) : json(nullptr));
        } else if (!ours) {
            args.reject("id", "this page has no tray icon with id `" + *id + "`");
        } else {
            const ResourceId rid = found->second;
            trays_.erase(found);
            (void)resources_.close(webview, rid);
            call.reply.resolve(nullptr);
        }
        return true;
    }

    const auto rid = resource_id_argument(args, "rid");
    if (!rid) return true;
    auto found = resources_.get<TrayResource>(webview, *rid, "tray icon");
    if (!found) {
        args.reject("rid", found.error());
        return true;
    }
    TrayResource& icon = **found;
    const std::optional<ResourceId> menu_before = icon.menu;
    if (!read_tray_setting(resources_, args, webview, entry->setting, icon)) return true;
    if (icon.menu != menu_before) {
        if (auto fits = check_shown_entries(webview); !fits) {
            icon.menu = menu_before;
            args.reject("menu", fits.error());
            return true;
        }
    }
    show(icon);
    call.reply.resolve(nullptr);
    return true;
}

}  // namespace qs
