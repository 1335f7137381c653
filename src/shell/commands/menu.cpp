// The `menu` command set. Every command but `new` and `create_default` takes the menu or item it
// acts on under "rid".
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/call_arguments.hpp"
#include "shell/commands/image.hpp"
#include "shell/commands/sets.hpp"
#include "shell/menu_service.hpp"

namespace qs {
namespace {

using nlohmann::json;

// Gives the one shape in which `items`, `get` and `remove_at` tell a page about a node, so a key
// added here shows up in all three answers.
json describe(ResourceId rid, const MenuNode& node) {
    json entry = {{"rid", rid}, {"id", node.id}, {"kind", menu_kind_name(node.node_kind())}};
    // Only predefined nodes carry the extra "item" key; for other kinds the field means nothing
    // and is left out.
    if (node.node_kind() == MenuNode::Kind::kPredefined)
        entry["item"] = predefined_item_name(node.predefined);
    return entry;
}

// The accelerator under "accelerator" (none when missing or null) into `out`. False after
// rejecting the call.
bool read_accelerator(ObjectArguments& args, std::optional<Accelerator>& out) {
    // `find` is asked first because a missing key and a null both mean "no accelerator" here,
    // while `text` is left to reject what is not a text.
    const json* given = args.find("accelerator");
    if (given == nullptr || given->is_null()) {
        out.reset();
        return true;
    }
    const auto text = args.text("accelerator");
    if (!text) return false;
    // `out` is written only once the text has parsed. `set_accelerator` passes the node's live
    // field, so a bad text leaves the accelerator it had.
    auto accelerator = parse_accelerator(*text);
    if (!accelerator) {
        args.reject("accelerator", accelerator.error());
        return false;
    }
    out = std::move(accelerator).value();
    return true;
}

// An optional text under `key` (`fallback` when missing or null); nullopt after rejecting the call.
std::optional<std::string> optional_text(ObjectArguments& args, std::string_view key, std::string fallback) {
    const json* given = args.find(key);
    if (given == nullptr || given->is_null()) return fallback;
    return args.text(key);
}

// The model changed: what shows it is shown again, and the call is answered.
void changed(MenuService& menus, PageCall& call) {
    // Call this only after the node is fully modified and nothing can be rejected any more, since
    // it gives the call its one answer. Commands that answer with a value call `refresh_soon`
    // themselves.
    menus.refresh_soon();
    call.reply.resolve(nullptr);
}

// A predefined item of the web view's page, as `create_default` and `new` make it.
void predefine(MenuNode& made, PredefinedItem item, const MenuService& menus) {
    // Overwrites text and accelerator, whatever they were. It therefore has to run before a page's
    // own settings are read, or it would undo them.
    made.predefined = item;
    made.text = predefined_item_text(item, menus.product().name);
    made.accelerator = predefined_item_accelerator(item);
}

// Adds a new node of `kind` to the calling page's resources; nullopt after rejecting the call.
std::optional<ResourceId> add_node(MenuService& menus, PageCall& call, MenuNode::Kind kind, std::string text,
                                   std::optional<PredefinedItem> item = std::nullopt) {
    // Generated ids start from the name of the predefined item when there is one, else from the
    // name of the kind.
    const std::string_view prefix = item ? predefined_item_name(*item) : menu_kind_name(kind);
    auto made = std::make_unique<MenuNode>(kind, menus.next_generated_id(prefix));
    made->text = std::move(text);
    // Replaces the `text` just stored, which is why `create_default` passes an empty one for its
    // items.
    if (item) predefine(*made, *item, menus);
    // The page's resources own the node from here on and `made` is empty. Later steps reach the
    // node through its id.
    auto id = menus.resources().add(call.webview_label, std::move(made));
    if (!id) {
        call.reply.reject(id.error());
        return std::nullopt;
    }
    return *id;
}

// Unwraps the lookup without a check, so it may only be given an id that `add_node` has just
// returned for the same page. An id from a page's arguments has to go through `find_target`, which
// can reject it.
MenuNode& own_node(MenuService& menus, const PageCall& call, ResourceId id) {
    return **menus.resources().get<MenuNode>(call.webview_label, id, "menu");
}

// Builds the tree from the top: the menu, then each submenu, filled with its items before it is
// linked into the menu. That makes 1 menu, 4 submenus and 14 items, so 19 resources, each with its
// own rid. Nothing is refreshed, because no bar or popup shows the new menu yet.
void create_default(MenuService& menus, PageCall& call) {
    // Takes no arguments: null, nothing or an object are all fine.
    const auto* given = std::get_if<json>(&call.arguments);
    // Only arguments of another form reach `ObjectArguments`, whose `readable` answers the call
    // when it returns false.
    if (given == nullptr || !(given->is_null() || given->is_object())) {
        if (!ObjectArguments(call).readable()) return;
    }
    struct Section {
        std::string_view text;
        std::vector<PredefinedItem> items;
    };
    const std::vector<Section> sections = {
        {"File", {PredefinedItem::kCloseWindow, PredefinedItem::kSeparator, PredefinedItem::kQuit}},
        {"Edit",
         {PredefinedItem::kUndo, PredefinedItem::kRedo, PredefinedItem::kSeparator, PredefinedItem::kCut,
          PredefinedItem::kCopy, PredefinedItem::kPaste, PredefinedItem::kSeparator,
          PredefinedItem::kSelectAll}},
        {"Window", {PredefinedItem::kMinimize, PredefinedItem::kMaximize}},
        {"Help", {PredefinedItem::kAbout}},
    };
    // `add_node` has already rejected the call when it gives nothing, here and in the loops below,
    // so a plain return is enough.
    const auto menu = add_node(menus, call, MenuNode::Kind::kMenu, "");
    if (!menu) return;
    for (const Section& section : sections) {
        const auto submenu = add_node(menus, call, MenuNode::Kind::kSubmenu, std::string(section.text));
        if (!submenu) return;
        for (const PredefinedItem item : section.items) {
            const auto entry = add_node(menus, call, MenuNode::Kind::kPredefined, "", item);
            if (!entry) return;
            // Entries hold ids, not nodes, and their order is the order in the menu. The submenu
            // is looked up again for each item, so no reference to it is kept while further nodes
            // are added.
            own_node(menus, call, *submenu).entries.push_back(*entry);
        }
        own_node(menus, call, *menu).entries.push_back(*submenu);
    }
    // The id was generated inside `add_node`, so it is read back from the stored node for the
    // answer.
    call.reply.resolve({{"rid", *menu}, {"id", menus.node(call.webview_label, *menu)->id}});
}

// Reads the settings `new` takes, past its kind and id, into `made`. False after rejecting the call.
bool read_new_settings(MenuService& menus, ObjectArguments& args, const std::string& webview,
                       MenuNode& made) {
    // Comes first because `predefine` sets text and accelerator, which the keys below may then
    // replace. A new quit item given "text": "Leave" shows "Leave" but keeps the accelerator of
    // the predefined item.
    if (made.node_kind() == MenuNode::Kind::kPredefined) {
        const auto item_name = args.text("item");
        if (!item_name) return false;
        auto item = predefined_item_from_name(*item_name);
        if (!item) {
            args.reject("item", item.error());
            return false;
        }
        predefine(made, *item, menus);
    }
    // Only a missing key keeps the text the node has. A null is handed to `text` as it is, unlike
    // with "accelerator" and "icon", where null counts as none.
    if (args.find("text") != nullptr) {
        const auto text = args.text("text");
        if (!text) return false;
        made.text = *text;
    }
    if (args.find("enabled") != nullptr) {
        const auto enabled = args.boolean("enabled");
        if (!enabled) return false;
        made.enabled = *enabled;
    }
    // For any other kind "checked" is passed over without a rejection, even when it holds
    // something that is not a boolean.
    if (made.node_kind() == MenuNode::Kind::kCheck && args.find("checked") != nullptr) {
        const auto checked = args.boolean("checked");
        if (!checked) return false;
        made.checked = *checked;
    }
    // The key has to be present before `read_accelerator` runs, since that function clears the
    // field for a missing key and would drop the accelerator `predefine` has set. An explicit null
    // does clear it.
    if (args.find("accelerator") != nullptr && !read_accelerator(args, made.accelerator)) return false;
    // An icon is read for whatever kind is being made; `set_icon`, by contrast, takes icon items
    // only.
    if (const json* given = args.find("icon"); given != nullptr && !given->is_null()) {
        made.icon = icon_argument(menus.resources(), args, webview, "icon");
        if (!made.icon) return false;
    }
    return true;
}

// Completes the node before handing it to the page's resources, so a setting that is rejected
// leaves no resource behind. Entries come last because `insert_entries` needs the rid of the menu
// they go into.
void new_node(MenuService& menus, PageCall& call) {
    const std::string& webview = call.webview_label;
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto kind_name = args.text("kind");
    if (!kind_name) return;
    auto kind = menu_kind_from_name(*kind_name);
    if (!kind) {
        args.reject("kind", kind.error());
        return;
    }
    // Kept apart from the node, because the answer needs the id after `made` has been moved away.
    // An id given by the page is used as it stands, with no look at whether another node has it.
    std::string page_id;
    if (const json* given = args.find("id"); given != nullptr && !given->is_null()) {
        const auto text = args.text("id");
        if (!text) return;
        page_id = *text;
    } else {
        page_id = menus.next_generated_id(*kind_name);
    }
    auto made = std::make_unique<MenuNode>(*kind, page_id);
    if (!read_new_settings(menus, args, webview, *made)) return;
    // Has to be read before the move below, which leaves `made` null.
    const bool container = made->is_container();
    auto rid = menus.resources().add(webview, std::move(made));
    if (!rid) {
        call.reply.reject(rid.error());
        return;
    }
    // For a kind that holds no entries, "items" is ignored rather than rejected.
    if (const json* items = args.find("items"); container && items != nullptr) {
        // Entries given at once go in as `append` puts them; a bad one undoes the new menu.
        if (auto added = menus.insert_entries(webview, *rid, *items, std::nullopt); !added) {
            (void)menus.resources().close(webview, *rid);
            args.reject("items", added.error());
            return;
        }
    }
    // No refresh is needed: no other menu can hold the new rid yet, so nothing on screen changes.
    call.reply.resolve({{"rid", *rid}, {"id", page_id}});
}

// The menu or item a command acts on, with its arguments.
struct Target {
    // Keeps a reference to the call and reads the arguments from the same call, so a target lives
    // only as long as the command that handles it.
    explicit Target(PageCall& page_call) : call(page_call), args(page_call) {}

