// The window shell's own command sets, called as "plugin:<set>|<command>" ("plugin:app|version").
#pragma once

#include <memory>
#include <string_view>

#include "manifest/app_manifest.hpp"
#include "platform/platform.hpp"
#include "shell/event_hub.hpp"
#include "shell/image_commands.hpp"
#include "shell/image_decoding.hpp"
#include "shell/menu_service.hpp"
#include "shell/page_call.hpp"
#include "shell/path_commands.hpp"
#include "shell/resource_table.hpp"
#include "shell/window_commands.hpp"

namespace qs {

// Version of the window shell itself, as `shell_version` reports it.
inline constexpr std::string_view kWindowShellVersion = "0.1.0";

class BuiltinCommands {
public:
    using KnownFolderLookup = std::function<std::optional<std::filesystem::path>(KnownFolder)>;

    // `windows` finds the windows pages act on; `resources` holds what pages make (images, menus,
    // tray icons); `menus` serves the menu and tray sets; `known_folders` answers where the system
    // keeps a folder.
    BuiltinCommands(const AppManifest& manifest, WindowAccess windows, EventHub& events,
                    ResourceTable& resources, MenuService& menus, KnownFolderLookup known_folders);

    // Whether a built-in set is called `plugin`.
    [[nodiscard]] static bool has_set(std::string_view plugin) noexcept;
    // Serves `call.command` of the set `plugin`; false when the set has no such command.
    bool handle(std::string_view plugin, PageCall& call) const;

private:
    bool app(PageCall& call) const;

    const AppManifest& manifest_;
    WindowAccess windows_;
    EventHub& events_;
    ResourceTable& resources_;
    MenuService& menus_;
    PathContext paths_;
    ImageLimits image_limits_;
    // Changed by calls of the const `handle`, as the resource table is.
    std::unique_ptr<PixelReplies> pixel_replies_;
};

}  // namespace qs
