// A GTK top-level window with a container for its web view, below the window's menu bar when it
// has one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_menu.hpp"
#include "platform/gtk/webkit_view.hpp"
#include "platform/platform.hpp"
#include "support/lifetime_token.hpp"

namespace qs::gtk {

class GtkNativeWindow final : public NativeWindow {
public:
    // Makes the window from `definition` and shows it unless the definition hides it.
    static Result<std::unique_ptr<GtkNativeWindow>> create(const WindowDefinition& definition,
                                                           const RgbaImage* icon, WindowEvents& events);
    GtkNativeWindow(GtkWidget* window, WindowEvents& events, bool follows_system_theme);
    ~GtkNativeWindow() override;
    GtkNativeWindow(const GtkNativeWindow&) = delete;
    GtkNativeWindow& operator=(const GtkNativeWindow&) = delete;

    void destroy_webview() override;
    [[nodiscard]] NativeWebView* webview() const noexcept override {
        return destroyed_ ? nullptr : webview_.get();
    }
    [[nodiscard]] std::string title() const override;
    void close() override;
    [[nodiscard]] WindowGeometry geometry() const override;
    [[nodiscard]] WindowState state() const override;
    [[nodiscard]] double scale_factor() const override;
    [[nodiscard]] Theme theme() const override;
    [[nodiscard]] std::optional<MonitorInfo> current_monitor() const override;
    void set_maximized(bool maximized) override;
    void minimize() override;
    [[nodiscard]] bool popup_open() const override;
    void close_popup() override;
    void show_about(const std::string& title, const std::string& text) override;
    void ask_wait_or_reload(const WaitOrReloadQuestion& question,
                            std::function<void(WaitOrReload)> answer) override;
    void show_notice(const PageNotice& notice, std::function<void()> on_action) override;
    void hide_notice() override;

private:
    Result<void> create_webview_impl(const WebViewSpec& view_spec, WebViewEvents& events) override;
    bool show_menu_bar_impl(const MenuView& menu) override;
    void remove_menu_bar_impl() override;
    void popup_menu_impl(const MenuView& menu, PhysicalPosition at) override;
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
    static void on_theme_setting(GObject*, GParamSpec*, gpointer self);
    static void on_popup_hidden(GtkWidget*, gpointer data);
    static void on_about_response(GtkDialog* dialog, gint, gpointer);
    static void on_notice_response(GtkInfoBar*, gint, gpointer self);
    [[nodiscard]] PhysicalSize client_size() const;
    [[nodiscard]] Theme system_theme() const;
    void drop_popup(std::uint64_t serial);
    void destroy_popups();

    // A context menu on screen, kept until it is hidden.
    struct Popup {
        std::uint64_t serial = 0;
        GObjectPtr<GtkWidget> menu;
    };

    GtkWidget* window_;                // owned by GTK's toplevel list until destroyed
    GtkWidget* layout_ = nullptr;      // the menu bar's holder above the web view's container
    GtkWidget* container_ = nullptr;   // holds the web view
    GtkWidget* bar_holder_ = nullptr;  // holds the menu bar while there is one
    GtkWidget* notice_ = nullptr;      // the notice bar below it, while there is one
    Connections notice_connections_;
    std::function<void()> notice_action_;
    GObjectPtr<GtkAccelGroup> accelerators_;
    AcceleratorsWithoutWidgets hidden_accelerators_;  // of the bar's entries beyond kMostBarWidgets
    std::shared_ptr<MenuCommandSink> menu_sink_;
    std::vector<Popup> popups_;
    std::uint64_t popup_serial_ = 0;
    WindowEvents& events_;
    std::unique_ptr<WebKitView> webview_;
    Connections connections_;
    bool destroyed_ = false;
    std::optional<PhysicalSize> size_;
    std::optional<PhysicalPosition> position_;   // the client area's corner, as the last configure told
    mutable std::optional<PhysicalRect> frame_;  // as last asked, until the window moves or changes state
    int scale_factor_ = 1;
    std::optional<Theme> theme_;  // the system's, while the window follows it
    std::optional<Theme> own_theme_;
    // GDK takes the window functions but never tells them again.
    bool maximizable_ = true;
    bool minimizable_ = true;
    // Deferred tasks hold this weakly: the window may be gone by then.
    LifetimeToken<GtkNativeWindow> lifetime_{this};
};

}  // namespace qs::gtk
