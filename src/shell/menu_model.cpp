#include "shell/menu_model.hpp"

#include <array>
#include <utility>

namespace qs {
namespace {

struct PredefinedInfo {
    PredefinedItem item;
    std::string_view name;
    std::string_view text;
    std::string_view accelerator;  // empty: none
};

#ifdef _WIN32
constexpr std::string_view kRedoAccelerator = "Ctrl+Y";
constexpr std::string_view kQuitAccelerator = "";
#else
constexpr std::string_view kRedoAccelerator = "Ctrl+Shift+Z";
constexpr std::string_view kQuitAccelerator = "Ctrl+Q";
#endif

constexpr std::array<PredefinedInfo, 12> kPredefined = {{
    {PredefinedItem::kSeparator, "separator", "", ""},
    {PredefinedItem::kCopy, "copy", "Copy", "Ctrl+C"},
    {PredefinedItem::kCut, "cut", "Cut", "Ctrl+X"},
    {PredefinedItem::kPaste, "paste", "Paste", "Ctrl+V"},
    {PredefinedItem::kSelectAll, "select_all", "Select All", "Ctrl+A"},
    {PredefinedItem::kUndo, "undo", "Undo", "Ctrl+Z"},
    {PredefinedItem::kRedo, "redo", "Redo", kRedoAccelerator},
    {PredefinedItem::kMinimize, "minimize", "Minimize", ""},
    {PredefinedItem::kMaximize, "maximize", "Maximize", ""},
    {PredefinedItem::kCloseWindow, "close_window", "Close Window", ""},
    {PredefinedItem::kQuit, "quit", "Quit", kQuitAccelerator},
    {PredefinedItem::kAbout, "about", "About", ""},
}};

const PredefinedInfo& info(PredefinedItem item) {
    for (const PredefinedInfo& entry : kPredefined) {
        if (entry.item == item) return entry;
    }
    return kPredefined[0];
}

constexpr std::array<std::pair<MenuNode::Kind, std::string_view>, 6> kKindNames = {{
    {MenuNode::Kind::kMenu, "menu"},
    {MenuNode::Kind::kSubmenu, "submenu"},
    {MenuNode::Kind::kItem, "item"},
    {MenuNode::Kind::kCheck, "check"},
    {MenuNode::Kind::kIcon, "icon"},
    {MenuNode::Kind::kPredefined, "predefined"},
}};

}  // namespace

Result<PredefinedItem> predefined_item_from_name(std::string_view name) {
    std::string names;
    for (const PredefinedInfo& entry : kPredefined) {
        if (entry.name == name) return entry.item;
        names += names.empty() ? "" : ", ";
        names += entry.name;
    }
    return make_error("unknown predefined item \"" + std::string(name) + "\"; expected one of " + names);
}

std::string_view predefined_item_name(PredefinedItem item) { return info(item).name; }

std::string predefined_item_text(PredefinedItem item, std::string_view product) {
    if (item == PredefinedItem::kAbout) {
        std::string text = "About ";
        text += product;
        return text;
    }
    return std::string(info(item).text);
}

std::optional<Accelerator> predefined_item_accelerator(PredefinedItem item) {
    const std::string_view text = info(item).accelerator;
    if (text.empty()) return std::nullopt;
    auto parsed = parse_accelerator(text);
    return parsed ? std::optional<Accelerator>(std::move(parsed).value()) : std::nullopt;
}

Result<MenuNode::Kind> menu_kind_from_name(std::string_view name) {
    for (const auto& [kind, text] : kKindNames) {
        if (text == name) return kind;
    }
    return make_error("unknown kind \"" + std::string(name) +
                      "\"; expected menu, submenu, item, check, icon or predefined");
}

std::string_view menu_kind_name(MenuNode::Kind kind) {
    for (const auto& [known, text] : kKindNames) {
        if (known == kind) return text;
    }
    return "item";
}

std::string_view MenuNode::kind() const noexcept {
    switch (kind_) {
        case Kind::kMenu:
            return "menu";
        case Kind::kSubmenu:
            return "submenu";
        case Kind::kItem:
            return "menu item";
        case Kind::kCheck:
            return "check menu item";
        case Kind::kIcon:
            return "icon menu item";
        case Kind::kPredefined:
            return "predefined menu item";
    }
    return "menu item";
}

std::size_t MenuNode::footprint() const noexcept {
    // The icon is shared with the image it came from only until that closes; count it here too.
    return sizeof(*this) + id.size() + text.size() + entries.size() * sizeof(ResourceId) +
           (icon ? icon->rgba.size() : 0);
}

}  // namespace qs
