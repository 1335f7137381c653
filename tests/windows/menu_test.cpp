// The Win32 menus and accelerators of the backend, in this process under Wine: what the builder
// makes of a menu, read back through the Win32 menu API; accelerator tables; a window's menu bar
// and popup menus.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_menu.hpp"
#include "platform/win32/win32_platform.hpp"
#include "platform/win32/win32_window.hpp"
#include "shell/menu_model.hpp"

namespace qs::win32 {
namespace {

Accelerator accelerator(const char* text) {
    auto parsed = parse_accelerator(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed ? *parsed : Accelerator{};
}

MenuEntry item(std::uint64_t command, std::string text, std::optional<Accelerator> keys = std::nullopt) {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::kItem;
    entry.command = command;
    entry.text = std::move(text);
    entry.accelerator = std::move(keys);
    return entry;
}

MenuEntry check(std::uint64_t command, std::string text, bool checked) {
    MenuEntry entry = item(command, std::move(text));
    entry.kind = MenuEntry::Kind::kCheck;
    entry.checked = checked;
    return entry;
}

MenuEntry separator() {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::kSeparator;
    return entry;
}

MenuEntry submenu(std::string text, std::vector<MenuEntry> children, bool enabled = true) {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::kSubmenu;
    entry.text = std::move(text);
    entry.enabled = enabled;
    entry.children = std::move(children);
    return entry;
}

std::wstring menu_text(HMENU menu, UINT position) {
    wchar_t text[256] = {};
    const int length = ::GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
    return std::wstring(text, static_cast<std::size_t>(std::max(length, 0)));
}

UINT menu_id(HMENU menu, UINT position) { return ::GetMenuItemID(menu, static_cast<int>(position)); }

std::vector<ACCEL> table_entries(HACCEL table) {
    std::vector<ACCEL> entries(
        static_cast<std::size_t>(std::max(::CopyAcceleratorTableW(table, nullptr, 0), 0)));
    const int copied = ::CopyAcceleratorTableW(table, entries.data(), static_cast<int>(entries.size()));
    entries.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return entries;
}

// A menu with every kind of entry: the texts, states, separators, submenus, icons and accelerators
// a page can give, and the ids that lead back to the commands.
TEST(Win32NativeMenu, ReadsBackThroughTheWin32MenuApi) {
    auto icon = std::make_shared<DecodedImage>();
    icon->width = 2;
    icon->height = 1;
    icon->rgba = {255, 0, 0, 255, 0, 0, 255, 128};  // opaque red, half-transparent blue
    MenuEntry with_icon = item(16, "Picture");
    with_icon.icon = icon;
    MenuEntry disabled = item(14, "Gone", accelerator("Ctrl+G"));
    disabled.enabled = false;
    const MenuView view = {
        submenu("File & Edit",
                {
                    item(11, "Copy", accelerator("CmdOrCtrl+C")),
                    check(12, "Wrap", true),
                    check(13, "Ruler", false),
                    separator(),
                    disabled,
                    submenu("More", {item(15, "Deep", accelerator("Alt+F4"))}),
                    with_icon,
                }),
        submenu("Off", {item(17, "Hidden", accelerator("Ctrl+H"))}, false),
        item(18, "Help", accelerator("F1")),
        item(19, "Launch", accelerator("Super+L")),
    };
    Win32NativeMenu built = Win32NativeMenu::build(view, Win32NativeMenu::Kind::kBar);
    const HMENU bar = built.handle();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(::GetMenuItemCount(bar), 4);

    EXPECT_EQ(menu_text(bar, 0), L"File && Edit");
    EXPECT_TRUE(::GetMenuState(bar, 0, MF_BYPOSITION) & MF_POPUP);
    const HMENU file = ::GetSubMenu(bar, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(::GetMenuItemCount(file), 7);
    EXPECT_EQ(menu_text(file, 0), L"Copy\tCtrl+C");
    EXPECT_EQ(menu_text(file, 1), L"Wrap");
    EXPECT_TRUE(::GetMenuState(file, 1, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_FALSE(::GetMenuState(file, 2, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_TRUE(::GetMenuState(file, 3, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(menu_text(file, 4), L"Gone\tCtrl+G");
    EXPECT_TRUE(::GetMenuState(file, 4, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_FALSE(::GetMenuState(file, 0, MF_BYPOSITION) & MF_GRAYED);
    const HMENU more = ::GetSubMenu(file, 5);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(menu_text(file, 5), L"More");
    EXPECT_EQ(menu_text(more, 0), L"Deep\tAlt+F4");
    EXPECT_TRUE(::GetMenuState(bar, 1, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_EQ(menu_text(bar, 2), L"Help\tF1");
    EXPECT_EQ(menu_text(bar, 3), L"Launch\tSuper+L");

    // Each item's id leads back to its command; separators and submenus have none.
    const std::vector<std::pair<UINT, std::uint64_t>> ids = {
        {menu_id(file, 0), 11},
        {menu_id(file, 1), 12},
        {menu_id(file, 2), 13},
        {menu_id(file, 4), 14},
        {menu_id(more, 0), 15},
        {menu_id(file, 6), 16},
        {menu_id(::GetSubMenu(bar, 1), 0), 17},
        {menu_id(bar, 2), 18},
        {menu_id(bar, 3), 19},
    };
    for (const auto& [id, command] : ids) {
        SCOPED_TRACE(command);
        ASSERT_NE(id, 0u);
        ASSERT_NE(id, static_cast<UINT>(-1));
        EXPECT_EQ(built.command(id), command);
    }
    EXPECT_FALSE(built.command(0).has_value());
    EXPECT_FALSE(built.command(0xFFFF).has_value());

    // The icon: a 32-bit bitmap of its size, premultiplied, in BGRA order.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_BITMAP;
    ASSERT_TRUE(::GetMenuItemInfoW(file, 6, TRUE, &info));
    ASSERT_NE(info.hbmpItem, nullptr);
    BITMAP bitmap{};
    ASSERT_EQ(::GetObjectW(info.hbmpItem, sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap));
    EXPECT_EQ(bitmap.bmWidth, 2);
    EXPECT_EQ(bitmap.bmHeight, 1);
    EXPECT_EQ(bitmap.bmBitsPixel, 32);
    ASSERT_NE(bitmap.bmBits, nullptr);
    const auto* pixels = static_cast<const std::uint8_t*>(bitmap.bmBits);
    EXPECT_EQ(std::vector<int>(pixels, pixels + 8), (std::vector<int>{0, 0, 255, 255, 128, 0, 0, 128}));

    // Accelerators: only for items that can be chosen (not the disabled one, nor the one in the
    // disabled submenu), never for the Windows key, which tables cannot say.
    const HACCEL table = built.make_accelerator_table();
    ASSERT_NE(table, nullptr);
    const std::vector<ACCEL> entries = table_entries(table);
    ::DestroyAcceleratorTable(table);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FCONTROL);
    EXPECT_EQ(entries[0].key, 'C');
    EXPECT_EQ(entries[0].cmd, menu_id(file, 0));
    EXPECT_EQ(entries[1].fVirt, FVIRTKEY | FALT);
    EXPECT_EQ(entries[1].key, VK_F4);
    EXPECT_EQ(entries[1].cmd, menu_id(more, 0));
    EXPECT_EQ(entries[2].fVirt, FVIRTKEY);
    EXPECT_EQ(entries[2].key, VK_F1);
    EXPECT_EQ(entries[2].cmd, menu_id(bar, 2));

    // A large icon is scaled down to the size of a small icon.
    auto large = std::make_shared<DecodedImage>();
    large->width = 64;
    large->height = 32;
    large->rgba.assign(64 * 32 * 4, 200);
    MenuEntry big = item(20, "Big");
    big.icon = large;
    const Win32NativeMenu popup = Win32NativeMenu::build({big}, Win32NativeMenu::Kind::kPopup);
    info.hbmpItem = nullptr;
    ASSERT_TRUE(::GetMenuItemInfoW(popup.handle(), 0, TRUE, &info));
    ASSERT_EQ(::GetObjectW(info.hbmpItem, sizeof bitmap, &bitmap), static_cast<int>(sizeof bitmap));
    const int small = ::GetSystemMetrics(SM_CXSMICON);
    EXPECT_EQ(bitmap.bmWidth, small);
    EXPECT_EQ(bitmap.bmHeight, small / 2);
}

// The items that do the page's editing keep their shortcuts in the loop's table, but not in the
// table of keys the web view takes from its engine: those keys are the engine's own editing keys.
TEST(Win32NativeMenu, LeavesTheEditingItemsKeysToTheEngine) {
    MenuEntry paste = item(1, "Paste", accelerator("Ctrl+V"));
    paste.edit = EditCommand::kPaste;
    MenuEntry select_all = item(2, "Select All", accelerator("Ctrl+A"));
    select_all.edit = EditCommand::kSelectAll;
    const MenuView view{submenu("Edit", {paste, select_all, item(3, "Kill", accelerator("Ctrl+Shift+K"))})};
    const Win32NativeMenu built = Win32NativeMenu::build(view, Win32NativeMenu::Kind::kBar);
    const HMENU edit = ::GetSubMenu(built.handle(), 0);

    const HACCEL all = built.make_accelerator_table();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(table_entries(all).size(), 3u);
    ::DestroyAcceleratorTable(all);
    const HACCEL taken = built.make_engine_key_table();
    ASSERT_NE(taken, nullptr);
    const std::vector<ACCEL> entries = table_entries(taken);
    ::DestroyAcceleratorTable(taken);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FCONTROL | FSHIFT);
    EXPECT_EQ(entries[0].key, 'K');
    EXPECT_EQ(entries[0].cmd, menu_id(edit, 2));

    // A bar of editing items alone takes no key from the engine.
    const Win32NativeMenu editing_only =
        Win32NativeMenu::build({submenu("Edit", {paste})}, Win32NativeMenu::Kind::kBar);
    EXPECT_EQ(editing_only.make_engine_key_table(), nullptr);
}

TEST(Win32NativeMenu, MapsEveryKeyNameToItsVirtualKeyAndFlags) {
    struct Case {
        const char* text;
        std::optional<BYTE> flags;  // none: no table entry
        WORD key;
    };
    const Case cases[] = {
        {"Ctrl+Shift+K", FVIRTKEY | FCONTROL | FSHIFT, 'K'},
        {"Alt+7", FVIRTKEY | FALT, '7'},
        {"CmdOrCtrl+Alt+Shift+F24", FVIRTKEY | FCONTROL | FALT | FSHIFT, VK_F24},
        {"F1", FVIRTKEY, VK_F1},
        {"F12", FVIRTKEY, VK_F12},
        {"Enter", FVIRTKEY, VK_RETURN},
        {"Tab", FVIRTKEY, VK_TAB},
        {"Space", FVIRTKEY, VK_SPACE},
        {"Backspace", FVIRTKEY, VK_BACK},
        {"Delete", FVIRTKEY, VK_DELETE},
        {"Insert", FVIRTKEY, VK_INSERT},
        {"Esc", FVIRTKEY, VK_ESCAPE},
        {"Home", FVIRTKEY, VK_HOME},
        {"End", FVIRTKEY, VK_END},
        {"PageUp", FVIRTKEY, VK_PRIOR},
        {"PageDown", FVIRTKEY, VK_NEXT},
        {"Up", FVIRTKEY, VK_UP},
        {"Down", FVIRTKEY, VK_DOWN},
        {"ArrowLeft", FVIRTKEY, VK_LEFT},
        {"Right", FVIRTKEY, VK_RIGHT},
        {"Ctrl+Plus", FVIRTKEY | FCONTROL, VK_OEM_PLUS},
        {"Ctrl+=", FVIRTKEY | FCONTROL, VK_OEM_PLUS},
        {"Ctrl+-", FVIRTKEY | FCONTROL, VK_OEM_MINUS},
        {"Ctrl+,", FVIRTKEY | FCONTROL, VK_OEM_COMMA},
        {"Ctrl+.", FVIRTKEY | FCONTROL, VK_OEM_PERIOD},
        {"Ctrl+/", FVIRTKEY | FCONTROL, VK_OEM_2},
        {"Ctrl+;", FVIRTKEY | FCONTROL, VK_OEM_1},
        {"Ctrl+'", FVIRTKEY | FCONTROL, VK_OEM_7},
        {"Ctrl+[", FVIRTKEY | FCONTROL, VK_OEM_4},
        {"Ctrl+]", FVIRTKEY | FCONTROL, VK_OEM_6},
        {"Ctrl+\\", FVIRTKEY | FCONTROL, VK_OEM_5},
        {"Ctrl+`", FVIRTKEY | FCONTROL, VK_OEM_3},
        {"Super+K", std::nullopt, 0},
        {"Ctrl+Win+K", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto entry = accelerator_entry(accelerator(c.text), 42);
        ASSERT_EQ(entry.has_value(), c.flags.has_value());
        if (!entry) continue;
        EXPECT_EQ(entry->fVirt, *c.flags);
        EXPECT_EQ(entry->key, c.key);
        EXPECT_EQ(entry->cmd, 42);
    }
    // Every key has a code; only "Plus" and "=" share one, the key that carries both.
    std::vector<WORD> codes;
    for (std::size_t index = 0; index < kKeyCount; ++index) {
        const auto key = static_cast<Key>(index);
        SCOPED_TRACE(std::string(key_name(key)));
        EXPECT_NE(virtual_key(key), 0);
        if (key != Key::kEqual) codes.push_back(virtual_key(key));
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
}

// What the web view's key event looks up: a key with exactly the modifiers of an entry.
TEST(Win32NativeMenu, FindsTheAcceleratorOfAKeyWithExactlyItsModifiers) {
    ACCEL entries[] = {
        {FVIRTKEY | FCONTROL, 'C', 7},
        {FVIRTKEY | FCONTROL | FSHIFT, 'C', 8},
        {FVIRTKEY, VK_F5, 9},
    };
    const HACCEL table = ::CreateAcceleratorTableW(entries, 3);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(find_accelerator(table, 'C', FVIRTKEY | FCONTROL), 7);
    EXPECT_EQ(find_accelerator(table, 'C', FVIRTKEY | FCONTROL | FSHIFT), 8);
    EXPECT_EQ(find_accelerator(table, VK_F5, FVIRTKEY), 9);
    EXPECT_FALSE(find_accelerator(table, 'C', FVIRTKEY).has_value());
    EXPECT_FALSE(find_accelerator(table, 'C', FVIRTKEY | FCONTROL | FALT).has_value());
    EXPECT_FALSE(find_accelerator(table, VK_F5, FVIRTKEY | FSHIFT).has_value());
    EXPECT_FALSE(find_accelerator(table, 'D', FVIRTKEY | FCONTROL).has_value());
    EXPECT_FALSE(find_accelerator(nullptr, 'C', FVIRTKEY | FCONTROL).has_value());
    ::DestroyAcceleratorTable(table);
}

class RecordingEvents final : public WindowEvents {
public:
    void on_destroyed() override { ++destroyed; }
    // As the shell answers when the page is asked first: the window stays until the page agrees.
    bool on_close_requested() override {
        ++close_requests;
        return allow_close;
    }
    int destroyed = 0;
    int close_requests = 0;
    bool allow_close = true;
    void on_menu_command(std::uint64_t command) override { commands.push_back(command); }
    std::vector<std::uint64_t> commands;
};

// A window of the backend without a web view.
class MenuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Win32NativeWindow::register_classes().ok());
        WindowDefinition definition;
        definition.title = "menus";
        definition.width = 400;
        definition.height = 300;
        definition.focus = false;
        ASSERT_TRUE(window_.create(definition, nullptr).ok());
        hwnd_ = ::FindWindowW(kWindowClass, L"menus");
        ASSERT_NE(hwnd_, nullptr);
    }

    // Runs the messages that are waiting, as the event loop would.
    static void pump() {
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) dispatch_message(message);
    }

    RecordingEvents events_;
    Win32NativeWindow window_{events_};
    HWND hwnd_ = nullptr;
};

TEST_F(MenuWindow, TheBarTakesItsHeightFromTheClientAreaAndItsKeysAndClicksReportCommands) {
    RECT before{};
    ::GetClientRect(hwnd_, &before);
    window_.set_menu_bar(MenuView{submenu("Edit", {item(5, "Copy", accelerator("Ctrl+C")), item(6, "Find")}),
                                  item(7, "Refresh", accelerator("F5"))});
    const HMENU bar = ::GetMenu(hwnd_);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(::GetMenuItemCount(bar), 2);
    RECT with_bar{};
    ::GetClientRect(hwnd_, &with_bar);
    EXPECT_EQ(with_bar.right, before.right);
    EXPECT_LT(with_bar.bottom, before.bottom);
    const auto table = static_cast<HACCEL>(::GetPropW(hwnd_, kAcceleratorsProperty));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table_entries(table).size(), 2u);

    // A click on a menu item, and a key the event loop hands to the accelerators first.
    ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(menu_id(::GetSubMenu(bar, 0), 1), 0), 0);
    ::PostMessageW(hwnd_, WM_KEYDOWN, VK_F5, 1);
    pump();
    EXPECT_EQ(events_.commands, (std::vector<std::uint64_t>{6, 7}));
    // Commands from controls and ids of no item are not the menu's.
    ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(menu_id(::GetSubMenu(bar, 0), 1), 0),
                   reinterpret_cast<LPARAM>(hwnd_));
    ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(999, 0), 0);
    EXPECT_EQ(events_.commands.size(), 2u);

    // No menu, or an empty one, takes the bar and its keys away and gives the height back.
    for (const std::optional<MenuView>& none :
         {std::optional<MenuView>(), std::optional<MenuView>(MenuView{})}) {
        window_.set_menu_bar(MenuView{item(1, "One")});
        ASSERT_NE(::GetMenu(hwnd_), nullptr);
        window_.set_menu_bar(none);
        EXPECT_EQ(::GetMenu(hwnd_), nullptr);
        EXPECT_EQ(::GetPropW(hwnd_, kAcceleratorsProperty), nullptr);
        RECT after{};
        ::GetClientRect(hwnd_, &after);
        EXPECT_EQ(after.bottom, before.bottom);
    }
    // A bar whose shortcuts all need the Windows key has no table at all.
    window_.set_menu_bar(MenuView{item(1, "Launch", accelerator("Super+L"))});
    EXPECT_NE(::GetMenu(hwnd_), nullptr);
    EXPECT_EQ(::GetPropW(hwnd_, kAcceleratorsProperty), nullptr);
}

TEST_F(MenuWindow, AChoiceFromAReplacedBarIsDroppedAndNoIdComesBack) {
    window_.set_menu_bar(MenuView{item(1, "First"), submenu("More", {item(2, "Second")})});
    const HMENU first_bar = ::GetMenu(hwnd_);
    ASSERT_NE(first_bar, nullptr);
    const UINT first = menu_id(first_bar, 0);
    const UINT second = menu_id(::GetSubMenu(first_bar, 1), 0);

    std::vector<UINT> seen{first, second};
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        // A bar that shows alike is not made again, so each one differs a little.
        const std::string more = "More " + std::to_string(rebuild);
        window_.set_menu_bar(MenuView{item(3, "Third"), submenu(more, {item(4, "Fourth")})});
        const HMENU bar = ::GetMenu(hwnd_);
        ASSERT_NE(bar, nullptr);
        for (const UINT id : {menu_id(bar, 0), menu_id(::GetSubMenu(bar, 1), 0)}) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), id), 0) << "id " << id << " came back";
            seen.push_back(id);
        }
    }
    // What the user picked from the first bar, reported after the page replaced it: nothing of the
    // new bar runs in its place.
    ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(first, 0), 0);
    ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(second, 1), 0);
    EXPECT_TRUE(events_.commands.empty());
    ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(menu_id(::GetMenu(hwnd_), 0), 0), 0);
    EXPECT_EQ(events_.commands, (std::vector<std::uint64_t>{3}));

    // Nor does a bar taken away and shown again reuse the ids of the one before.
    const UINT last = menu_id(::GetMenu(hwnd_), 0);
    window_.set_menu_bar(std::nullopt);
    window_.set_menu_bar(MenuView{item(5, "Fifth")});
    EXPECT_NE(menu_id(::GetMenu(hwnd_), 0), last);
    ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(last, 0), 0);
    EXPECT_EQ(events_.commands, (std::vector<std::uint64_t>{3}));
}