    PageCall& call;
    ObjectArguments args;
    ResourceId rid = 0;
    // Borrowed from the page's resources and null until `find_target` succeeds. `what` and
    // `needs_container` use it unchecked, so neither may be called before that.
    MenuNode* node = nullptr;

    // "submenu 7", as texts name it.
    [[nodiscard]] std::string what() const { return std::string(node->kind()) + " " + std::to_string(rid); }
    // Rejects the call unless the target is a menu or a submenu.
    bool needs_container() {
        // The kinds this accepts are the ones whose `entries` count, so commands that touch
        // `entries` go through this test first.
        if (node->is_container()) return true;
        args.reject("rid", "resource " + std::to_string(rid) + " is a " + std::string(node->kind()) +
                               ", not a menu or submenu");
        return false;
    }
};

// Reads the target under "rid"; false after rejecting the call.
bool find_target(MenuService& menus, Target& target) {
    // Must come before any key is read. When the arguments are not readable, the call has been
    // answered already.
    if (!target.args.readable()) return false;
    const auto rid = resource_id_argument(target.args, "rid");
    if (!rid) return false;
    // The lookup is made under the calling page's label, so a rid counts only together with the
    // page that uses it.
    auto found = menus.resources().get<MenuNode>(target.call.webview_label, *rid, "menu or menu item");
    if (!found) {
        target.args.reject("rid", found.error());
        return false;
    }
    // `rid` and `node` are set together and only on success, so a target is either wholly filled
    // or untouched.
    target.rid = *rid;
    target.node = *found;
    return true;
}

// Reads a menu or submenu under "rid"; false after rejecting the call.
bool find_container(MenuService& menus, Target& target) {
    // The order matters: `needs_container` uses the node that `find_target` fills in.
    return find_target(menus, target) && target.needs_container();
}

// Reads an item under "rid" for a command about its `property`, which menus lack; false after
// rejecting the call.
bool find_item(MenuService& menus, Target& target, std::string_view property) {
    if (!find_target(menus, target)) return false;
    // Only the top-level kind is turned away. A submenu passes, as it has a text and an enabled
    // state of its own; commands that do not suit it must refuse it themselves.
    if (target.node->node_kind() != MenuNode::Kind::kMenu) return true;
    target.args.reject("rid", "resource " + std::to_string(target.rid) + " is a menu, which has no " +
                                  std::string(property));
    return false;
}

// The shared end of `append`, `prepend` and `insert`, which differ only in the position. The
// target must have passed `find_container`, and `position` lies between 0 and the number of
// entries, both included.
void insert_at(MenuService& menus, Target& target, std::size_t position) {
    const json* items = target.args.find("items");
    if (items == nullptr) {
        target.args.reject("items", "missing required key");
        return;
    }
    // When the entries are refused, the function returns before `changed`, so the call gets one
    // answer and no refresh is asked for.
    if (auto added = menus.insert_entries(target.call.webview_label, target.rid, *items, position); !added) {
        target.args.reject("items", added.error());
        return;
    }
    changed(menus, target.call);
}

void append(MenuService& menus, PageCall& call) {
    Target target(call);
    // The size is taken before anything is added: in a menu of 3 entries the new ones start at
    // position 3, behind entries 0 to 2.
    if (find_container(menus, target)) insert_at(menus, target, target.node->entries.size());
}

void prepend(MenuService& menus, PageCall& call) {
    Target target(call);
    if (find_container(menus, target)) insert_at(menus, target, 0);
}

// The position under "position", below `end`; nullopt after rejecting the call.
std::optional<std::size_t> position_argument(Target& target, std::size_t end) {
    const auto at = target.args.whole_number("position");
    if (!at) return std::nullopt;
    // The sign is tested before the cast, so a negative number is never turned into a huge
    // unsigned one. For a menu of 3 entries `insert` passes an `end` of 4 and takes 0 to 3, while
    // `remove_at` passes 3 and takes 0 to 2. With no entries, `remove_at` refuses every position.
    if (*at < 0 || static_cast<std::uint64_t>(*at) >= end) {
        return target.args.fail<std::size_t>(
            "position", "position " + std::to_string(*at) + " is out of range: " + target.what() + " has " +
                            std::to_string(target.node->entries.size()) + " entries");
    }
    return static_cast<std::size_t>(*at);
}

void insert(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_container(menus, target)) return;
    // Inserting after the last entry is fine.
    const auto at = position_argument(target, target.node->entries.size() + 1);
    if (at) insert_at(menus, target, *at);
}

// Takes the item out of this menu only. Its resource is not closed, so the page can go on using
// the rid, for instance to insert the item elsewhere.
void remove(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_container(menus, target)) return;
    const auto item = resource_id_argument(target.args, "item");
    if (!item) return;
    std::vector<ResourceId>& entries = target.node->entries;
    // Finds the first entry with this id; if the menu holds the same item twice, the later one
    // stays.
    const auto at = std::find(entries.begin(), entries.end(), *item);
    if (at == entries.end()) {
        target.args.reject("item", target.what() + " has no entry " + std::to_string(*item));
        return;
    }
    entries.erase(at);
    changed(menus, call);
}

