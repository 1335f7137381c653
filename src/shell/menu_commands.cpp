// The `menu` command set. Every command takes the menu or item it acts on under "rid".
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/call_arguments.hpp"
#include "shell/image_commands.hpp"
#include "shell/menu_service.hpp"

namespace qs {
namespace {

using nlohmann::json;

// The largest icon a menu item or a tray icon shows, either way.
constexpr std::uint32_t kLargestIcon = 256;

// The form in which `items`, `get` and `remove_at` tell a page about an entry. "rid" is what later
// commands take, while "id" is the name that `get` searches for.
json describe(ResourceId rid, const MenuNode& node) {
    json entry = {{"rid", rid}, {"id", node.id}, {"kind", menu_kind_name(node.node_kind())}};
    if (node.node_kind() == MenuNode::Kind::kPredefined)
        entry["item"] = predefined_item_name(node.predefined);
    return entry;
}

// serve_menu_command takes a call only when its name is here. Its last branch handles whatever no
// earlier branch matched, as `set_icon`, so a name added here needs a branch of its own before
// that one.
constexpr std::array<std::string_view, 22> kMenuCommands = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};

// The accelerator under "accelerator" (none when missing or null) into `out`. False after
// rejecting the call.
bool read_accelerator(ObjectArguments& args, std::optional<Accelerator>& out) {
    const json* given = args.find("accelerator");
    if (given == nullptr || given->is_null()) {
        out.reset();
        return true;
    }
    const auto text = args.text("accelerator");
    if (!text) return false;
    auto accelerator = parse_accelerator(*text);
    if (!accelerator) {
        args.reject("accelerator", accelerator.error());
        return false;
    }
    // `out` is written only once the text has parsed, so a refused accelerator leaves the item
    // with the one it had.
    out = std::move(accelerator).value();
    return true;
}

}  // namespace

// On nullopt the callers return at once without sending a reply, so a failure has to be reported
// on the call in here.
std::optional<ResourceId> resource_id_argument(ObjectArguments& args, std::string_view key) {
    const auto id = args.whole_number(key);
    if (!id) return std::nullopt;
    // Ids start at 1. Zero and negative numbers are refused before the cast, so that it only ever
    // sees a positive number.
    if (*id < 1) return args.fail<ResourceId>(key, "there is no resource with id " + std::to_string(*id));
    return static_cast<ResourceId>(*id);
}

// Null means that the argument was refused, not that no icon was wanted. Callers therefore deal
// with a missing or null key themselves before they come here.
std::shared_ptr<const DecodedImage> icon_argument(ResourceTable& resources, ObjectArguments& args,
                                                  std::string_view webview_label, std::string_view key) {
    const auto id = resource_id_argument(args, key);
    if (!id) return nullptr;
    auto image = resources.get<ImageResource>(webview_label, *id, "image");
    if (!image) {
        args.reject(key, image.error());
        return nullptr;
    }
    const DecodedImage& pixels = (*image)->image();
    // Each side is held to the limit on its own: 256 × 256 passes, 257 × 16 does not.
    if (pixels.width > kLargestIcon || pixels.height > kLargestIcon) {
        args.reject(key, "icons are at most " + std::to_string(kLargestIcon) + " × " +
                             std::to_string(kLargestIcon) + " pixels; image " + std::to_string(*id) + " is " +
                             std::to_string(pixels.width) + " × " + std::to_string(pixels.height));
        return nullptr;
    }
    // The item gets a DecodedImage object of its own, made from the resource's, so it keeps
    // neither the image's id nor a pointer to the resource.
    return std::make_shared<const DecodedImage>(pixels);
}

