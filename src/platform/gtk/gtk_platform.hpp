// GTK3 + WebKitGTK backend of the platform interface: the event loop and what the system does.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/platform.hpp"
#include "support/owned_folder.hpp"

namespace qs::gtk {

// The user's download folder: XDG_DOWNLOAD_DIR, else the home folder.
std::filesystem::path user_download_folder();

class GtkPlatform final : public Platform {
public:
    GtkPlatform() = default;
    ~GtkPlatform() override;

    Result<void> initialize() override;
    void quit(int exit_code) override;
    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    void post(std::function<void()> task) override;
    void watch_network(std::function<void()> on_available) override;
    [[nodiscard]] std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override;
    [[nodiscard]] std::vector<MonitorInfo> monitors() const override;
    [[nodiscard]] std::optional<PhysicalPosition> cursor_position() const override;
    Result<std::unique_ptr<NativeTray>> create_tray(const TrayView& view, TrayEvents& events) override;
    // WebKitGTK's stores in one profile drift apart when two processes use them.
    InstanceClaim claim_profile(const std::filesystem::path& profile) override;

private:
    void schedule_first_turn() override;
    int run_loop() override;
    Result<std::unique_ptr<NativeWindow>> create_window_impl(const WindowDefinition& definition,
                                                             const RgbaImage* icon,
                                                             WindowEvents& events) override;
    Result<void> open_with_default_handler_impl(const std::string& target) override;

    static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

    GMainLoop* loop_ = nullptr;
    int exit_code_ = 0;
    std::function<void()> on_network_available_;
    // This run's folder of tray pictures, made with the first icon.
    std::shared_ptr<const RunFolder> tray_files_;
    GNetworkMonitor* network_monitor_ = nullptr;  // the process's own, not ours to free
    gulong network_handler_ = 0;
    bool network_available_ = true;
};

}  // namespace qs::gtk