void remove_at(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_container(menus, target)) return;
    const auto at = position_argument(target, target.node->entries.size());
    if (!at) return;
    std::vector<ResourceId>& entries = target.node->entries;
    // Copied before the erase, which moves the following entries down and would leave this
    // position naming another item.
    const ResourceId removed = entries[*at];
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*at));
    // Asked for directly instead of through `changed`, which would answer with null where this
    // command describes the removed item.
    menus.refresh_soon();
    // Taking an entry out does not close it, so it can normally still be described. If no node is
    // found under the id, the answer is null although the entry is gone.
    const MenuNode* gone = menus.node(call.webview_label, removed);
    call.reply.resolve(gone != nullptr ? describe(removed, *gone) : json(nullptr));
}

void items(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_container(menus, target)) return;
    json list = json::array();
    for (const ResourceId id : target.node->entries) {
        // Ids without a node are skipped, so the list can be shorter than `entries`, and an index
        // in it need not equal the "position" other commands take.
        if (const MenuNode* entry = menus.node(call.webview_label, id)) list.push_back(describe(id, *entry));
    }
    call.reply.resolve(list);
}

void get(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_container(menus, target)) return;
    const auto id = target.args.text("id");
    if (!id) return;
    // Depth first, in menu order; each submenu is searched once.
    std::vector<ResourceId> pending(target.node->entries.rbegin(), target.node->entries.rend());
    // Guards against a submenu that can be reached by several ways, or that contains itself;
    // without it such a loop would keep the search running for good.
    std::set<ResourceId> seen;
    json answer = nullptr;
    while (!pending.empty()) {
        // The back of `pending` is visited next, which is why entries are pushed in reverse. With
        // entries 1 and 2, where 1 is a submenu of 3 and 4, the visits go 1, 3, 4, 2.
        const ResourceId next = pending.back();
        pending.pop_back();
        const MenuNode* entry = menus.node(call.webview_label, next);
        if (entry == nullptr || !seen.insert(next).second) continue;
        // The first match in menu order wins when several nodes share an id. The menu being
        // searched is not itself compared, and finding nothing answers null instead of rejecting.
        if (entry->id == *id) {
            answer = describe(next, *entry);
            break;
        }
        if (entry->is_container())
            pending.insert(pending.end(), entry->entries.rbegin(), entry->entries.rend());
    }
    call.reply.resolve(answer);
}

