/*
 * Keeps the pages' tray icons in two places: the resource table owns each icon, and a map leads
 * from its text id to its resource id. The table can drop an icon first, so lookups treat a map
 * entry whose icon is gone as absent. Settings change in the model and reach the native icon as
 * one whole view; clicks travel back through the icon's resource to the page that owns it.
 */
#include "shell/tray_service.hpp"

#include <algorithm>
#include <utility>

#include "shell/geometry_json.hpp"

namespace qs {

std::size_t TrayResource::footprint() const noexcept {
    return sizeof(*this) + id.size() + tooltip.size() + title.size() + (icon ? icon->rgba.size() : 0);
}

void TrayResource::on_tray_click(const TrayClick& click) { service_.clicked(*this, click); }

void TrayResource::on_menu_command(std::uint64_t command) {
    // A tray menu acts for the window of the page that made the icon.
    service_.menus_.menu_chosen(webview, webview, command);
}

TrayService::TrayService(MenuService& menus, EventHub& events, Platform& platform)
    : menus_(menus), events_(events), platform_(platform) {
    menus_.hold_menus(this);
}

// Clears the registration made in the constructor, so that the menu service is not left pointing
// at a destroyed holder. The menu service must therefore outlive this object.
TrayService::~TrayService() { menus_.hold_menus(nullptr); }

TrayResource* TrayService::tray(ResourceId id) const {
    // The table hands out a resource by its page's label, so the owner is looked up first; an id
    // the table no longer knows ends here.
    const std::string* owner = resources().owner(id);
    if (owner == nullptr) return nullptr;
    auto found = resources().get<TrayResource>(*owner, id, "tray icon");
    return found ? *found : nullptr;
}

void TrayService::prune() {
    for (auto it = trays_.begin(); it != trays_.end();)
        it = tray(it->second) == nullptr ? trays_.erase(it) : std::next(it);
}

std::size_t TrayService::count_of(std::string_view webview_label) const {
    return static_cast<std::size_t>(std::count_if(trays_.begin(), trays_.end(), [&](const auto& held) {
        const std::string* owner = resources().owner(held.second);
        return owner != nullptr && *owner == webview_label;
    }));
}

std::string TrayService::fresh_id() {
    std::string id;
    // A page may have picked a text that the generator also produces, so ids are drawn until one
    // is free.
    do {
        id = menus_.next_generated_id("tray");
    } while (has_id(id));
    return id;
}

std::optional<ResourceId> TrayService::find(std::string_view webview_label, const std::string& id) const {
    const auto found = trays_.find(id);
    if (found == trays_.end()) return std::nullopt;
    const std::string* owner = resources().owner(found->second);
    if (owner == nullptr || *owner != webview_label) return std::nullopt;
    return found->second;
}

Result<ResourceId> TrayService::put_up(std::unique_ptr<TrayResource> icon) {
    auto native = platform_.create_tray(view_of(*icon), *icon);
    if (!native) return error_with_context("failed to create the tray icon", std::move(native));
    icon->native = std::move(native).value();
    icon->shown = view_of(*icon);
    // The table takes the icon over below and leaves `icon` empty, so the pointer and the label
    // are saved first. The object keeps its address, which matters because the native icon was
    // created with a reference to it. An id already in the map would be overwritten, so callers
    // must rule out duplicates beforehand.
    TrayResource* kept = icon.get();
    const std::string webview = icon->webview;
    QS_TRY_ASSIGN(rid, resources().add(webview, std::move(icon)));
    kept->rid = rid;
    trays_[kept->id] = rid;
    return rid;
}

void TrayService::take_down(std::string_view webview_label, ResourceId rid) {
    // The id lives in the icon, so the map entry goes before close() can destroy it.
    if (TrayResource* icon = tray(rid)) trays_.erase(icon->id);
    (void)resources().close(webview_label, rid);
}

void TrayService::show(TrayResource& tray) const {
    if (!tray.native) return;
    TrayView view = view_of(tray);
    if (tray.shown == view) return;
    tray.native->update(view);
    tray.shown = std::move(view);
}

TrayView TrayService::view_of(const TrayResource& tray) const {
    TrayView view;
    view.id = tray.id;
    view.icon = tray.icon ? tray.icon : menus_.product().icon;
    view.tooltip = tray.tooltip;
    view.title = tray.title;
    view.visible = tray.visible;
    // When the chosen menu no longer has a node, the view goes without one, while the id stays in
    // the model.
    if (tray.menu && menus_.node(tray.webview, *tray.menu) != nullptr)
        view.menu = menus_.view_of(tray.webview, *tray.menu);
    view.menu_on_left_click = tray.menu_on_left_click;
    view.temp_folder = tray.temp_folder;
    return view;
}

void TrayService::each_menu(std::string_view webview_label,
                            const std::function<void(ResourceId)>& each) const {
    for (const auto& [id, rid] : trays_) {
        const TrayResource* icon = tray(rid);
        if (icon != nullptr && icon->webview == webview_label && icon->menu) each(*icon->menu);
    }
}

void TrayService::show_again() {
    for (auto it = trays_.begin(); it != trays_.end();) {
        TrayResource* icon = tray(it->second);
        if (icon == nullptr) {
            it = trays_.erase(it);
            continue;
        }
        show(*icon);
        ++it;
    }
}

void TrayService::clicked(const TrayResource& tray, const TrayClick& click) {
    // Indexed by the button's numeric value, so the order must match the enum's: value 1 gives
    // "right".
    static constexpr std::string_view kButtons[] = {"left", "right", "middle"};
    const nlohmann::json payload = {{"id", tray.id},
                                    {"rid", tray.rid},
                                    {"button", kButtons[static_cast<int>(click.button)]},
                                    {"position", position_json(click.position)}};
    events_.emit_to(EventTarget{EventTarget::Kind::kWebview, tray.webview},
                    click.double_click ? "tray:double-click" : "tray:click", payload);
}

}  // namespace qs
