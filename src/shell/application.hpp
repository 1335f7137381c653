// The window shell's run logic: builds the application from the builder and the manifest, opens
// the manifest's windows at the first turn of the event loop and runs the loop until the last
// window is gone.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "manifest/app_manifest.hpp"
#include "platform/platform.hpp"
#include "shell/builder.hpp"
#include "shell/command_bridge.hpp"
#include "shell/command_registry.hpp"
#include "shell/dropped_message_log.hpp"
#include "shell/event_hub.hpp"
#include "shell/menu_service.hpp"
#include "shell/resource_table.hpp"
#include "shell/tray_service.hpp"
#include "shell/window_access.hpp"
#include "support/lifetime_token.hpp"
#include "support/result.hpp"

namespace qs {

class Application {
public:
    Application(ShellBuilder builder, AppManifest manifest, std::unique_ptr<Platform> platform);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Builds the application and runs the event loop. Returns the loop's exit code after the
    // facilities' exit hooks have run, or an error when the application cannot be built. A failure
    // to open the windows at the first turn is a fatal stop ("Failed to setup app: ...").
    Result<int> run();

    // Opens one window with its web view. Fails with the duplicate-label text when a window with
    // the same label is open.
    Result<void> create_window(const WindowDefinition& definition);

    [[nodiscard]] const AppManifest& manifest() const noexcept { return manifest_; }
    [[nodiscard]] Platform& platform() noexcept { return *platform_; }
    [[nodiscard]] NativeWindow* window(const std::string& label);
    // The labels of the open windows, in label order.
    [[nodiscard]] std::vector<std::string> window_labels() const;
    [[nodiscard]] EventHub& events() noexcept { return events_; }
    // How many closed windows wait to be freed; they go at the next turn of the event loop.
    [[nodiscard]] std::size_t closed_windows_waiting() const noexcept { return closed_windows_.size(); }

private:
    class WindowSlot;
    friend class WindowSlot;

    void on_window_destroyed(const std::string& label);
    // The open windows as the command sets see them.
    WindowAccess window_access();
    void request_close(std::string_view label);
    bool allow_navigation(std::string_view url);
    std::vector<std::string> page_scripts(const WindowDefinition& definition) const;

    AppManifest manifest_;
    std::unique_ptr<Platform> platform_;
    std::vector<std::unique_ptr<Facility>> facilities_;
    EventHub events_;
    ResourceTable resources_;
    std::shared_ptr<const DecodedImage> product_icon_;
    MenuService menus_;
    TrayService trays_;
    RecoveryTiming recovery_timing_;
    CommandRegistry commands_;
    CommandBridge bridge_;
    std::map<std::string, std::unique_ptr<WindowSlot>, std::less<>> windows_;
    // Windows whose destruction is being reported; freed by a task posted meanwhile, once the
    // report has returned.
    std::vector<std::unique_ptr<WindowSlot>> closed_windows_;
    // Page messages that reached a window after its close began.
    DroppedMessageLog dropped_on_close_{"command bridge: dropped a page message of a closing window",
                                        "page messages of closing windows"};
    LifetimeToken<Application> lifetime_{this};
};

}  // namespace qs
