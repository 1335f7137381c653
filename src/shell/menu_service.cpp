/*
 * Keeps the windows' menu bars in step with the menu nodes pages own, and carries out the entries
 * users choose. A change to a bar or to a menu's entries goes in first, is counted against the
 * limit on shown entries, and is taken back if it does not fit. Accepted changes share one posted
 * refresh, which builds each window's view and hands the window only a view that differs from the
 * last. An entry's command is its resource id, so a choice leads through activate to the owning
 * page and then to menu_chosen. Menus refer to one another by id, and each walk looks the ids up
 * again, skipping closed nodes.
 */
#include "shell/menu_service.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "shell/call_arguments.hpp"

namespace qs {
namespace {

// The editing command a predefined item sends to the page; none for the window's own items.
std::optional<EditCommand> edit_command(PredefinedItem item) {
    // append_view stores the result in the entry, and perform uses it to tell work for the web
    // view from work for the window. The other items are listed instead of using a default, so a
    // compiler that checks enum switches can point out a new one.
    switch (item) {
        case PredefinedItem::kCopy:
            return EditCommand::kCopy;
        case PredefinedItem::kCut:
            return EditCommand::kCut;
        case PredefinedItem::kPaste:
            return EditCommand::kPaste;
        case PredefinedItem::kSelectAll:
            return EditCommand::kSelectAll;
        case PredefinedItem::kUndo:
            return EditCommand::kUndo;
        case PredefinedItem::kRedo:
            return EditCommand::kRedo;
        case PredefinedItem::kSeparator:
        case PredefinedItem::kMinimize:
        case PredefinedItem::kMaximize:
        case PredefinedItem::kCloseWindow:
        case PredefinedItem::kAbout:
        case PredefinedItem::kQuit:
            break;
    }
    return std::nullopt;
}

// Toolkits see fewer kinds than pages do: an icon item is a plain item that carries an image, and
// of the predefined items only the separator is special.
MenuEntry::Kind entry_kind(const MenuNode& node) {
    switch (node.node_kind()) {
        case MenuNode::Kind::kMenu:
        case MenuNode::Kind::kSubmenu:
            return MenuEntry::Kind::kSubmenu;
        case MenuNode::Kind::kCheck:
            return MenuEntry::Kind::kCheck;
        case MenuNode::Kind::kPredefined:
            return node.predefined == PredefinedItem::kSeparator ? MenuEntry::Kind::kSeparator
                                                                 : MenuEntry::Kind::kItem;
        case MenuNode::Kind::kItem:
        case MenuNode::Kind::kIcon:
            return MenuEntry::Kind::kItem;
    }
    return MenuEntry::Kind::kItem;
}

EventTarget webview_target(std::string_view label) {
    return EventTarget{EventTarget::Kind::kWebview, std::string(label)};
}

}  // namespace

MenuService::MenuService(ResourceTable& resources, WindowAccess windows, EventHub& events, Platform& platform,
                         Product product)
    : resources_(resources),
      windows_(std::move(windows)),
      events_(events),
      platform_(platform),
      product_(std::move(product)) {}

MenuService::~MenuService() = default;

// Turns a failed lookup into null, so the walks below can skip an entry that has closed instead of
// failing. The pointer is not an owning one; look the id up again after anything that may close
// resources.
const MenuNode* MenuService::node(std::string_view webview_label, ResourceId id) const {
    auto found = resources_.get<MenuNode>(webview_label, id, "menu");
    return found ? *found : nullptr;
}

// One counter serves all prefixes, so a number is not used again under another prefix.
std::string MenuService::next_generated_id(std::string_view prefix) {
    return std::string(prefix) + "-" + std::to_string(++generated_ids_);
}

// Tells whether `wanted` is `container` itself or lies anywhere below it. insert_entries asks this
// before adding, with the menu being changed as `wanted`, which keeps the menus free of cycles.
bool MenuService::reaches(std::string_view webview_label, ResourceId container, ResourceId wanted) const {
    // Iterative, so that a deep chain of submenus cannot exhaust the stack.
    std::vector<ResourceId> pending{container};
    std::set<ResourceId> seen;
    while (!pending.empty()) {
        const ResourceId id = pending.back();
        pending.pop_back();
        if (id == wanted) return true;
        // A submenu may sit in several menus; walking it once is enough, and the set also ends the
        // walk should the ids ever form a loop.
        if (!seen.insert(id).second) continue;
        if (const MenuNode* menu = node(webview_label, id); menu != nullptr && menu->is_container())
            pending.insert(pending.end(), menu->entries.begin(), menu->entries.end());
    }
    return false;
}

// Counts an entry again in each place it shows. It stops one past `limit`, so with a limit of 500
// the answer 501 means "too many", not the true total.
std::size_t MenuService::shown_entries(std::string_view webview_label, ResourceId id,
                                       std::size_t limit) const {
    // As append_view walks, without making the view: depth first, with the levels still to see.
    struct Level {
        const MenuNode* menu;
        std::size_t next;
        std::size_t depth;
    };
    const MenuNode* root = node(webview_label, id);
    if (root == nullptr || !root->is_container()) return 0;
    std::vector<Level> pending{{root, 0, 0}};
    std::size_t count = 0;
    while (!pending.empty() && count <= limit) {
        // This reference dies when push_back moves the vector, so the push must stay the last
        // thing done with it in a round.
        Level& level = pending.back();
        if (level.next == level.menu->entries.size()) {
            pending.pop_back();
            continue;
        }
        // The index moves on before a submenu is pushed, so the walk resumes after that submenu
        // once its level is popped.
        const MenuNode* item = node(webview_label, level.menu->entries[level.next++]);
        if (item == nullptr) continue;
        ++count;
        // The root's entries are at depth 0 and the deepest ones counted at depth 15, which makes
        // 16 levels. A submenu found at depth 15 counts itself but not its entries. append_view
        // has the same test; change both together.
        if (item->is_container() && level.depth + 1 < kDeepestSubmenu)
            pending.push_back({item, 0, level.depth + 1});
    }
    return count;
}

Result<void> MenuService::check_shown_entries(std::string_view webview_label,
                                              std::optional<ResourceId> extra) const {
    std::size_t shown = 0;
    const auto add = [&](ResourceId menu) {
        // The test keeps the unsigned subtraction from wrapping once the limit is passed. With 300
        // shown, a menu of 250 gets a limit of 200, stops at 201 and brings the sum to 501, which
        // is refused.
        if (shown <= kMostShownMenuEntries)
            shown += shown_entries(webview_label, menu, kMostShownMenuEntries - shown);
    };
    // Every window shows its own bar, or else the application's.
    for (const std::string& label : windows_.labels ? windows_.labels() : std::vector<std::string>{}) {
        const auto own = window_bars_.find(label);
        const Bar* bar = own != window_bars_.end() ? &own->second : app_bar_ ? &*app_bar_ : nullptr;
        // The application's bar counts once for each window that shows it: 200 entries in three
        // windows come to 600 and are refused. Bars that belong to other pages are not counted
        // against this one.
        if (bar != nullptr && bar->webview == webview_label) add(bar->menu);
    }
    if (holder_ != nullptr) holder_->each_menu(webview_label, add);
    // Lets a caller count a menu that no bar or holder shows yet, before showing it.
    if (extra) add(*extra);
    if (shown <= kMostShownMenuEntries) return {};
    return make_error(
        ErrorKind::kRefused,
        "a page's menu bars and tray menus show at most " + std::to_string(kMostShownMenuEntries) +
            " entries together, submenus' entries included wherever they show; this would show more");
}

MenuView MenuService::view_of(std::string_view webview_label, ResourceId id) const {
    MenuView view;
    // One budget is passed by reference through the whole recursion, so nested submenus draw on
    // the same allowance as the top level.
    std::size_t budget = kMostShownMenuEntries;
    if (const MenuNode* menu = node(webview_label, id); menu != nullptr && menu->is_container())
        append_view(view, webview_label, *menu, 0, budget);
    return view;
}

void MenuService::append_view(MenuView& view, std::string_view webview_label, const MenuNode& menu,
                              std::size_t depth, std::size_t& budget) const {
    // Capped by the budget, since a menu may hold far more entries than will be shown.
    view.reserve(view.size() + std::min(menu.entries.size(), budget));
    for (const ResourceId id : menu.entries) {
        if (budget == 0) return;
        const MenuNode* item = node(webview_label, id);
        if (item == nullptr) continue;  // closed since it was added
        MenuEntry entry;
        entry.kind = entry_kind(*item);
        entry.text = item->text;
        entry.enabled = item->enabled;
        entry.checked = item->checked;
        entry.accelerator = item->accelerator;
        entry.icon = item->icon;
        if (item->node_kind() == MenuNode::Kind::kPredefined) entry.edit = edit_command(item->predefined);
        // Taken before going into a submenu, so the submenu pays for itself ahead of its entries,
        // in the order shown_entries counts.
        --budget;
        // A submenu gets no command, as choosing it only opens it. One at the deepest level still
        // shows, but with no children.
        if (entry.kind == MenuEntry::Kind::kSubmenu) {
            if (depth + 1 < kDeepestSubmenu)
                append_view(entry.children, webview_label, *item, depth + 1, budget);
        } else if (entry.kind != MenuEntry::Kind::kSeparator) {
            // The resource id doubles as the command, which lets activate find the owner with no
            // table of its own.
            entry.command = id;
        }
        view.push_back(std::move(entry));
    }
}

void MenuService::refresh_soon() {
    // Many changes in one turn of the event loop lead to one refresh, which reads the nodes as
    // they are by then.
    if (refresh_pending_) return;
    refresh_pending_ = true;
    platform_.post(lifetime_.guard([](MenuService& self) { self.refresh(); }));
}

void MenuService::refresh() {
    // Cleared first, so that a change made while this runs posts another refresh instead of being
    // lost.
    refresh_pending_ = false;
    // Bars whose menu or page is gone are forgotten.
    for (auto it = window_bars_.begin(); it != window_bars_.end();) {
        // erase returns the next iterator; advancing an erased one would be undefined. A window
        // whose own bar goes here falls back to the application's bar below.
        it = node(it->second.webview, it->second.menu) == nullptr ? window_bars_.erase(it) : std::next(it);
    }
    if (app_bar_ && node(app_bar_->webview, app_bar_->menu) == nullptr) app_bar_.reset();

    std::map<std::string, ShownBar, std::less<>> still_shown;
    for (const std::string& label : windows_.labels()) {
        NativeWindow* window = windows_.find(label);
        if (window == nullptr) continue;
        const auto own = window_bars_.find(label);
        const Bar* bar = own != window_bars_.end() ? &own->second : app_bar_ ? &*app_bar_ : nullptr;
        const auto before = shown_bars_.find(label);
        // The label alone is not enough: a new window may have taken the label of a closed one,
        // and it has not been given the bar yet.
        const bool had = before != shown_bars_.end() && before->second.window == window;
        if (bar == nullptr) {
            // Only a window that was given a bar here has it taken away; the others are left
            // untouched.
            if (had) window->set_menu_bar(std::nullopt);
            continue;
        }
        MenuView view = view_of(bar->webview, bar->menu);
        // The test of `had` comes first because `before` may be the end iterator. An equal view is
        // not set again, which spares the toolkit a rebuild. The window gets `view` before it is
        // moved into the record on the next line.
        if (!had || before->second.view != view) window->set_menu_bar(view);
        still_shown[label] = ShownBar{window, std::move(view)};
    }
    // Windows that went are forgotten with the rest.
    shown_bars_ = std::move(still_shown);
    // The holder's menus are built from the same nodes, so they are renewed in the same pass.
    if (holder_ != nullptr) holder_->show_again();
}

// The window reports only a command, so the page is found from the resource. It may differ from
// the page in that window, as the application's bar shows in windows of other pages.
void MenuService::activate(std::string_view window_label, std::uint64_t command) {
    const std::string* owner = resources_.owner(command);
    if (owner == nullptr) return;  // closed while its menu was open
    menu_chosen(*owner, window_label, command);
}

void MenuService::menu_chosen(std::string_view webview_label, std::string_view window_label,
                              std::uint64_t command) {
    auto found = resources_.get<MenuNode>(webview_label, command, "menu item");
    if (!found) return;
    MenuNode& item = **found;
    // Checked again here because the bar on screen can lag behind the node until the posted
    // refresh has run.
    if (!item.enabled) return;
    nlohmann::json payload = {{"id", item.id}, {"rid", command}};
    switch (item.node_kind()) {
        case MenuNode::Kind::kCheck:
            // The node holds the true state. It flips before the payload is filled, so an
            // unchecked item reports "checked": true, and the refresh then shows the new mark.
            item.checked = !item.checked;
            payload["checked"] = item.checked;
            refresh_soon();
            break;
        case MenuNode::Kind::kPredefined:
            // It does its own work; the page is not asked.
            perform(item.predefined, window_label);
            return;
        case MenuNode::Kind::kItem:
        case MenuNode::Kind::kIcon:
            break;
        case MenuNode::Kind::kMenu:
        case MenuNode::Kind::kSubmenu:
            // Containers carry no command in the views built here, so an id that names one is
            // ignored.
            return;
    }
    events_.emit_to(webview_target(webview_label), "menu:activated", payload);
}

void MenuService::perform(PredefinedItem item, std::string_view window_label) {
    // Windows close as the user would close them, page events and all; the program ends after the last.
    const auto close = [this](const std::string& label) {
        // With no request_close set, the window is closed directly.
        if (windows_.request_close) {
            windows_.request_close(label);
        } else if (NativeWindow* window = windows_.find(label)) {
            window->close();
        }
    };
    // Handled before the window is looked up, because quitting concerns all windows and must work
    // even if the one that showed the menu has gone.
    if (item == PredefinedItem::kQuit) {
        for (const std::string& label : windows_.labels()) close(label);
        return;
    }
    // Editing needs the web view, not the window. It returns even when there is no view, so the
    // switch below has only window work left.
    if (const auto command = edit_command(item)) {
        if (NativeWebView* view = windows_.find_webview(window_label)) view->edit(*command);
        return;
    }
    NativeWindow* window = windows_.find(window_label);
    if (window == nullptr) return;
    switch (item) {
        case PredefinedItem::kMinimize:
            window->minimize();
            break;
        case PredefinedItem::kMaximize:
            toggle_maximize(*window);
            break;
        case PredefinedItem::kCloseWindow:
            close(std::string(window_label));
            break;
        case PredefinedItem::kAbout:
            window->show_about(product_.name, product_.name + " " + product_.version);
            break;
        case PredefinedItem::kQuit:
        case PredefinedItem::kSeparator:
        case PredefinedItem::kCopy:
        case PredefinedItem::kCut:
        case PredefinedItem::kPaste:
        case PredefinedItem::kSelectAll:
        case PredefinedItem::kUndo:
        case PredefinedItem::kRedo:
            break;  // done above
    }
}

// The check reads the bars from the members, so the change has to be made before it can be
// counted. Both members are copied first, since `changed` may touch either one.
Result<void> MenuService::change_bars(std::string_view webview_label, const std::function<void()>& changed) {
    const std::optional<Bar> app_before = app_bar_;
    const std::map<std::string, Bar, std::less<>> windows_before = window_bars_;
    changed();
    auto fits = check_shown_entries(webview_label);
    if (!fits) {
        // No refresh is posted on this path, so the windows keep the bars they were showing.
        app_bar_ = app_before;
        window_bars_ = windows_before;
        return fits;
    }
    refresh_soon();
    return {};
}

// Replaces the previous application bar, even one set by another page. Windows with a bar of their
// own keep it.
Result<void> MenuService::set_app_bar(std::string_view webview_label, ResourceId menu) {
    return change_bars(webview_label, [&] { app_bar_ = Bar{std::string(webview_label), menu}; });
}

Result<void> MenuService::set_window_bar(const std::string& window_label, std::string_view webview_label,
                                         ResourceId menu) {
    // Capturing by reference is fine because change_bars runs the function before it returns.
    return change_bars(webview_label, [&] {
        window_bars_[window_label] = Bar{std::string(webview_label), menu};
    });
}

Result<void> MenuService::insert_entries(std::string_view webview_label, ResourceId menu_id,
                                         const nlohmann::json& items, std::optional<std::size_t> position) {
    if (!items.is_array())
        return make_error("expected a list of resource ids, got " + describe_json_value(items));
    QS_TRY_ASSIGN(menu, resources_.get<MenuNode>(webview_label, menu_id, "menu"));
    const std::string what = std::string(menu->kind()) + " " + std::to_string(menu_id);
    // Every entry is checked before any goes in.
    std::vector<ResourceId> adding;
    for (const nlohmann::json& item : items) {
        // Zero, negative numbers and fractions, even 3.0, are turned away. An unsigned value too
        // large for int64 turns negative in the conversion and fails the same test. adding.size()
        // is the index of the current item, counted from 0, as each earlier one was added.
        if (!item.is_number_integer() || item.get<std::int64_t>() < 1)
            return make_error("item " + std::to_string(adding.size()) + " is " + describe_json_value(item) +
                              ", expected a resource id");
        const auto id = static_cast<ResourceId>(item.get<std::int64_t>());
        QS_TRY_ASSIGN(entry, resources_.get<MenuNode>(webview_label, id, "menu item"));
        if (entry->node_kind() == MenuNode::Kind::kMenu)
            return make_error("resource " + std::to_string(id) +
                              " is a menu; only submenus and items go inside menus");
        // If submenu 5 holds submenu 7, adding 5 to 7 is refused because 7 is reached from 5.
        // Adding a submenu to itself is refused too, as the walk begins with its own id.
        if (reaches(webview_label, id, menu_id))
            return make_error("adding submenu " + std::to_string(id) + " to " + what +
                              " would put a menu inside itself");
        adding.push_back(id);
    }
    std::vector<ResourceId>& entries = menu->entries;
    // Without a position the entries go at the end, and one past the end is clamped: position 9 in
    // a menu of 3 becomes 3.
    const std::size_t at = std::min(position.value_or(entries.size()), entries.size());
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), adding.begin(), adding.end());
    // Counted with the entries in place, since the walk reads the menus themselves. A menu that is
    // not shown anywhere adds nothing here; its entries count once a bar takes it.
    if (auto fits = check_shown_entries(webview_label); !fits) {
        // Removes just the range that went in: 3 entries added at 2 are erased from 2 up to, but
        // not including, 5. Erasing by id could take out an earlier copy of the same item.
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at),
                      entries.begin() + static_cast<std::ptrdiff_t>(at + adding.size()));
        return fits.forward_error();
    }
    refresh_soon();
    return {};
}

}  // namespace qs
