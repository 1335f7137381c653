// The program's command sets over a fake desktop with one window, "main", and the shell-integration
// facility: the registry as the program builds it, without a display.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_desktop.hpp"
#include "manifest/app_manifest.hpp"
#include "shell/command_registry.hpp"
#include "shell/commands/sets.hpp"
#include "shell/event_hub.hpp"
#include "shell/menu_service.hpp"
#include "shell/resource_table.hpp"
#include "shell/shell_integration.hpp"
#include "shell/tray_service.hpp"

namespace qs::fakes {

// Wires the services together through default member initializers, so a test only has to declare
// one object. Members are initialized in the order they are declared, and registry comes last
// because it draws on the services above it. Moving a member above one it uses would hand out an
// object that is not yet constructed.
struct BuiltinCommands {
    BuiltinCommands() = default;
    // The map open holds the address of main, so a copy would still point at the original's
    // window.
    BuiltinCommands(const BuiltinCommands&) = delete;
    BuiltinCommands& operator=(const BuiltinCommands&) = delete;

    static std::vector<std::unique_ptr<Facility>> shell_facility() {
        std::vector<std::unique_ptr<Facility>> facilities;
        // An initializer list copies its elements, which unique_ptr forbids, hence push_back.
        facilities.push_back(
            std::make_unique<ShellIntegration>([](const std::string&) { return Result<void>(); }));
        return facilities;
    }

    FakeWindow main;
    FakeDesktop desktop;
    std::map<std::string, FakeWindow*, std::less<>> open{{"main", &main}};
    AppManifest manifest = build_app_manifest();
    std::vector<std::unique_ptr<Facility>> facilities = shell_facility();
    // Messages to pages are discarded here, so deliveries cannot be checked through this fixture.
    EventHub events{[](std::string_view, std::string) {}};
    ResourceTable resources;
    MenuService menus{resources, window_access(open, desktop), events, desktop, {"Test", "1.0.0", nullptr}};
    TrayService trays{menus, events, desktop};
    CommandRegistry registry = make_command_registry(
        BuiltinServices{manifest, window_access(open, desktop), events, resources, menus, trays,
                        [](KnownFolder) { return path_from_utf8("/tmp"); }},
        facilities);
};

}  // namespace qs::fakes
