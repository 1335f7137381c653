// The `resources` command set: a page frees what it made (images, menus, tray icons).
//   plugin:resources|close   {"rid"} → null
#include "shell/call_arguments.hpp"
#include "shell/commands/image.hpp"
#include "shell/commands/sets.hpp"
#include "shell/menu_service.hpp"

namespace qs {
namespace {

struct ResourcesSet {
    ResourceTable& resources;
    MenuService& menus;
};

void close(ResourcesSet& set, PageCall& call) {
    // A closed menu or item drops out of every bar and tray icon that shows it.
    set.menus.refresh_soon();
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto id = resource_id_argument(args, "rid");
    if (!id) return;
    if (auto closed = set.resources.close(call.webview_label, *id); !closed) {
        args.reject("rid", closed.error());
    } else {
        call.reply.resolve(nullptr);
    }
}

constexpr CommandOf<ResourcesSet> kResourcesCommands[] = {{"close", close}};

}  // namespace

CommandTable resources_commands(ResourceTable& resources, MenuService& menus) {
    return bind_commands(std::make_shared<ResourcesSet>(ResourcesSet{resources, menus}), kResourcesCommands);
}

}  // namespace qs
