// A desktop whose answers tests set, and windows that record what the shell asks of them.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "no_platform.hpp"
#include "null_window.hpp"
#include "shell/window_access.hpp"

namespace qs::fakes {

// A window that records what the shell asks of it. Its web view, while `webview_area` gives its area,
// records the editing commands it is sent.
class FakeWindow final : public NullWindow {
public:
    void destroy_webview() override { webview_area.reset(); }
    [[nodiscard]] NativeWebView* webview() const noexcept override {
        if (!webview_area) return nullptr;
        view_.area = *webview_area;
        return &view_;
    }
    [[nodiscard]] std::string title() const override { return name; }
    void close() override { closes += 1; }
    [[nodiscard]] WindowGeometry geometry() const override { return frame; }
    [[nodiscard]] WindowState state() const override { return flags; }
    [[nodiscard]] double scale_factor() const override { return scale; }
    [[nodiscard]] Theme theme() const override { return shown_theme; }
    [[nodiscard]] std::optional<MonitorInfo> current_monitor() const override { return monitor; }
    void set_maximized(bool maximized) override { maximize_orders.push_back(maximized); }
    void minimize() override { minimized += 1; }
    [[nodiscard]] bool popup_open() const override { return open_popup; }
    void close_popup() override { open_popup = false; }
    void show_about(const std::string& title, const std::string& text) override {
        abouts.push_back(title + "|" + text);
    }
    void show_notice(const PageNotice& shown, std::function<void()> action) override {
        notice = shown;
        notice_action = std::move(action);
    }
    void hide_notice() override {
        notice.reset();
        notice_action = nullptr;
    }

    std::string name;
    WindowGeometry frame;
    WindowState flags;
    double scale = 1.0;
    Theme shown_theme = Theme::Light;
    std::optional<MonitorInfo> monitor;
    std::optional<PhysicalRect> webview_area;  // none: the window has no web view
    std::vector<bool> maximize_orders;
    int minimized = 0;
    int closes = 0;
    std::vector<std::optional<MenuView>> menu_bars;  // every bar shown or removed, in order
    bool refuse_bars = false;  // bars fail to show, as when the toolkit cannot build them
    std::vector<std::pair<MenuView, PhysicalPosition>> popups;
    bool open_popup = false;
    std::vector<EditCommand> edits;  // sent to the web view
    std::vector<std::string> abouts;
    std::optional<PageNotice> notice;
    std::function<void()> notice_action;

private:
    class View final : public NullWebView {
    public:
        explicit View(std::vector<EditCommand>& edits) : edits_(edits) {}
        void edit(EditCommand command) override { edits_.push_back(command); }
        [[nodiscard]] PhysicalRect bounds() const override { return area; }
        PhysicalRect area;

    private:
        std::vector<EditCommand>& edits_;
    };

    bool show_menu_bar_impl(const MenuView& menu) override {
        if (refuse_bars) return false;
        menu_bars.emplace_back(menu);
        return true;
    }
    void remove_menu_bar_impl() override { menu_bars.emplace_back(std::nullopt); }
    // A context menu stays open, as on Linux, until close_popup or `open_popup = false`.
    void popup_menu_impl(const MenuView& menu, PhysicalPosition at) override {
        popups.emplace_back(menu, at);
        open_popup = true;
    }

    mutable View view_{edits};
};

// The desktop the commands see: its monitors and where the pointer is.
class FakeDesktop final : public NoPlatform {
public:
    // A tray icon that keeps what it was told to show, in the desktop's list.
    class FakeTray final : public NativeTray {
    public:
        FakeTray(FakeDesktop& desktop, TrayView shown, TrayEvents& reports)
            : view(std::move(shown)), events(reports), desktop_(desktop) {}
        ~FakeTray() override { std::erase(desktop_.trays, this); }
        void update(const TrayView& shown) override {
            view = shown;
            updates += 1;
        }

        TrayView view;
        TrayEvents& events;
        int updates = 0;

    private:
        FakeDesktop& desktop_;
    };

    [[nodiscard]] std::vector<MonitorInfo> monitors() const override { return screens; }
    [[nodiscard]] std::optional<PhysicalPosition> cursor_position() const override { return cursor; }
    Result<std::unique_ptr<NativeTray>> create_tray(const TrayView& view, TrayEvents& events) override {
        if (!has_tray) return make_error("this desktop has no tray");
        auto tray = std::make_unique<FakeTray>(*this, view, events);
        trays.push_back(tray.get());
        return std::unique_ptr<NativeTray>(std::move(tray));
    }

    // Runs a task at once, or, with `queue_posts`, at the next turn: run_turn() runs what was posted
    // before it (tasks those post wait for the turn after), as an event loop would.
    void post(std::function<void()> task) override {
        if (!queue_posts) {
            task();
            return;
        }
        posted.push_back(std::move(task));
    }
    void run_turn() {
        std::vector<std::function<void()>> turn;
        turn.swap(posted);
        for (auto& task : turn) task();
    }

    std::vector<MonitorInfo> screens;
    std::optional<PhysicalPosition> cursor;
    bool queue_posts = false;
    std::vector<std::function<void()>> posted;
    bool has_tray = true;
    std::vector<FakeTray*> trays;  // the icons up now
};

// What the window and menu sets see of `open` windows (by label) and of `desktop`.
inline WindowAccess window_access(std::map<std::string, FakeWindow*, std::less<>>& open,
                                  const Platform& desktop) {
    return {[&open](std::string_view label) -> NativeWindow* {
                const auto it = open.find(label);
                return it == open.end() ? nullptr : it->second;
            },
            [&open] {
                std::vector<std::string> labels;
                for (const auto& [label, window] : open) labels.push_back(label);
                return labels;
            },
            &desktop,
            {}};
}

}  // namespace qs::fakes