TEST(Win32NativeMenu, NumbersItsItemsFromTheFirstIdAndStartsOverWhenTheIdsRunOut) {
    const MenuView view{item(7, "One"), separator(), submenu("Sub", {item(8, "Two"), item(9, "Three")})};
    EXPECT_EQ(Win32NativeMenu::id_count(view), 3u);
    const Win32NativeMenu menu = Win32NativeMenu::build(view, Win32NativeMenu::Kind::kPopup, 500);
    EXPECT_EQ(menu_id(menu.handle(), 0), 500u);
    EXPECT_EQ(menu_id(::GetSubMenu(menu.handle(), 2), 1), 502u);
    EXPECT_EQ(menu.end_id(), 503u);
    EXPECT_EQ(menu.command(502), std::optional<std::uint64_t>(9));
    EXPECT_FALSE(menu.command(1).has_value());
    EXPECT_FALSE(menu.command(503).has_value());

    struct Case {
        UINT next;
        std::size_t count;
        WORD first;
    };
    for (const Case& c : {Case{1, 3, 1}, Case{503, 3, 503}, Case{0xFFFD, 3, 0xFFFD}, Case{0xFFFE, 3, 1},
                          Case{0x10000, 1, 1}, Case{0, 1, 1}, Case{40, 0x10000, 1}}) {
        EXPECT_EQ(Win32NativeMenu::first_id_after(c.next, c.count), c.first) << c.next << " " << c.count;
    }
}

