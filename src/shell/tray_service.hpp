// The pages' icons in the system's tray: each a resource of the page that put it up, shown again
// from the model with the menu bars. Clicks reach that page as "tray:click" and "tray:double-click";
// choices from an icon's menu as the menu service tells them. The `tray` command set
// (commands/tray.cpp) puts icons up and changes them through this service.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "shell/event_hub.hpp"
#include "shell/menu_service.hpp"
#include "shell/resource_table.hpp"
#include "support/file_path.hpp"

namespace qs {

// How many tray icons one page has at most.
inline constexpr std::size_t kMostTrayIconsPerPage = 16;

class TrayService;

// A tray icon a page put up, with the native icon that shows it.
class TrayResource final : public Resource, public TrayEvents {
public:
    TrayResource(TrayService& service, std::string webview_label, std::string page_id)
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
    std::optional<FilePath> temp_folder;
    std::unique_ptr<NativeTray> native;
    std::optional<TrayView> shown;  // what `native` shows now

private:
    TrayService& service_;
};

class TrayService final : public MenuHolder {
public:
    // Registers with `menus` as the holder of the tray menus until destroyed.
    TrayService(MenuService& menus, EventHub& events, Platform& platform);
    ~TrayService() override;
    TrayService(const TrayService&) = delete;
    TrayService& operator=(const TrayService&) = delete;

    [[nodiscard]] MenuService& menus() const noexcept { return menus_; }
    [[nodiscard]] ResourceTable& resources() const noexcept { return menus_.resources(); }

    // Forgets the icons whose page went away; they are gone from the table already, and their ids
    // are free again.
    void prune();
    // How many icons the web view's page has up.
    [[nodiscard]] std::size_t count_of(std::string_view webview_label) const;
    // Whether an icon (of any page) has the id `id`.
    [[nodiscard]] bool has_id(const std::string& id) const { return trays_.count(id) != 0; }
    // An id no icon has.
    std::string fresh_id();
    // The web view's icon with the id `id`; none when its page has none (another page's icon is
    // not this page's to see).
    [[nodiscard]] std::optional<ResourceId> find(std::string_view webview_label, const std::string& id) const;

    // Shows `icon` in the tray and keeps it as a resource of its page. The error is the reply text.
    Result<ResourceId> put_up(std::unique_ptr<TrayResource> icon);
    // Takes the web view's icon `rid` down.
    void take_down(std::string_view webview_label, ResourceId rid);
    // Shows the icon's settings, unless it shows them already.
    void show(TrayResource& tray) const;

    // MenuHolder
    void each_menu(std::string_view webview_label,
                   const std::function<void(ResourceId)>& each) const override;
    void show_again() override;

private:
    friend class TrayResource;

    [[nodiscard]] TrayView view_of(const TrayResource& tray) const;
    [[nodiscard]] TrayResource* tray(ResourceId id) const;
    void clicked(const TrayResource& tray, const TrayClick& click);

    MenuService& menus_;
    EventHub& events_;
    Platform& platform_;
    std::map<std::string, ResourceId, std::less<>> trays_;  // by the page's id; pruned when gone
};

}  // namespace qs