// Shared by `new`, `append`, `prepend` and `insert`. It never replies to the call: the error goes
// back to the caller, which rejects under "items". On an error the menu's entries are as they were
// before.
Result<void> MenuService::insert_entries(std::string_view webview_label, ResourceId menu_id,
                                         const nlohmann::json& items, std::optional<std::size_t> position) {
    if (!items.is_array())
        return make_error("expected a list of resource ids, got " + describe_json_value(items));
    auto menu = resources_.get<MenuNode>(webview_label, menu_id, "menu");
    if (!menu) return menu.forward_error();
    const std::string what = std::string((*menu)->kind()) + " " + std::to_string(menu_id);
    // Every entry is checked before any goes in.
    std::vector<ResourceId> adding;
    for (const json& item : items) {
        // The type is tested first because get throws on a value that is not a number. Each
        // accepted entry adds one to `adding`, so its size is also the index of the current one:
        // when the third is bad, the message says item 2.
        if (!item.is_number_integer() || item.get<std::int64_t>() < 1)
            return make_error("item " + std::to_string(adding.size()) + " is " + describe_json_value(item) +
                              ", expected a resource id");
        const auto id = static_cast<ResourceId>(item.get<std::int64_t>());
        auto entry = resources_.get<MenuNode>(webview_label, id, "menu item");
        if (!entry) return entry.forward_error();
        if ((*entry)->node_kind() == MenuNode::Kind::kMenu)
            return make_error("resource " + std::to_string(id) +
                              " is a menu; only submenus and items go inside menus");
        // If submenu 5 already holds submenu 7, adding 5 to 7 would close a circle, and the
        // nesting would have no end. The search therefore starts at the entry being added and
        // looks for the menu that is to receive it.
        if (reaches(webview_label, id, menu_id))
            return make_error("adding submenu " + std::to_string(id) + " to " + what +
                              " would put a menu inside itself");
        adding.push_back(id);
    }
    std::vector<ResourceId>& entries = (*menu)->entries;
    // Without a position the entries go to the end, and a position past the end is brought back to
    // it, so the iterator below stays within the list.
    const std::size_t at = std::min(position.value_or(entries.size()), entries.size());
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), adding.begin(), adding.end());
    // The check looks at the menus as they now stand, so the entries have to be in place first.
    // When it fails, just the inserted stretch is taken out again: three entries put in at 2 are
    // erased as the range from 2 up to, but not including, 5.
    if (auto fits = check_shown_entries(webview_label); !fits) {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at),
                      entries.begin() + static_cast<std::ptrdiff_t>(at + adding.size()));
        return fits.forward_error();
    }
    refresh_soon();
    return {};
}