// The median time of `runs` set_menu_bar calls with `view`, in milliseconds.
double median_set_menu_bar(Win32NativeWindow& window, const MenuView& view, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        window.set_menu_bar(view);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

TEST_F(MenuWindow, ATenThousandItemBarIsBuiltAndShownInReasonableTime) {
    // Ten submenus of a thousand items, each with an accelerator; then ten thousand items on the
    // bar itself.
    MenuView nested;
    for (int s = 0; s < 10; ++s) {
        std::vector<MenuEntry> children;
        for (int i = 0; i < 1000; ++i) {
            const auto command = static_cast<std::uint64_t>(s * 1000 + i + 1);
            const std::string keys = std::string("Ctrl+Shift+") + static_cast<char>('A' + i % 26);
            children.push_back(item(command, "Item " + std::to_string(command), accelerator(keys.c_str())));
        }
        nested.push_back(submenu("Menu " + std::to_string(s), std::move(children)));
    }
    MenuView flat;
    for (std::uint64_t command = 1; command <= 10000; ++command)
        flat.push_back(item(command, "Item " + std::to_string(command)));

    const double nested_ms = median_set_menu_bar(window_, nested, 5);
    const HMENU bar = ::GetMenu(hwnd_);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(::GetMenuItemCount(bar), 10);
    EXPECT_EQ(::GetMenuItemCount(::GetSubMenu(bar, 9)), 1000);
    EXPECT_EQ(menu_text(::GetSubMenu(bar, 9), 999), L"Item 10000\tCtrl+Shift+L");
    // The last item still reports its own command.
    ::SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(menu_id(::GetSubMenu(bar, 9), 999), 0), 0);
    EXPECT_EQ(events_.commands, (std::vector<std::uint64_t>{10000}));

    // Wine lays out a bar that long for seconds: three runs.
    const double flat_ms = median_set_menu_bar(window_, flat, 3);
    ASSERT_EQ(::GetMenuItemCount(::GetMenu(hwnd_)), 10000);
    std::printf(
        "set_menu_bar: 10 submenus x 1,000 items with accelerators %.1f ms (median of 5); "
        "10,000 items on the bar %.1f ms (median of 3)\n",
        nested_ms, flat_ms);
    EXPECT_LT(nested_ms, 5000.0);
    EXPECT_LT(flat_ms, 5000.0);
}

