// The menus pages build: menus, submenus and items, each a resource of the page's web view. A menu
// or submenu holds its entries by resource id, so one item may sit in several menus and a closed
// item simply drops out of every menu that held it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/rgba_image.hpp"
#include "platform/platform.hpp"
#include "shell/resource_table.hpp"

namespace qs {

// Reads a shortcut as pages write it: modifiers and one key joined by '+', in any case and order
// ("ctrl+shift+k", "CmdOrCtrl+Plus"). "CmdOrCtrl", "CommandOrControl", "Cmd" and "Command" are
// Control here (this program has no macOS build); "Super", "Meta" and "Win" are the Windows/logo key;
// "Option" is Alt. Keys go by their names (key_name) or "Return", "Del", "Esc", "ArrowUp",
// "ArrowDown", "ArrowLeft", "ArrowRight", "Minus", "Comma", "Period". The error says which part is
// wrong.
Result<Accelerator> parse_accelerator(std::string_view text);

// The items every desktop user knows, which do their work without the page.
enum class PredefinedItem {
    kSeparator,
    kCopy,
    kCut,
    kPaste,
    kSelectAll,
    kUndo,
    kRedo,
    kMinimize,
    kMaximize,
    kCloseWindow,
    kQuit,
    kAbout,
};

// Reads a predefined item's name as pages write it ("select_all"); the error lists the names.
Result<PredefinedItem> predefined_item_from_name(std::string_view name);
std::string_view predefined_item_name(PredefinedItem item);

class MenuNode final : public Resource {
public:
    enum class Kind { kMenu, kSubmenu, kItem, kCheck, kIcon, kPredefined };

    MenuNode(Kind kind, std::string page_id) : id(std::move(page_id)), kind_(kind) {}

    [[nodiscard]] std::string_view kind() const noexcept override;
    [[nodiscard]] std::size_t footprint() const noexcept override;
    [[nodiscard]] Kind node_kind() const noexcept { return kind_; }
    // Whether it holds entries (a menu or a submenu).
    [[nodiscard]] bool is_container() const noexcept {
        return kind_ == Kind::kMenu || kind_ == Kind::kSubmenu;
    }

    std::string id;  // the page's name for it; reported with its activation
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const DecodedImage> icon;
    PredefinedItem predefined = PredefinedItem::kSeparator;  // for Kind::kPredefined
    std::vector<ResourceId> entries;                         // of a menu or submenu, in order

private:
    Kind kind_;
};

// How pages name the kinds ("menu", "submenu", "item", "check", "icon", "predefined").
Result<MenuNode::Kind> menu_kind_from_name(std::string_view name);
std::string_view menu_kind_name(MenuNode::Kind kind);

// The text and accelerator a predefined item shows unless the page gives its own. `product` names
// the program in "About".
std::string predefined_item_text(PredefinedItem item, std::string_view product);
std::optional<Accelerator> predefined_item_accelerator(PredefinedItem item);

// How deep submenus are shown; entries below are left out.
inline constexpr std::size_t kDeepestSubmenu = 16;
// How many entries a page's menus show at most: its menu bars and the menus of its tray icons
// together, and a context menu on its own, submenus' entries counted wherever they show (a submenu
// may sit in a menu many times over, and each level would multiply what is shown). The toolkits
// build a widget or a native item for each, again after every change, so this bounds what a
// change costs; a change that would show more is refused.
inline constexpr std::size_t kMostShownMenuEntries = 500;

}  // namespace qs
