// What keeps the pages' menus on screen: the menu bars of the windows and context menus. Menus live
// in the resource table as MenuNode resources; whenever one changes, every bar (and, through the
// menu holder, every tray icon) that shows it is shown again from the model (once per turn of the
// event loop, however many changes the turn made). A choice of the user reaches the page that built
// the menu as the event "menu:activated". The `menu` command set (commands/menu.cpp) changes the
// model through this service.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "shell/event_hub.hpp"
#include "shell/menu_model.hpp"
#include "shell/resource_table.hpp"
#include "shell/window_access.hpp"
#include "support/lifetime_token.hpp"

namespace qs {

// Something besides the menu bars that shows the pages' menus (the tray icons): its menus count
// against a page's limit of shown entries, and it is shown again whenever the bars are.
class MenuHolder {
public:
    virtual ~MenuHolder() = default;
    // Calls `each` with every menu the page of the web view shows there.
    virtual void each_menu(std::string_view webview_label,
                           const std::function<void(ResourceId)>& each) const = 0;
    // Shows again whatever changed in the model since it was last shown.
    virtual void show_again() = 0;
};

class MenuService {
public:
    struct Product {
        std::string name;
        std::string version;
        std::shared_ptr<const DecodedImage> icon;  // the tray's icon when a page gives none
    };

    MenuService(ResourceTable& resources, WindowAccess windows, EventHub& events, Platform& platform,
                Product product);
    ~MenuService();
    MenuService(const MenuService&) = delete;
    MenuService& operator=(const MenuService&) = delete;

    // Another holder of shown menus, or none; it outlives its registration.
    void hold_menus(MenuHolder* holder) noexcept { holder_ = holder; }

    // The user chose the entry `command` of a menu shown for the window `window_label`: a check
    // item turns over, a predefined item does its work, and the page that built it hears of it.
    void activate(std::string_view window_label, std::uint64_t command);
    // The same for a menu of the web view's page whose entries act for the window `window_label`.
    void menu_chosen(std::string_view webview_label, std::string_view window_label, std::uint64_t command);

    // Shows every menu bar and tray icon again from the model, at the next turn of the event loop
    // (once however often it is asked in one turn). Also after resources went with their page.
    void refresh_soon();

    [[nodiscard]] const Product& product() const noexcept { return product_; }
    [[nodiscard]] ResourceTable& resources() const noexcept { return resources_; }
    [[nodiscard]] const WindowAccess& windows() const noexcept { return windows_; }

    // The menu or item `id` of the web view; nullptr when it has none.
    [[nodiscard]] const MenuNode* node(std::string_view webview_label, ResourceId id) const;
    // A fresh id for a menu or item of the kind `prefix` ("item-3").
    std::string next_generated_id(std::string_view prefix);
    // Puts the menu items `items` (a JSON list of resource ids) into the menu `menu_id` at `position`
    // (the end when none), after checking all of them. The error is the reason alone.
    Result<void> insert_entries(std::string_view webview_label, ResourceId menu_id,
                                const nlohmann::json& items, std::optional<std::size_t> position);
    // How many entries menu `id` of the web view shows, as view_of shows them; counts no further
    // than `limit` + 1.
    [[nodiscard]] std::size_t shown_entries(std::string_view webview_label, ResourceId id,
                                            std::size_t limit) const;
    // Whether the page's menu bars and the holder's menus, together, and the menu `extra` (one yet
    // to be shown) stay within kMostShownMenuEntries; the error names the limit.
    [[nodiscard]] Result<void> check_shown_entries(std::string_view webview_label,
                                                   std::optional<ResourceId> extra = std::nullopt) const;
    // The entries of menu `id` of the web view, as backends show them.
    [[nodiscard]] MenuView view_of(std::string_view webview_label, ResourceId id) const;

    // The menu `menu` of the web view's page becomes the bar of every window without one of its
    // own, or of the window `window_label`. A bar that would show too much is refused (the error is
    // the reason) and the bars stay as they were.
    Result<void> set_app_bar(std::string_view webview_label, ResourceId menu);
    Result<void> set_window_bar(const std::string& window_label, std::string_view webview_label,
                                ResourceId menu);

private:
    struct Bar {
        std::string webview;  // whose page built the menu
        ResourceId menu = 0;
    };

    // `budget` is how many more entries the view may take.
    void append_view(MenuView& view, std::string_view webview_label, const MenuNode& menu, std::size_t depth,
                     std::size_t& budget) const;
    // Keeps the bars as they are when `changed` would make them show too much.
    Result<void> change_bars(std::string_view webview_label, const std::function<void()>& changed);
    void refresh();
    void perform(PredefinedItem item, std::string_view window_label);
    // Whether `wanted` is `container` or sits anywhere below it.
    [[nodiscard]] bool reaches(std::string_view webview_label, ResourceId container, ResourceId wanted) const;

    ResourceTable& resources_;
    WindowAccess windows_;
    EventHub& events_;
    Platform& platform_;
    Product product_;
    MenuHolder* holder_ = nullptr;
    std::map<std::string, Bar, std::less<>> window_bars_;
    std::optional<Bar> app_bar_;  // shown by every window without a bar of its own
    // What each window's bar shows now, so that a change elsewhere leaves it alone.
    struct ShownBar {
        const NativeWindow* window = nullptr;
        MenuView view;
    };
    std::map<std::string, ShownBar, std::less<>> shown_bars_;
    bool refresh_pending_ = false;
    std::uint64_t generated_ids_ = 0;
    LifetimeToken<MenuService> lifetime_{this};
};

}  // namespace qs