TEST_F(MenuWindow, APopupMenuReportsTheChosenItemAndNothingWhenCancelledOrEmpty) {
    const MenuView menu = {item(21, "First"), separator(), item(22, "Second")};
    // Keys waiting in the queue reach the menu's own loop once it runs: down to the first item,
    // down past the separator to the second, and Enter.
    for (const WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) ::PostMessageW(hwnd_, WM_KEYDOWN, key, 1);
    window_.popup_menu(menu, {10, 10});
    EXPECT_EQ(events_.commands, (std::vector<std::uint64_t>{22}));

    ::PostMessageW(hwnd_, WM_KEYDOWN, VK_ESCAPE, 1);
    window_.popup_menu(menu, {10, 10});
    EXPECT_EQ(events_.commands.size(), 1u);

    // An empty menu opens nothing: the call returns at once, with keys still waiting for others.
    ::PostMessageW(hwnd_, WM_KEYDOWN, VK_RETURN, 1);
    const auto start = std::chrono::steady_clock::now();
    window_.popup_menu(MenuView{}, {10, 10});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    MSG waiting{};
    EXPECT_TRUE(::PeekMessageW(&waiting, hwnd_, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(events_.commands.size(), 1u);
}

TEST_F(MenuWindow, ACloseWhileAPopupMenuIsOpenEndsTheMenuAndThenClosesTheWindowWithinASecond) {
    const MenuView menu = {item(31, "Only"), item(32, "Other")};
    // Should the menu not end, a timer ends it after five seconds, and the time shows it.
    const auto popup_until_it_ends = [&] {
        const UINT_PTR guard = ::SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) { ::EndMenu(); });
        const auto start = std::chrono::steady_clock::now();
        window_.popup_menu(menu, {10, 10});
        ::KillTimer(nullptr, guard);
        return std::chrono::steady_clock::now() - start;
    };
    const auto pump_until = [&](const auto& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) pump();
    };

    // A close the page is asked about first (the shell says "not yet"): the menu ends at once, the
    // request reaches the shell once the menu's loop has returned, and the window stays.
    events_.allow_close = false;
    ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);  // the menu's own loop hands it to the window
    EXPECT_LT(popup_until_it_ends(), std::chrono::seconds(1));
    EXPECT_FALSE(window_.popup_open());
    pump_until([&] { return events_.close_requests > 0; });
    EXPECT_EQ(events_.close_requests, 1);
    EXPECT_TRUE(::IsWindow(hwnd_));

    // A close the shell allows: the menu ends, then the window goes, within a second.
    events_.allow_close = true;
    const auto start = std::chrono::steady_clock::now();
    ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    EXPECT_LT(popup_until_it_ends(), std::chrono::seconds(1));
    pump_until([&] { return events_.destroyed > 0; });
    EXPECT_EQ(events_.destroyed, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(::IsWindow(hwnd_));
    EXPECT_TRUE(events_.commands.empty()) << "nothing was chosen";
}

TEST_F(MenuWindow, APopupMenuIsOpenWhileItsLoopRunsAndClosePopupEndsIt) {
    const MenuView menu = {item(41, "Only")};
    // A message the menu's loop hands to the window asks it, as a new page would, to close its menu.
    static Win32NativeWindow* window = nullptr;
    static bool seen_open = false;
    window = &window_;
    seen_open = false;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        seen_open = window->popup_open();
        window->close_popup();
    });
    const UINT_PTR guard = ::SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) { ::EndMenu(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(window_.popup_open());
    window_.popup_menu(menu, {10, 10});
    ::KillTimer(nullptr, timer);
    ::KillTimer(nullptr, guard);
    EXPECT_TRUE(seen_open);
    EXPECT_FALSE(window_.popup_open());
    EXPECT_TRUE(events_.commands.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace qs::win32