// The window under "window", or the calling one; nullptr after rejecting the call.
NativeWindow* window_argument(MenuService& menus, Target& target, std::string& label) {
    // `label` is filled in even when no such window exists, and callers use it for their own
    // messages and lookups.
    const auto given = optional_text(target.args, "window", target.call.window_label);
    if (!given) return nullptr;
    label = *given;
    NativeWindow* window = menus.windows().find(label);
    if (window == nullptr) target.call.reply.reject(unknown_window_text(label));
    return window;
}

// Where a context menu opens, in the window's inner coordinates: under "at", or at the pointer.
// Nullopt after rejecting the call.
std::optional<PhysicalPosition> popup_position(MenuService& menus, Target& target,
                                               const NativeWindow& window) {
    const json* given = target.args.find("at");
    if (given == nullptr || given->is_null()) {
        // The pointer is given on the screen, so the corner of the window's inner area is
        // subtracted: a pointer at 900, 500 over an inner area starting at 800, 450 gives 100, 50.
        // When the pointer cannot be told, the menu opens at 0, 0 of the window.
        const auto pointer = menus.windows().platform->cursor_position();
        if (!pointer) return PhysicalPosition{};
        const PhysicalPosition inner = window.geometry().inner.position;
        return PhysicalPosition{pointer->x - inner.x, pointer->y - inner.y};
    }
    const json* given_x = find_member(*given, "x");
    const json* given_y = find_member(*given, "y");
    if (given_x == nullptr || given_y == nullptr || !given_x->is_number() || !given_y->is_number()) {
        return target.args.fail<PhysicalPosition>(
            "at", "expected {\"x\": number, \"y\": number}, got " + describe_json_value(*given));
    }
    const double x = given_x->get<double>();
    const double y = given_y->get<double>();
    constexpr double kFar = 1 << 24;  // beyond any screen
    // Checked before the casts, because converting a double that does not fit an int32 is
    // undefined; 16777216 fits easily. Written as a negated "inside" test, it turns down NaN as
    // well, for which every comparison is false.
    if (!(x > -kFar && x < kFar && y > -kFar && y < kFar))
        return target.args.fail<PhysicalPosition>("at", "the position is outside any screen");
    // The casts cut off the fraction towards zero: 10.9 becomes 10 and -10.9 becomes -10.
    return PhysicalPosition{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

// Everything that can reject the call is checked before the menu opens, since the call is answered
// only once `popup_menu` has returned.
void popup(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_container(menus, target)) return;
    std::string label;
    NativeWindow* window = window_argument(menus, target, label);
    if (window == nullptr) return;
    // One context menu at a time: it closes when the user chooses or cancels, when the page goes,
    // or when the window closes.
    if (window->popup_open()) {
        call.reply.reject("a context menu of window `" + label +
                          "` is open; another opens once it has closed");
        return;
    }
    // Exactly the limit is still allowed; one entry more is refused before anything is shown.
    if (menus.shown_entries(call.webview_label, target.rid, kMostShownMenuEntries) > kMostShownMenuEntries) {
        target.args.reject("rid", "a context menu shows at most " + std::to_string(kMostShownMenuEntries) +
                                      " entries, submenus' entries included wherever they show; " +
                                      target.what() + " would show more");
        return;
    }
    const auto at = popup_position(menus, target, *window);
    if (!at) return;
    // On Windows the menu runs a loop of its own until it closes, and the reply waits for it: a page
    // that answered before would send its next calls into that loop, and a second popup would open
    // inside the first.
    window->popup_menu(menus.view_of(call.webview_label, target.rid), *at);
    call.reply.resolve(nullptr);
}

// Reads a menu (not a submenu) under "rid" for a menu bar; false after rejecting the call.
bool find_bar_menu(MenuService& menus, Target& target) {
    if (!find_container(menus, target)) return false;
    // `find_container` has left only menus and submenus, so the message below can name the kind
    // outright.
    if (target.node->node_kind() == MenuNode::Kind::kMenu) return true;
    target.args.reject("rid",
                       "resource " + std::to_string(target.rid) + " is a submenu; a menu bar is a menu");
    return false;
}

void set_as_app_menu(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_bar_menu(menus, target)) return;
    // The page's label goes along with the rid, because the rid alone does not identify the menu.
    // The service may still refuse the menu, which is then reported under "rid".
    if (auto set = menus.set_app_bar(call.webview_label, target.rid); !set) {
        target.args.reject("rid", set.error());
        return;
    }
    call.reply.resolve(nullptr);
}

