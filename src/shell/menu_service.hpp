// The `menu` and `tray` command sets, and what keeps their results on screen: the menu bars of the
// windows, context menus and tray icons. Menus live in the resource table as MenuNode resources;
// whenever one changes, every bar and tray icon that shows it is shown again from the model (once
// per turn of the event loop, however many changes the turn made). A choice of the user reaches
// the page that built the menu as the event "menu:activated"; clicks on tray icons as "tray:click"
// and "tray:double-click". docs/commands.md describes each command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "shell/event_hub.hpp"
#include "shell/menu_model.hpp"
#include "shell/page_call.hpp"
#include "shell/resource_table.hpp"
#include "shell/window_commands.hpp"

namespace qs {

class ObjectArguments;

// How many tray icons one page has at most.
inline constexpr std::size_t kMostTrayIconsPerPage = 16;

// A resource id under `key`; nullopt after rejecting the call.
std::optional<ResourceId> resource_id_argument(ObjectArguments& args, std::string_view key);
// The pixels of the image `key` names, checked to suit an icon (at most 256 × 256); nullptr after
// rejecting the call.
std::shared_ptr<const DecodedImage> icon_argument(ResourceTable& resources, ObjectArguments& args,
                                                  std::string_view webview_label, std::string_view key);

// A tray icon a page put up, with the native icon that shows it.
class TrayResource final : public Resource, public TrayEvents {
public:
    TrayResource(class MenuService& service, std::string webview_label, std::string page_id)
        : webview(std::move(webview_label)), id(std::move(page_id)), service_(service) {}
    [[nodiscard]] std::string_view kind() const noexcept override { return "tray icon"; }
    [[nodiscard]] std::size_t footprint() const noexcept override;
    void on_tray_click(const TrayClick& click) override;
    void on_menu_command(std::uint64_t command) override;

    std::string webview;
    std::string id;
    ResourceId rid = 0;
    std::shared_ptr<const DecodedImage> icon;  // none: the program's
    std::optional<ResourceId> menu;
    std::string tooltip;
    std::string title;
    bool visible = true;
    bool menu_on_left_click = true;
    std::optional<std::filesystem::path> temp_folder;
    std::unique_ptr<NativeTray> native;
    std::optional<TrayView> shown;  // what `native` shows now

private:
    MenuService& service_;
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

    // Serve `call.command` of their set; false when the set has no such command.
    bool serve_menu_command(PageCall& call);
    bool serve_tray_command(PageCall& call);

    // The user chose the entry `command` of a menu shown for the window `window_label`: a check
    // item turns over, a predefined item does its work, and the page that built it hears of it.
    void activate(std::string_view window_label, std::uint64_t command);

    // Shows every menu bar and tray icon again from the model, at the next turn of the event loop
    // (once however often it is asked in one turn). Also after resources went with their page.
    void refresh_soon();

private:
    friend class TrayResource;
    struct Bar {
        std::string webview;  // whose page built the menu
        ResourceId menu = 0;
    };

    // Puts the menu items `items` (a JSON list of resource ids) into the menu `menu_id` at `position`
    // (the end when none), after checking all of them. The error is the reason alone.
    Result<void> insert_entries(std::string_view webview_label, ResourceId menu_id,
                                const nlohmann::json& items, std::optional<std::size_t> position);
    // How many entries menu `id` of the web view shows, as view_of shows them; counts no further
    // than `limit` + 1.
    [[nodiscard]] std::size_t shown_entries(std::string_view webview_label, ResourceId id,
                                            std::size_t limit) const;
    // Whether the page's menu bars and tray menus, together, and the menu `extra` (a tray menu yet
    // to be shown) stay within kMostShownMenuEntries; the error names the limit.
    [[nodiscard]] Result<void> check_shown_entries(std::string_view webview_label,
                                                   std::optional<ResourceId> extra = std::nullopt) const;
    // The entries of menu `id` of the web view, as backends show them.
    [[nodiscard]] MenuView view_of(std::string_view webview_label, ResourceId id) const;
    // `budget` is how many more entries the view may take.
    void append_view(MenuView& view, std::string_view webview_label, const MenuNode& menu, std::size_t depth,
                     std::size_t& budget) const;
    void refresh();
    [[nodiscard]] TrayView tray_view(const TrayResource& tray) const;
    // Shows the tray icon's settings, unless it shows them already.
    void show(TrayResource& tray) const;
    void tray_clicked(const TrayResource& tray, const TrayClick& click);
    void menu_chosen(std::string_view webview_label, std::string_view window_label, std::uint64_t command);
    void perform(PredefinedItem item, std::string_view window_label);
    // Whether `wanted` is `container` or sits anywhere below it.
    [[nodiscard]] bool reaches(std::string_view webview_label, ResourceId container, ResourceId wanted) const;
    [[nodiscard]] const MenuNode* node(std::string_view webview_label, ResourceId id) const;
    [[nodiscard]] TrayResource* tray(ResourceId id) const;
    std::string next_generated_id(std::string_view prefix);

    ResourceTable& resources_;
    WindowAccess windows_;
    EventHub& events_;
    Platform& platform_;
    Product product_;
    std::map<std::string, Bar, std::less<>> window_bars_;
    std::optional<Bar> app_bar_;  // shown by every window without a bar of its own
    // What each window's bar shows now, so that a change elsewhere leaves it alone.
    struct ShownBar {
        const NativeWindow* window = nullptr;
        MenuView view;
    };
    std::map<std::string, ShownBar, std::less<>> shown_bars_;
    std::map<std::string, ResourceId, std::less<>> trays_;  // by the page's id; pruned when gone
    bool refresh_pending_ = false;
    std::shared_ptr<MenuService*> self_ = std::make_shared<MenuService*>(this);
    std::uint64_t generated_ids_ = 0;
};

}  // namespace qs