// False means that the name is not a menu command, and the reply has not been touched. True means
// that the call was taken, whether it succeeded or was rejected. Commands that need no existing
// menu come first; the rest look up their target once and then share it.
bool MenuService::serve_menu_command(PageCall& call) {
    const std::string& command = call.command;
    if (std::find(kMenuCommands.begin(), kMenuCommands.end(), command) == kMenuCommands.end()) return false;
    const std::string& webview = call.webview_label;
    ObjectArguments args(call);
    // A change to the model: what shows it is shown again, and the call answered.
    auto changed = [&] {
        refresh_soon();
        call.reply.resolve(nullptr);
    };

    // Handled ahead of the general readable() test below, because this command also accepts a call
    // without an object of arguments.
    if (command == "create_default") {
        // Takes no arguments: null, nothing or an object are all fine.
        const auto* given = std::get_if<json>(&call.arguments);
        if (given == nullptr || !(given->is_null() || given->is_object())) {
            if (!args.readable()) return true;
        }
        // Both helpers hand the new node to the resource table and give back its id. When the
        // table refuses, they have already rejected the call, so the code below just returns.
        auto add = [&](MenuNode::Kind kind, std::string text) -> std::optional<ResourceId> {
            auto made = std::make_unique<MenuNode>(kind, next_generated_id(menu_kind_name(kind)));
            made->text = std::move(text);
            auto id = resources_.add(webview, std::move(made));
            if (!id) {
                call.reply.reject(id.error());
                return std::nullopt;
            }
            return *id;
        };
        auto add_predefined = [&](PredefinedItem item) -> std::optional<ResourceId> {
            auto made = std::make_unique<MenuNode>(MenuNode::Kind::kPredefined,
                                                   next_generated_id(predefined_item_name(item)));
            // The item, its text and its accelerator belong together; `new` fills in the same
            // three for a predefined item.
            made->predefined = item;
            made->text = predefined_item_text(item, product_.name);
            made->accelerator = predefined_item_accelerator(item);
            auto id = resources_.add(webview, std::move(made));
            if (!id) {
                call.reply.reject(id.error());
                return std::nullopt;
            }
            return *id;
        };
        struct Section {
            std::string_view text;
            std::vector<PredefinedItem> items;
        };
        // Entries are appended in turn, so the order here is the order in the menu. A full run
        // makes 19 resources: one menu, four submenus and 14 items.
        const std::vector<Section> sections = {
            {"File", {PredefinedItem::kCloseWindow, PredefinedItem::kSeparator, PredefinedItem::kQuit}},
            {"Edit",
             {PredefinedItem::kUndo, PredefinedItem::kRedo, PredefinedItem::kSeparator, PredefinedItem::kCut,
              PredefinedItem::kCopy, PredefinedItem::kPaste, PredefinedItem::kSeparator,
              PredefinedItem::kSelectAll}},
            {"Window", {PredefinedItem::kMinimize, PredefinedItem::kMaximize}},
            {"Help", {PredefinedItem::kAbout}},
        };
        const auto menu = add(MenuNode::Kind::kMenu, "");
        if (!menu) return true;
        for (const Section& section : sections) {
            const auto submenu = add(MenuNode::Kind::kSubmenu, std::string(section.text));
            if (!submenu) return true;
            for (const PredefinedItem item : section.items) {
                const auto entry = add_predefined(item);
                if (!entry) return true;
                (*resources_.get<MenuNode>(webview, *submenu, "submenu"))->entries.push_back(*entry);
            }
            (*resources_.get<MenuNode>(webview, *menu, "menu"))->entries.push_back(*submenu);
        }
        // The menu is only made, not shown: the page has to hand its rid to `set_as_app_menu`,
        // `set_as_window_menu` or `popup`. That is why no refresh is asked for here.
        call.reply.resolve({{"rid", *menu}, {"id", node(webview, *menu)->id}});
        return true;
    }

    if (!args.readable()) return true;

    if (command == "new") {
        const auto kind_name = args.text("kind");
        if (!kind_name) return true;
        auto kind = menu_kind_from_name(*kind_name);
        if (!kind) {
            args.reject("kind", kind.error());
            return true;
        }
        std::string id;
        // A missing or null id gets a generated one. Nothing here compares a given id with those
        // of other items, so two items can share one.
        if (const json* given = args.find("id"); given != nullptr && !given->is_null()) {
            const auto text = args.text("id");
            if (!text) return true;
            id = *text;
        } else {
            id = next_generated_id(*kind_name);
        }
        // The node stays out of the resource table until all its own properties have been read.
        // Each return before that simply drops it, with nothing to undo.
        auto made = std::make_unique<MenuNode>(*kind, id);
        // The defaults of a predefined item go in before the optional keys are read, so that
        // "text" and "accelerator" from the page replace them.
        if (*kind == MenuNode::Kind::kPredefined) {
            const auto item_name = args.text("item");
            if (!item_name) return true;
            auto item = predefined_item_from_name(*item_name);
            if (!item) {
                args.reject("item", item.error());
                return true;
            }
            made->predefined = *item;
            made->text = predefined_item_text(*item, product_.name);
            made->accelerator = predefined_item_accelerator(*item);
        }
        if (args.find("text") != nullptr) {
            const auto text = args.text("text");
            if (!text) return true;
            made->text = *text;
        }
        if (args.find("enabled") != nullptr) {
            const auto enabled = args.boolean("enabled");
            if (!enabled) return true;
            made->enabled = *enabled;
        }
        // For the other kinds a "checked" key is passed over without an error.
        if (*kind == MenuNode::Kind::kCheck && args.find("checked") != nullptr) {
            const auto checked = args.boolean("checked");
            if (!checked) return true;
            made->checked = *checked;
        }
        // The key is looked for first because read_accelerator clears its target when there is
        // none. A missing key thus keeps a predefined item's default accelerator, while an
        // explicit null removes it.
        if (args.find("accelerator") != nullptr && !read_accelerator(args, made->accelerator)) return true;
        if (const json* given = args.find("icon"); given != nullptr && !given->is_null()) {
            made->icon = icon_argument(resources_, args, webview, "icon");
            if (!made->icon) return true;
        }
        // Read now, because `made` is empty once it has been moved into the table.
        const bool container = made->is_container();
        auto rid = resources_.add(webview, std::move(made));
        if (!rid) {
            call.reply.reject(rid.error());
            return true;
        }
        // insert_entries finds the menu by its id, so the menu must be in the table before its
        // entries can be added. For an item that cannot hold entries, "items" is ignored.
        if (const json* items = args.find("items"); container && items != nullptr) {
            // Entries given at once go in as `append` puts them; a bad one undoes the new menu.
            if (auto added = insert_entries(webview, *rid, *items, std::nullopt); !added) {
                (void)resources_.close(webview, *rid);
                args.reject("items", added.error());
                return true;
            }
        }
        // The id goes back along with the rid because it may have been generated here.
        call.reply.resolve({{"rid", *rid}, {"id", id}});
        return true;
    }

    // Every other command acts on a menu or an item.
    const auto rid = resource_id_argument(args, "rid");
    if (!rid) return true;
    auto found = resources_.get<MenuNode>(webview, *rid, "menu or menu item");
    if (!found) {
        args.reject("rid", found.error());
        return true;
    }
    // A reference to the node in the table: the setters below change the item itself, not a copy.
    MenuNode& target = **found;
    const std::string what = std::string(target.kind()) + " " + std::to_string(*rid);
    // Like the argument readers, this rejects the call itself before it returns false.
    auto needs_container = [&] {
        if (target.is_container()) return true;
        args.reject("rid", "resource " + std::to_string(*rid) + " is a " + std::string(target.kind()) +
                               ", not a menu or submenu");
        return false;
    };

    if (command == "append" || command == "prepend" || command == "insert") {
        if (!needs_container()) return true;
        // `insert` starts from the end too, but replaces this with the position it was given.
        std::size_t position = command == "prepend" ? 0 : target.entries.size();
        if (command == "insert") {
            const auto at = args.whole_number("position");
            if (!at) return true;
            // The sign is tested before the cast, which would turn -1 into a huge number. A
            // position equal to the size is allowed here, as it means the end: with three entries,
            // `insert` takes 0 to 3, while `remove_at` takes 0 to 2.
            if (*at < 0 || static_cast<std::uint64_t>(*at) > target.entries.size()) {
                args.reject("position", "position " + std::to_string(*at) + " is out of range: " + what +
                                            " has " + std::to_string(target.entries.size()) + " entries");
                return true;
            }
            position = static_cast<std::size_t>(*at);
        }
        const json* items = args.find("items");
        if (items == nullptr) {
            args.reject("items", "missing required key");
            return true;
        }
        if (auto added = insert_entries(webview, *rid, *items, position); !added) {
            args.reject("items", added.error());
            return true;
        }
        // insert_entries has already asked for a refresh, but it leaves the answer to its caller,
        // as `new` has a different one to give.
        changed();
    } else if (command == "remove") {
        if (!needs_container()) return true;
        const auto item = resource_id_argument(args, "item");
        if (!item) return true;
        // Only the first match is taken out, and insert_entries does not refuse a rid that the
        // menu already holds. The item itself stays in the resource table and can be added again.
        const auto at = std::find(target.entries.begin(), target.entries.end(), *item);
        if (at == target.entries.end()) {
            args.reject("item", what + " has no entry " + std::to_string(*item));
            return true;
        }
        target.entries.erase(at);
        changed();
    } else if (command == "remove_at") {
        if (!needs_container()) return true;
        const auto at = args.whole_number("position");
        if (!at) return true;
        if (*at < 0 || static_cast<std::uint64_t>(*at) >= target.entries.size()) {
            args.reject("position", "position " + std::to_string(*at) + " is out of range: " + what +
                                        " has " + std::to_string(target.entries.size()) + " entries");
            return true;
        }
        // The id is copied out because the erase removes the element that holds it.
        const ResourceId removed = target.entries[static_cast<std::size_t>(*at)];
        target.entries.erase(target.entries.begin() + static_cast<std::ptrdiff_t>(*at));
        // `changed` would answer null, and this command answers with the entry it removed.
        refresh_soon();
        const MenuNode* gone = node(webview, removed);
        // Entries are ids, not nodes, so an id may lead to no node. The entry is gone from the
        // menu all the same, and the answer is null.
        call.reply.resolve(gone != nullptr ? describe(removed, *gone) : json(nullptr));
    } else if (command == "items") {
        if (!needs_container()) return true;
        json list = json::array();
        for (const ResourceId id : target.entries) {
            // Ids without a node are left out, yet they still count as positions for `insert` and
            // `remove_at`: with three entries, one of them without a node, this list has two.
            if (const MenuNode* entry = node(webview, id)) list.push_back(describe(id, *entry));
        }
        call.reply.resolve(list);
    } else if (command == "get") {
        if (!needs_container()) return true;
        const auto id = args.text("id");
        if (!id) return true;
        // Depth first, in menu order; each submenu is searched once.
        std::vector<ResourceId> pending(target.entries.rbegin(), target.entries.rend());
        std::set<ResourceId> seen;
        json answer = nullptr;
        // The last element is searched next, which is why entries are pushed in reverse. For
        // entries 4 and 5 the stack is 5, 4, so 4 comes first. If 4 is a submenu holding 6 and 7,
        // it becomes 5, 7, 6, and both are searched before 5.
        while (!pending.empty()) {
            const ResourceId next = pending.back();
            pending.pop_back();
            const MenuNode* entry = node(webview, next);
            // A submenu can be reached by more than one path; the set keeps its entries from being
            // pushed again.
            if (entry == nullptr || !seen.insert(next).second) continue;
            // The first match in menu order wins when several items share the id. Without a match
            // the answer stays null, which is not an error.
            if (entry->id == *id) {
                answer = describe(next, *entry);
                break;
            }
            if (entry->is_container())
                pending.insert(pending.end(), entry->entries.rbegin(), entry->entries.rend());
        }
        call.reply.resolve(answer);
    } else if (command == "popup") {
        if (!needs_container()) return true;
        // Without a "window" key the menu opens over the window that the call came from.
        std::string label = call.window_label;
        if (const json* given = args.find("window"); given != nullptr && !given->is_null()) {
            const auto text = args.text("window");
            if (!text) return true;
            label = *text;
        }
        NativeWindow* window = windows_.find(label);
        if (window == nullptr) {
            call.reply.reject(unknown_window_text(label));
            return true;
        }
        // One context menu at a time: it closes when the user chooses or cancels, when the page
        // goes, or when the window closes.
        if (window->popup_open()) {
            call.reply.reject("a context menu of window `" + label +
                              "` is open; another opens once it has closed");
            return true;
        }
        // Counted before the native window is asked to show anything. A menu with exactly the
        // limit still opens.
        if (shown_entries(webview, *rid, kMostShownMenuEntries) > kMostShownMenuEntries) {
            args.reject("rid", "a context menu shows at most " + std::to_string(kMostShownMenuEntries) +
                                   " entries, submenus' entries included wherever they show; " + what +
                                   " would show more");
            return true;
        }
        PhysicalPosition at;
        if (const json* given = args.find("at"); given != nullptr && !given->is_null()) {
            const json* given_x = find_member(*given, "x");
            const json* given_y = find_member(*given, "y");
            // A missing member is a null pointer, so presence is tested before type.
            if (given_x == nullptr || given_y == nullptr || !given_x->is_number() || !given_y->is_number()) {
                args.reject("at",
                            "expected {\"x\": number, \"y\": number}, got " + describe_json_value(*given));
                return true;
            }
            const double x = given_x->get<double>();
            const double y = given_y->get<double>();
            constexpr double kFar = 1 << 24;  // beyond any screen
            // Written as "not inside" rather than "outside" so that a NaN, for which every
            // comparison is false, is refused too. The bound is 16777216, well within 32 bits, so
            // the casts below cannot overflow.
            if (!(x > -kFar && x < kFar && y > -kFar && y < kFar)) {
                args.reject("at", "the position is outside any screen");
                return true;
            }
            // The cast drops the fraction: 10.9 becomes 10.
            at = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
        } else if (const auto pointer = windows_.platform->cursor_position()) {
            // The pointer is given in screen coordinates and the menu is placed relative to the
            // window's inner area. A pointer at x 500 over an inner area that starts at 120 gives
            // 380.
            const PhysicalPosition inner = window->geometry().inner.position;
            at = {pointer->x - inner.x, pointer->y - inner.y};
        }
        // On Windows the menu runs a loop of its own until it closes, and the reply waits for it: a
        // page that answered before would send its next calls into that loop, and a second popup
        // would open inside the first.
        window->popup_menu(view_of(webview, *rid), at);
        call.reply.resolve(nullptr);
    } else if (command == "set_as_app_menu" || command == "set_as_window_menu") {
        if (!needs_container()) return true;
        // needs_container lets submenus through as well, so the kind is tested once more for a
        // bar.
        if (target.node_kind() != MenuNode::Kind::kMenu) {
            args.reject("rid", "resource " + std::to_string(*rid) + " is a submenu; a menu bar is a menu");
            return true;
        }
        // A bar that would show too much is refused, and the bars stay as they were.
        const auto fits = [&, app_before = app_bar_, windows_before = window_bars_] {
            // The copies of the bars are taken when this lambda is made, so it has to stand before
            // the assignments below. It is called after them, because the check must see the new
            // bar in place.
            auto checked = check_shown_entries(webview);
            if (checked) return true;
            app_bar_ = app_before;
            window_bars_ = windows_before;
            args.reject("rid", checked.error());
            return false;
        };
        if (command == "set_as_app_menu") {
            app_bar_ = Bar{webview, *rid};
            if (!fits()) return true;
        } else {
            std::string label = call.window_label;
            if (const json* given = args.find("window"); given != nullptr && !given->is_null()) {
                const auto text = args.text("window");
                if (!text) return true;
                label = *text;
            }
            // An unknown label is refused before the assignment, which would otherwise create an
            // entry for a window that does not exist.
            if (windows_.find(label) == nullptr) {
                call.reply.reject(unknown_window_text(label));
                return true;
            }
            window_bars_[label] = Bar{webview, *rid};
            if (!fits()) return true;
        }
        changed();
    } else if (command == "set_as_windows_menu_for_nsapp" || command == "set_as_help_menu_for_nsapp") {
        // Menus of the macOS application menu; nothing here shows them.
        if (!needs_container()) return true;
        call.reply.resolve(nullptr);
    } else if (target.node_kind() == MenuNode::Kind::kMenu) {
        // The commands from here on are about a single item's properties, which a menu lacks. The
        // name of the missing property is taken from the command's own name; `set_accelerator`
        // matches none of the tests and gets the last one.
        args.reject("rid", "resource " + std::to_string(*rid) + " is a menu, which has no " +
                               (command.find("check") != std::string::npos     ? "check mark"
                                : command.find("enabled") != std::string::npos ? "enabled state"
                                : command.find("text") != std::string::npos    ? "text"
                                : command.find("icon") != std::string::npos    ? "icon"
                                                                               : "accelerator"));
    } else if (command == "text") {
        call.reply.resolve(target.text);
    } else if (command == "set_text") {
        const auto text = args.text("text");
        if (!text) return true;
        // Assigned only after the argument has been read, so a refused call leaves the old text.
        target.text = *text;
        changed();
    } else if (command == "is_enabled") {
        call.reply.resolve(target.enabled);
    } else if (command == "set_enabled") {
        const auto enabled = args.boolean("enabled");
        if (!enabled) return true;
        target.enabled = *enabled;
        changed();
    } else if (command == "is_checked" || command == "set_checked") {
        if (target.node_kind() != MenuNode::Kind::kCheck) {
            args.reject("rid", "resource " + std::to_string(*rid) + " is a " + std::string(target.kind()) +
                                   ", not a check menu item");
            return true;
        }
        if (command == "is_checked") {
            // Reading changes nothing, so this returns without the refresh that `changed` asks
            // for.
            call.reply.resolve(target.checked);
            return true;
        }
        const auto checked = args.boolean("checked");
        if (!checked) return true;
        target.checked = *checked;
        changed();
    } else if (command == "set_accelerator") {
        // Menus were turned away above, so a submenu is the only container left to refuse.
        if (target.node_kind() == MenuNode::Kind::kSubmenu) {
            args.reject("rid",
                        "resource " + std::to_string(*rid) + " is a submenu, which has no accelerator");
            return true;
        }
        // A missing or null "accelerator" clears the one the item has, including a predefined
        // item's default.
        if (!read_accelerator(args, target.accelerator)) return true;
        changed();
    } else {  // set_icon
        if (target.node_kind() != MenuNode::Kind::kIcon) {
            args.reject("rid", "resource " + std::to_string(*rid) + " is a " + std::string(target.kind()) +
                                   ", not an icon menu item");
            return true;
        }
        const json* given = args.find("icon");
        // Removing the icon needs no image: a missing key does the same as null.
        if (given == nullptr || given->is_null()) {
            target.icon.reset();
        } else {
            // Read into a local first, so that a refused image leaves the item's present icon in
            // place.
            auto icon = icon_argument(resources_, args, webview, "icon");
            if (!icon) return true;
            target.icon = std::move(icon);
        }
        changed();
    }
    // Each branch that gets this far has already answered the call.
    return true;
}

}  // namespace qs