void set_as_window_menu(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_bar_menu(menus, target)) return;
    std::string label;
    // Only the check that the window exists matters here; the service is given the label, not the
    // pointer.
    if (window_argument(menus, target, label) == nullptr) return;
    if (auto set = menus.set_window_bar(label, call.webview_label, target.rid); !set) {
        target.args.reject("rid", set.error());
        return;
    }
    call.reply.resolve(nullptr);
}

// Menus of the macOS application menu; nothing here shows them.
void set_as_nsapp_menu(MenuService& menus, PageCall& call) {
    Target target(call);
    // The target is still read and checked, so a wrong rid is rejected although a right one has no
    // effect.
    if (find_container(menus, target)) call.reply.resolve(nullptr);
}

void text(MenuService& menus, PageCall& call) {
    Target target(call);
    if (find_item(menus, target, "text")) call.reply.resolve(target.node->text);
}

void set_text(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_item(menus, target, "text")) return;
    const auto text = target.args.text("text");
    // The new value is read completely before the node is touched, so a rejected call changes
    // nothing. `set_enabled` and `set_checked` keep the same order.
    if (!text) return;
    target.node->text = *text;
    changed(menus, call);
}

void is_enabled(MenuService& menus, PageCall& call) {
    Target target(call);
    if (find_item(menus, target, "enabled state")) call.reply.resolve(target.node->enabled);
}

