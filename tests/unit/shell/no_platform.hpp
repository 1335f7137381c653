// A platform with no windows and no opener, for facilities and the bridge tested without a display.
#pragma once

#include "platform/platform.hpp"

namespace qs::fakes {

// Answers queries with empty values and fails to create a tray or window or to open anything, so
// callers meet their error paths; delayed work given to run_after is dropped and never runs.
class NoPlatform : public Platform {
public:
    Result<void> initialize() override { return {}; }
    void quit(int) override {}
    void run_after(std::chrono::milliseconds, std::function<void()>) override {}
    // Runs the task before returning, because run_loop returns at once and would never get to a
    // queued one. The caller therefore sees the task's effects as soon as post returns.
    void post(std::function<void()> task) override { task(); }
    [[nodiscard]] std::vector<MonitorInfo> monitors() const override { return {}; }
    [[nodiscard]] std::optional<PhysicalPosition> cursor_position() const override { return {}; }
    Result<std::unique_ptr<NativeTray>> create_tray(const TrayView&, TrayEvents&) override {
        return make_error("no tray here");
    }

private:
    void schedule_first_turn() override {}
    int run_loop() override { return 0; }
    Result<std::unique_ptr<NativeWindow>> create_window_impl(const WindowDefinition&, const RgbaImage*,
                                                             WindowEvents&) override {
        return make_error("no windows here");
    }
    Result<void> open_with_default_handler_impl(const std::string&) override {
        return make_error("no opener here");
    }
};

}  // namespace qs::fakes
