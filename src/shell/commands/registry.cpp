// The built-in sets and the facilities, put together under their names.
#include "shell/commands/sets.hpp"

namespace qs {

// Fills the registry in two steps: the built-in sets go in first under fixed names, then each
// facility adds its table under the name it reports itself.
CommandRegistry make_command_registry(const BuiltinServices& services,
                                      const std::vector<std::unique_ptr<Facility>>& facilities) {
    CommandRegistry registry;
    registry.add_set("app", app_commands(services.manifest));
    registry.add_set("event", event_commands(services.events));
    registry.add_set("image", image_commands(services.resources, services.windows));
    registry.add_set("menu", menu_commands(services.menus));
    // The path set gets its own copies of the folder lookup and the identifier. The current
    // directory goes in as a function, not as a value read here, so nothing is asked of the system
    // while the registry is built.
    registry.add_set(
        "path", path_commands(PathContext{native_path_rules(), services.known_folders,
                                          process_current_directory, services.manifest.config.identifier}));
    registry.add_set("resources", resources_commands(services.resources, services.menus));
    registry.add_set("tray", tray_commands(services.trays));
    registry.add_set("webview", webview_commands(services.windows));
    registry.add_set("window", window_commands(services.windows));
    for (const auto& facility : facilities) registry.add_set(facility->name(), facility->commands());
    return registry;
}

}  // namespace qs