void set_enabled(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_item(menus, target, "enabled state")) return;
    const auto enabled = target.args.boolean("enabled");
    if (!enabled) return;
    target.node->enabled = *enabled;
    changed(menus, call);
}

// Reads an item of the kind `kind` under "rid" for a command about its `property`; false after
// rejecting the call.
bool find_item_of(MenuService& menus, Target& target, std::string_view property, MenuNode::Kind kind,
                  std::string_view kind_text) {
    // Runs first so that a menu is told it has no such property, while an item of the wrong kind
    // is told which kind is expected.
    if (!find_item(menus, target, property)) return false;
    if (target.node->node_kind() == kind) return true;
    target.args.reject("rid", "resource " + std::to_string(target.rid) + " is a " +
                                  std::string(target.node->kind()) + ", not " + std::string(kind_text));
    return false;
}

void is_checked(MenuService& menus, PageCall& call) {
    Target target(call);
    if (find_item_of(menus, target, "check mark", MenuNode::Kind::kCheck, "a check menu item"))
        call.reply.resolve(target.node->checked);
}

void set_checked(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_item_of(menus, target, "check mark", MenuNode::Kind::kCheck, "a check menu item")) return;
    const auto checked = target.args.boolean("checked");
    if (!checked) return;
    target.node->checked = *checked;
    changed(menus, call);
}

