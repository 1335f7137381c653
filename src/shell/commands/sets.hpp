// The window shell's own command sets, called as "plugin:<set>|<command>" ("plugin:app|version"):
// each gives the table of its commands, and make_command_registry puts them together with the
// facilities' commands. docs/commands.md describes each command.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "manifest/app_manifest.hpp"
#include "platform/platform.hpp"
#include "shell/command_registry.hpp"
#include "shell/commands/image.hpp"
#include "shell/commands/path.hpp"
#include "shell/event_hub.hpp"
#include "shell/facility.hpp"
#include "shell/resource_table.hpp"
#include "shell/window_access.hpp"
#include "support/file_path.hpp"

namespace qs {

class MenuService;
class TrayService;

// Version of the window shell itself, as `shell_version` reports it.
inline constexpr std::string_view kWindowShellVersion = "0.1.0";

CommandTable app_commands(const AppManifest& manifest);
CommandTable event_commands(EventHub& hub);
// With limits and pixel replies of the caller's, which outlive the table.
CommandTable image_commands(ResourceTable& resources, const ImageLimits& limits, PixelReplies& replies);
// With the default limits; pixel replies wait for the messages posted to the calling window before.
CommandTable image_commands(ResourceTable& resources, const WindowAccess& windows);
CommandTable menu_commands(MenuService& menus);
CommandTable path_commands(PathContext context);
// A closed resource also drops out of the menu bars and tray icons that showed it.
CommandTable resources_commands(ResourceTable& resources, MenuService& menus);
CommandTable tray_commands(TrayService& trays);
CommandTable webview_commands(WindowAccess windows);
CommandTable window_commands(WindowAccess windows);

// What the built-in sets act on; each must outlive the registry.
struct BuiltinServices {
    using KnownFolderLookup = std::function<std::optional<FilePath>(KnownFolder)>;

    const AppManifest& manifest;
    WindowAccess windows;
    EventHub& events;
    ResourceTable& resources;
    MenuService& menus;
    TrayService& trays;
    // Where the system keeps a folder.
    KnownFolderLookup known_folders;
};

// Every built-in set under its name, and every facility's commands under the facility's name.
CommandRegistry make_command_registry(const BuiltinServices& services,
                                      const std::vector<std::unique_ptr<Facility>>& facilities);

}  // namespace qs