void set_accelerator(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_item(menus, target, "accelerator")) return;
    // `find_item` lets submenus through, so they are refused here, before their accelerator field
    // can be written.
    if (target.node->node_kind() == MenuNode::Kind::kSubmenu) {
        target.args.reject(
            "rid", "resource " + std::to_string(target.rid) + " is a submenu, which has no accelerator");
        return;
    }
    // Writes straight into the node. Leaving "accelerator" out therefore removes the present one,
    // just as null does.
    if (read_accelerator(target.args, target.node->accelerator)) changed(menus, call);
}

void set_icon(MenuService& menus, PageCall& call) {
    Target target(call);
    if (!find_item_of(menus, target, "icon", MenuNode::Kind::kIcon, "an icon menu item")) return;
    const json* given = target.args.find("icon");
    if (given == nullptr || given->is_null()) {
        target.node->icon.reset();
    } else {
        // Read into a local first, so an icon that cannot be read leaves the item with the one it
        // had.
        auto icon = icon_argument(menus.resources(), target.args, call.webview_label, "icon");
        if (!icon) return;
        target.node->icon = std::move(icon);
    }
    changed(menus, call);
}

// Maps the name a page calls to its handler; a handler is reachable only through an entry here.
// The two `nsapp` names share one handler because they do the same.
constexpr CommandOf<MenuService> kMenuCommands[] = {
    {"new", new_node},
    {"append", append},
    {"prepend", prepend},
    {"insert", insert},
    {"remove", remove},
    {"remove_at", remove_at},
    {"items", items},
    {"get", get},
    {"popup", popup},
    {"create_default", create_default},
    {"set_as_app_menu", set_as_app_menu},
    {"set_as_window_menu", set_as_window_menu},
    {"text", text},
    {"set_text", set_text},
    {"is_enabled", is_enabled},
    {"set_enabled", set_enabled},
    {"set_accelerator", set_accelerator},
    {"set_as_windows_menu_for_nsapp", set_as_nsapp_menu},
    {"set_as_help_menu_for_nsapp", set_as_nsapp_menu},
    {"is_checked", is_checked},
    {"set_checked", set_checked},
    {"set_icon", set_icon},
};

}  // namespace

// The service is passed by reference and nothing here owns it, while `path_commands` hands over a
// context of its own.
CommandTable menu_commands(MenuService& menus) { return bind_commands(menus, kMenuCommands); }

}  // namespace qs
