// The menu and tray sets over windows and a desktop that record what they were asked to show.
#include "shell/menu_service.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "call_fixture.hpp"
#include "fake_desktop.hpp"
#include "policy/catalog_data.hpp"
#include "shell/commands/image.hpp"
#include "shell/commands/sets.hpp"
#include "shell/tray_service.hpp"
#include "support/file_path.hpp"
#include "support/path_rules.hpp"

namespace qs {
namespace {

using fakes::FakeDesktop;
using fakes::FakeWindow;
using nlohmann::json;

// Two windows, a desktop and both services, wired so that a test calls commands as a page would
// and then reads what the fakes recorded. Member order matters: the services are built from the
// windows, events, resources and desktop above them, the tray service also from the menu service,
// and the command tables from the services. `queue_posts` keeps its default, and the tests read
// `menu_bars` right after a call without running a turn.
class Menus : public ::testing::Test {
protected:
    Menus() {
        // The content area starts at (100, 200) on the screen and the outer frame at (92, 170), so
        // a position taken from the wrong one is off by (8, 30). The test that opens a popup at
        // the pointer relies on these numbers.
        main_.frame = {{{100, 200}, {800, 600}}, {{92, 170}, {816, 638}}};
        main_.flags.resizable = main_.flags.maximizable = true;
        main_.webview_area = PhysicalRect{{0, 0}, {800, 600}};
        // Each page listens for what is sent to its own web view.
        for (const std::string_view webview : {"main", "other"}) {
            // Both pages listen for the same three events, so one sent to the wrong page turns up
            // in `heard()` under that page's name instead of getting lost.
            for (const std::string_view event : {"menu:activated", "tray:click", "tray:double-click"}) {
                EXPECT_TRUE(events_.listen(
                    webview, event, EventTarget{EventTarget::Kind::kWebview, std::string(webview)}, 1));
            }
        }
    }

    // `value` is the command's result when `ok` is true and the error text when it is false, so a
    // test of a refusal compares `value` with the whole message.
    struct Reply {
        bool ok = false;
        json value;
    };

    // Calls `command` of `set` from the web view `webview` (in its window of the same label).
    Reply call(std::string_view set, const std::string& command, json args = json::object(),
               const std::string& webview = "main") {
        Reply reply;
        PageCall page_call;
        page_call.command = command;
        page_call.arguments = CallArguments(std::move(args));
        page_call.window_label = webview;
        page_call.webview_label = webview;
        // The channel writes into the local `reply` by reference, so a command has to answer
        // before this function returns; the check on `answered()` below makes a late or missing
        // answer fail.
        page_call.reply = ReplyChannel([&reply](bool ok, const json& value) {
            reply.ok = ok;
            reply.value = value;
        });
        // Anything other than "menu" goes to the tray table. Being served means only that the
        // table knows the command; a refused call is served and answered too.
        const bool served = run_command(set == "menu" ? menu_table_ : tray_table_, page_call);
        EXPECT_TRUE(served) << command;
        EXPECT_TRUE(page_call.reply.answered()) << command;
        return reply;
    }

    // Makes a menu resource and returns its rid.
    ResourceId make(json options, const std::string& webview = "main") {
        const Reply reply = call("menu", "new", std::move(options), webview);
        EXPECT_TRUE(reply.ok) << reply.value;
        // After a failed call there is no rid to read, so 0 is returned. No resource has that id,
        // so later calls with it are refused rather than acting on another item.
        return reply.ok ? reply.value["rid"].get<ResourceId>() : 0;
    }

    ResourceId image(std::uint32_t side) {
        // The image goes straight into the table, owned by `main`, without passing through a
        // command. That makes sizes over the icon limit possible, such as 300, and every byte is 7
        // because most tests look only at the size.
        auto id = resources_.add("main", std::make_unique<ImageResource>(DecodedImage{
                                             side, side, std::vector<std::uint8_t>(side * side * 4, 7)}));
        return id.value();
    }

    // The events the pages heard, as "<webview> <event> <payload>".
    std::vector<std::string> heard() {
        std::vector<std::string> out;
        // nlohmann's json keeps object keys sorted, so a dumped payload reads `checked`, `id`,
        // `rid` whatever order the service set them in. The expected strings in the tests depend
        // on that.
        for (auto& [webview, message] : delivered_)
            out.push_back(webview + " " + message["event"].get<std::string>() + " " +
                          message["payload"].dump());
        // Emptied on reading, so each call gives only what was heard since the one before, and an
        // empty result means silence since then.
        delivered_.clear();
        return out;
    }

    FakeWindow main_;
    FakeWindow other_;
    FakeDesktop desktop_;
    // Maps window labels to the fakes. Both services reach windows through this map, and a label
    // missing from it, such as `nope`, is a window that is not found.
    std::map<std::string, FakeWindow*, std::less<>> open_{{"main", &main_}, {"other", &other_}};
    // Declared before `events_` because the hub's callback writes into it.
    std::vector<std::pair<std::string, json>> delivered_;
    EventHub events_{[this](std::string_view webview, std::string message) {
        delivered_.emplace_back(std::string(webview), json::parse(message));
    }};
    ResourceTable resources_;
    // Kept as a shared pointer so that a test can check that a tray shows this very object and not
    // merely an equal image.
    std::shared_ptr<const DecodedImage> product_icon_ =
        std::make_shared<const DecodedImage>(DecodedImage{1, 1, {1, 2, 3, 4}});
    MenuService menus_{resources_,
                       fakes::window_access(open_, desktop_),
                       events_,
                       desktop_,
                       {"Velk", "1.2.3", product_icon_}};
    // Built on the menu service: a tray's menu is a menu resource, its choices are reported like
    // those of a bar, and the limit on shown entries covers both.
    TrayService trays_{menus_, events_, desktop_};
    CommandTable menu_table_ = menu_commands(menus_);
    CommandTable tray_table_ = tray_commands(trays_);
};

TEST_F(Menus, AWindowMenuIsShownAsBuiltAndShownAgainWhenItChanges) {
    const ResourceId open =
        make({{"kind", "item"}, {"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}});
    const ResourceId wrap = make({{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
    const ResourceId gone = make({{"kind", "item"}, {"text", "Gone"}, {"enabled", false}});
    const ResourceId line = make({{"kind", "predefined"}, {"item", "separator"}});
    const ResourceId copy = make({{"kind", "predefined"}, {"item", "copy"}});
    // The order here is the order shown, not the order in which the items were made: `line` was
    // made after `gone` but stands before it.
    const ResourceId file =
        make({{"kind", "submenu"}, {"text", "File"}, {"items", {open, wrap, line, gone, copy}}});
    const ResourceId bar = make({{"kind", "menu"}, {"id", "bar"}, {"items", {file}}});
    ASSERT_TRUE(call("menu", "set_as_window_menu", {{"rid", bar}}).ok);

    ASSERT_FALSE(main_.menu_bars.empty());
    ASSERT_TRUE(main_.menu_bars.back());
    // This reference stays with the bar recorded now. A change records another bar, so the checks
    // after the changes call `back()` again.
    const MenuView& shown = *main_.menu_bars.back();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MenuEntry::Kind::kSubmenu);
    EXPECT_EQ(shown[0].text, "File");
    // Command 0 means there is nothing to choose: a submenu only opens, and a separator below has
    // 0 too.
    EXPECT_EQ(shown[0].command, 0u);
    const std::vector<MenuEntry>& entries = shown[0].children;
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].kind, MenuEntry::Kind::kItem);
    EXPECT_EQ(entries[0].text, "Open");
    // An entry's command is the resource id of its item, which is what `activate` is given when
    // the user chooses it.
    EXPECT_EQ(entries[0].command, open);
    EXPECT_EQ(accelerator_label(entries[0].accelerator.value()), "Ctrl+O");
    EXPECT_EQ(entries[1].kind, MenuEntry::Kind::kCheck);
    EXPECT_TRUE(entries[1].checked);
    EXPECT_EQ(entries[2].kind, MenuEntry::Kind::kSeparator);
    EXPECT_EQ(entries[2].command, 0u);
    EXPECT_FALSE(entries[3].enabled);
    // The page gave neither a text nor an accelerator for this one; both come with the predefined
    // item.
    EXPECT_EQ(entries[4].text, "Copy");
    EXPECT_EQ(accelerator_label(entries[4].accelerator.value()), "Ctrl+C");
    EXPECT_TRUE(other_.menu_bars.empty()) << "a window menu is that window's alone";

    // A change to a menu no bar shows leaves the bars alone.
    const std::size_t shown_before = main_.menu_bars.size();
    const ResourceId elsewhere = make({{"kind", "item"}});
    ASSERT_TRUE(call("menu", "set_text", {{"rid", elsewhere}, {"text", "x"}}).ok);
    // The number of recorded bars is the measure, because showing the same bar again would leave
    // its contents equal and go unnoticed.
    EXPECT_EQ(main_.menu_bars.size(), shown_before);

    ASSERT_TRUE(call("menu", "set_text", {{"rid", open}, {"text", "Open…"}}).ok);
    ASSERT_TRUE(call("menu", "remove", {{"rid", file}, {"item", gone}}).ok);
    // Both changes were made to parts of the bar and not to the bar itself: the text of an item
    // two levels down, and the entries of the submenu, which go from five to four.
    EXPECT_EQ(main_.menu_bars.back()->at(0).children[0].text, "Open…");
    EXPECT_EQ(main_.menu_bars.back()->at(0).children.size(), 4u);

    // A closed item drops out of every menu that held it; a closed bar leaves the window.
    ASSERT_TRUE(resources_.close("main", wrap));
    // The item was closed in the resource table and not through a menu command, so the test asks
    // for the refresh itself. Three entries are left: `open`, the separator and `copy`.
    menus_.refresh_soon();
    EXPECT_EQ(main_.menu_bars.back()->at(0).children.size(), 3u);
    ASSERT_TRUE(resources_.close("main", bar));
    menus_.refresh_soon();
    // The last record is an empty one: the window was told to take its bar away, which differs
    // from not being told anything.
    EXPECT_FALSE(main_.menu_bars.back());
}

TEST_F(Menus, AChoiceReachesThePageThatBuiltTheMenuAndACheckItemTurnsOverFirst) {
    const ResourceId save = make({{"kind", "item"}, {"id", "save"}, {"text", "Save"}});
    const ResourceId wrap = make({{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap"}});
    const ResourceId off = make({{"kind", "item"}, {"id", "off"}, {"enabled", false}});
    const ResourceId bar = make({{"kind", "menu"}, {"items", {save, wrap, off}}});
    ASSERT_TRUE(call("menu", "set_as_app_menu", {{"rid", bar}}).ok);
    ASSERT_TRUE(other_.menu_bars.back()) << "the app menu shows on every window";

    // The choice is made in the window `other`, but the event below goes to `main`, the page that
    // built the menu. With an app menu the two need not be the same.
    menus_.activate("other", save);
    menus_.activate("main", wrap);
    menus_.activate("main", wrap);
    menus_.activate("main", off);
    menus_.activate("main", 9999);
    // Five choices give three events. The check item reports the state after turning, first true
    // and then false, while the disabled item and the id that names nothing stay silent.
    EXPECT_EQ(heard(),
              (std::vector<std::string>{
                  R"(main menu:activated {"id":"save","rid":)" + std::to_string(save) + "}",
                  R"(main menu:activated {"checked":true,"id":"wrap","rid":)" + std::to_string(wrap) + "}",
                  R"(main menu:activated {"checked":false,"id":"wrap","rid":)" + std::to_string(wrap) + "}",
              }));
    // The third turn leaves the item checked, and the mark must agree in the bar on screen and in
    // what the page is told when it asks.
    menus_.activate("main", wrap);
    EXPECT_TRUE(main_.menu_bars.back()->at(1).checked);
    EXPECT_TRUE(call("menu", "is_checked", {{"rid", wrap}}).value.get<bool>());
}

TEST_F(Menus, PredefinedItemsDoTheirWorkWithoutThePage) {
    // Keeps each item's id under its name, so that the choices below can be made in an order of
    // their own. None of the items is put into a menu: `activate` works from the id alone.
    std::map<std::string, ResourceId> items;
    for (const char* name : {"copy", "cut", "paste", "select_all", "undo", "redo", "minimize", "maximize",
                             "close_window", "about", "quit"})
        items[name] = make({{"kind", "predefined"}, {"item", name}});
    for (const char* name : {"copy", "cut", "paste", "select_all", "undo", "redo"})
        menus_.activate("main", items[name]);
    // Edits are recorded in the order of the choices, so a command mapped to the wrong edit shows
    // as a swap in the list.
    EXPECT_EQ(main_.edits,
              (std::vector<EditCommand>{EditCommand::kCopy, EditCommand::kCut, EditCommand::kPaste,
                                        EditCommand::kSelectAll, EditCommand::kUndo, EditCommand::kRedo}));
    // A window whose web view is gone (the engine failed, a new one is on its way) has no page to edit.
    main_.destroy_webview();
    menus_.activate("main", items["paste"]);
    // Still the six edits of before: the paste without a web view is dropped and does not fail.
    EXPECT_EQ(main_.edits.size(), 6u);
    menus_.activate("main", items["minimize"]);
    menus_.activate("main", items["maximize"]);
    menus_.activate("main", items["about"]);
    EXPECT_EQ(main_.minimized, 1);
    EXPECT_EQ(main_.maximize_orders, std::vector<bool>{true});
    // The text is put together from the program name and version that the fixture gave the
    // service.
    EXPECT_EQ(main_.abouts, std::vector<std::string>{"Velk|Velk 1.2.3"});
    EXPECT_EQ(call("menu", "text", {{"rid", items["about"]}}).value, "About Velk");
    menus_.activate("main", items["close_window"]);
    // Only the window in which the item was chosen is asked to close.
    EXPECT_EQ(main_.closes, 1);
    EXPECT_EQ(other_.closes, 0);
    menus_.activate("main", items["quit"]);
    // The fake window stays in the map after `close_window`, so quitting asks it a second time:
    // its count goes from 1 to 2 while the other window's goes from 0 to 1.
    EXPECT_EQ(main_.closes, 2);
    EXPECT_EQ(other_.closes, 1) << "quit closes every window";
    EXPECT_TRUE(heard().empty());
}

TEST_F(Menus, BadCallsAreRefusedWithATextThatNamesTheArgument) {
    // Items of every sort that the refusals need. `inner` holds `sub`, so adding it to `sub` would
    // close a ring; `theirs` belongs to the other page; `huge` is over the icon limit; `closed`
    // had an id that no longer names anything. Eight of these resources are still there when the
    // cases start.
    const ResourceId item = make({{"kind", "item"}, {"text", "A"}});
    const ResourceId sub = make({{"kind", "submenu"}, {"text", "S"}});
    const ResourceId inner = make({{"kind", "submenu"}, {"text", "T"}, {"items", {sub}}});
    const ResourceId menu = make({{"kind", "menu"}, {"items", {item}}});
    const ResourceId other_menu = make({{"kind", "menu"}});
    const ResourceId theirs = make({{"kind", "item"}}, "other");
    const ResourceId picture = image(2);
    const ResourceId huge = image(300);
    const ResourceId closed = image(2);
    ASSERT_TRUE(resources_.close("main", closed));
    const auto r = [](ResourceId id) { return std::to_string(id); };
    // `error` is the whole text the page gets, compared in full, so a change of wording in the
    // service has to be made here as well.
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    // The rows share the menus made above, so a refused call that changed one would break later
    // rows: several texts say that the menu has 1 entries. With one entry, `insert` takes
    // positions 0 and 1 and refuses 2, while `remove_at` takes only 0. Numbers in a list count
    // from 0, so "item 1" is the second.
    const Case cases[] = {
        {"new",
         {{"kind", "button"}},
         "invalid args `kind` for command `new`: unknown kind \"button\"; expected menu, submenu, item, "
         "check, "
         "icon or predefined"},
        {"new", json::object(), "invalid args `kind` for command `new`: missing required key"},
        {"new",
         {{"kind", "predefined"}, {"item", "print"}},
         "invalid args `item` for command `new`: unknown predefined item \"print\"; expected one of "
         "separator, copy, "
         "cut, paste, select_all, undo, redo, minimize, maximize, close_window, quit, about"},
        {"new",
         {{"kind", "item"}, {"accelerator", ""}},
         "invalid args `accelerator` for command `new`: an accelerator cannot be empty"},
        {"new",
         {{"kind", "item"}, {"accelerator", "Ctrl+Shift+"}},
         "invalid args `accelerator` for command `new`: invalid accelerator \"Ctrl+Shift+\": empty part; "
         "write the "
         "plus key as \"Plus\""},
        {"new",
         {{"kind", "item"}, {"text", 5}},
         "invalid args `text` for command `new`: expected a text, got integer `5`"},
        {"new",
         {{"kind", "icon"}, {"icon", closed}},
         "invalid args `icon` for command `new`: there is no resource with id " + r(closed)},
        {"new",
         {{"kind", "icon"}, {"icon", huge}},
         "invalid args `icon` for command `new`: icons are at most 256 × 256 pixels; image " + r(huge) +
             " is 300 × 300"},
        {"new",
         {{"kind", "menu"}, {"items", {item, 424242}}},
         "invalid args `items` for command `new`: there is no resource with id 424242"},
        {"append",
         {{"rid", 424242}, {"items", json::array()}},
         "invalid args `rid` for command `append`: there is no resource with id 424242"},
        {"append",
         {{"rid", picture}, {"items", json::array()}},
         "invalid args `rid` for command `append`: resource " + r(picture) +
             " is an image, not a menu or menu item"},
        {"append",
         {{"rid", theirs}, {"items", json::array()}},
         "invalid args `rid` for command `append`: resource " + r(theirs) + " belongs to another web view"},
        {"append",
         {{"rid", item}, {"items", json::array()}},
         "invalid args `rid` for command `append`: resource " + r(item) +
             " is a menu item, not a menu or submenu"},
        {"append",
         {{"rid", menu}, {"items", {theirs}}},
         "invalid args `items` for command `append`: resource " + r(theirs) + " belongs to another web view"},
        {"append",
         {{"rid", menu}, {"items", {other_menu}}},
         "invalid args `items` for command `append`: resource " + r(other_menu) +
             " is a menu; only submenus and items go inside menus"},
        {"append",
         {{"rid", sub}, {"items", {sub}}},
         "invalid args `items` for command `append`: adding submenu " + r(sub) + " to submenu " + r(sub) +
             " would put a menu inside itself"},
        {"append",
         {{"rid", sub}, {"items", {inner}}},
         "invalid args `items` for command `append`: adding submenu " + r(inner) + " to submenu " + r(sub) +
             " would put a menu inside itself"},
        {"append",
         {{"rid", menu}, {"items", {item, "x"}}},
         "invalid args `items` for command `append`: item 1 is string `x`, expected a resource id"},
        {"append",
         {{"rid", menu}, {"items", 5}},
         "invalid args `items` for command `append`: expected a list of resource ids, got integer `5`"},
        {"insert",
         {{"rid", menu}, {"items", {sub}}, {"position", 2}},
         "invalid args `position` for command `insert`: position 2 is out of range: menu " + r(menu) +
             " has 1 entries"},
        {"insert",
         {{"rid", menu}, {"items", {sub}}, {"position", -1}},
         "invalid args `position` for command `insert`: position -1 is out of range: menu " + r(menu) +
             " has 1 entries"},
        {"remove",
         {{"rid", menu}, {"item", sub}},
         "invalid args `item` for command `remove`: menu " + r(menu) + " has no entry " + r(sub)},
        {"remove_at",
         {{"rid", menu}, {"position", 1}},
         "invalid args `position` for command `remove_at`: position 1 is out of range: menu " + r(menu) +
             " has 1 entries"},
        {"is_checked",
         {{"rid", item}},
         "invalid args `rid` for command `is_checked`: resource " + r(item) +
             " is a menu item, not a check menu item"},
        {"set_text",
         {{"rid", menu}, {"text", "x"}},
         "invalid args `rid` for command `set_text`: resource " + r(menu) + " is a menu, which has no text"},
        {"set_icon",
         {{"rid", item}, {"icon", picture}},
         "invalid args `rid` for command `set_icon`: resource " + r(item) +
             " is a menu item, not an icon menu item"},
        {"set_accelerator",
         {{"rid", item}, {"accelerator", "Ctrl+Nope"}},
         "invalid args `accelerator` for command `set_accelerator`: invalid accelerator \"Ctrl+Nope\": "
         "unknown key "
         "\"Nope\""},
        {"set_as_window_menu",
         {{"rid", sub}},
         "invalid args `rid` for command `set_as_window_menu`: resource " + r(sub) +
             " is a submenu; a menu bar is a menu"},
        {"set_as_window_menu", {{"rid", menu}, {"window", "nope"}}, "window with label `nope` not found"},
        {"popup",
         {{"rid", menu}, {"at", {{"x", "1"}}}},
         "invalid args `at` for command `popup`: expected {\"x\": number, \"y\": number}, got map"},
        {"popup",
         {{"rid", menu}, {"at", {{"x", 1}}}},
         "invalid args `at` for command `popup`: expected {\"x\": number, \"y\": number}, got map"},
        {"popup",
         {{"rid", menu}, {"at", {{"y", 1}}}},
         "invalid args `at` for command `popup`: expected {\"x\": number, \"y\": number}, got map"},
        {"popup",
         {{"rid", menu}, {"at", json::object()}},
         "invalid args `at` for command `popup`: expected {\"x\": number, \"y\": number}, got map"},
        {"popup",
         {{"rid", menu}, {"at", {1, 2}}},
         "invalid args `at` for command `popup`: expected {\"x\": number, \"y\": number}, got sequence"},
        {"popup",
         {{"rid", menu}, {"at", {{"x", 1e300}, {"y", 0}}}},
         "invalid args `at` for command `popup`: the position is outside any screen"},
        {"popup", {{"rid", menu}, {"window", "nope"}}, "window with label `nope` not found"},
        {"items", {{"rid", 0}}, "invalid args `rid` for command `items`: there is no resource with id 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        // Each call comes from `main`, which is what makes `theirs` belong to another web view.
        const Reply reply = call("menu", c.command, c.args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, c.error);
    }
    // Nothing of the refused calls stayed behind: the menu still holds its one item, and the
    // menu `new` refused was not kept.
    EXPECT_EQ(call("menu", "items", {{"rid", menu}}).value.size(), 1u);
    // The count is that of the setup: six menus and items and two images. A refused `new` that had
    // already stored its menu would raise it.
    EXPECT_EQ(resources_.size(), 8u);
    // Removing works once; the second time is refused.
    EXPECT_TRUE(call("menu", "remove", {{"rid", menu}, {"item", item}}).ok);
    // The item itself still exists after the first removal; it is refused only because the menu no
    // longer holds it.
    EXPECT_FALSE(call("menu", "remove", {{"rid", menu}, {"item", item}}).ok);
}

TEST_F(Menus, EntriesGoWhereTheyAreAskedAndAreFoundById) {
    const auto item = [&](const char* id) { return make({{"kind", "item"}, {"id", id}}); };
    const ResourceId a = item("a"), b = item("b"), c = item("c"), deep = item("deep");
    const ResourceId sub = make({{"kind", "submenu"}, {"id", "sub"}, {"items", {deep}}});
    // The list grows from b to a b with `prepend`, to a b sub with `append`, and to a b c sub with
    // `insert` at 2, which puts the new entry before the one that stood there.
    const ResourceId menu = make({{"kind", "menu"}, {"items", {b}}});
    ASSERT_TRUE(call("menu", "prepend", {{"rid", menu}, {"items", {a}}}).ok);
    ASSERT_TRUE(call("menu", "append", {{"rid", menu}, {"items", {sub}}}).ok);
    ASSERT_TRUE(call("menu", "insert", {{"rid", menu}, {"items", {c}}, {"position", 2}}).ok);
    std::vector<std::string> ids;
    for (const json& entry : call("menu", "items", {{"rid", menu}}).value) ids.push_back(entry["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "sub"}));
    // `deep` is not an entry of this menu but of the submenu in it, so the search has to go down
    // into submenus.
    EXPECT_EQ(call("menu", "get", {{"rid", menu}, {"id", "deep"}}).value,
              (json{{"rid", deep}, {"id", "deep"}, {"kind", "item"}}));
    // An id that is not found is an answer of null and not an error, so a page can use `get` to
    // ask whether an entry is there.
    EXPECT_EQ(call("menu", "get", {{"rid", menu}, {"id", "none"}}).value, nullptr);
    // The answer describes the entry taken out, so the page can go on using it; removing does not
    // close the item.
    EXPECT_EQ(call("menu", "remove_at", {{"rid", menu}, {"position", 0}}).value,
              (json{{"rid", a}, {"id", "a"}, {"kind", "item"}}));
    // Generated ids differ from each other.
    EXPECT_NE(call("menu", "new", {{"kind", "item"}}).value["id"],
              call("menu", "new", {{"kind", "item"}}).value["id"]);
}

TEST_F(Menus, APagesMenuBarsAndTrayMenusShowABoundedNumberOfEntries) {
    constexpr std::size_t kMost = kMostShownMenuEntries;
    // Makes `count` items and returns their ids as the list that the commands take. The texts
    // number them from 0, so the last one shows whether a list was cut short.
    const auto items = [&](std::size_t count) {
        json list = json::array();
        for (std::size_t i = 0; i < count; ++i)
            list.push_back(make({{"kind", "item"}, {"text", "Item " + std::to_string(i)}}));
        return list;
    };
    const std::string limit_text = "a page's menu bars and tray menus show at most " + std::to_string(kMost) +
                                   " entries together, submenus' entries included wherever they show; "
                                   "this would show more";
    // A bar at the limit: a submenu and its entries.
    const ResourceId sub = make({{"kind", "submenu"}, {"text", "Many"}, {"items", items(kMost - 1)}});
    // The submenu counts as one entry and its items as kMost - 1, so the bar stands exactly at the
    // limit and is accepted. One entry more anywhere below it is one too many.
    const ResourceId menu = make({{"kind", "menu"}, {"items", {sub}}});
    ASSERT_TRUE(call("menu", "set_as_window_menu", {{"rid", menu}}).ok);
    ASSERT_EQ(main_.menu_bars.back()->at(0).children.size(), kMost - 1);
    // Numbering starts at 0, so the last of kMost - 1 items is number kMost - 2; finding it at the
    // end shows that nothing was left out.
    EXPECT_EQ(main_.menu_bars.back()->at(0).children.back().text, "Item " + std::to_string(kMost - 2));
    const std::size_t bars_shown = main_.menu_bars.size();

    // One more entry, anywhere below the bar, is refused and leaves the menus as they were.
    const ResourceId extra = make({{"kind", "item"}});
    // The submenu is what grows here, not the bar, so the check has to look at every bar that
    // shows the changed menu.
    EXPECT_EQ(call("menu", "append", {{"rid", sub}, {"items", {extra}}}).value,
              "invalid args `items` for command `append`: " + limit_text);
    EXPECT_EQ(call("menu", "insert", {{"rid", menu}, {"items", {extra}}, {"position", 0}}).value,
              "invalid args `items` for command `insert`: " + limit_text);
    EXPECT_EQ(call("menu", "items", {{"rid", sub}}).value.size(), kMost - 1);
    EXPECT_EQ(call("menu", "items", {{"rid", menu}}).value.size(), 1u);
    // A refusal shows nothing again: the number of recorded bars is what it was before both
    // attempts.
    EXPECT_EQ(main_.menu_bars.size(), bars_shown);

    // A submenu that sits twice counts twice: the second copy of a small one is too many.
    const ResourceId small = make({{"kind", "submenu"}, {"items", items(3)}});
    // As an entry, `small` takes 1 + 3 = 4 places, so this menu takes 8, although only four
    // resources stand behind them.
    const ResourceId twice = make({{"kind", "menu"}, {"items", {small, small}}});
    const ResourceId shared = make({{"kind", "submenu"}, {"items", {small}}});
    // The submenu added is one entry with `small` inside it, so it would bring 1 + 4 = 5 more to a
    // bar that is full.
    EXPECT_EQ(call("menu", "append", {{"rid", sub}, {"items", {shared}}}).value,
              "invalid args `items` for command `append`: " + limit_text);

    // Tray menus count with the bars; a menu nothing shows may grow.
    EXPECT_EQ(call("tray", "new", {{"id", "t"}, {"menu", small}}).value,
              "invalid args `menu` for command `new`: " + limit_text);
    // A tray icon without a menu adds no entries, so it can be made while the bar is at the limit.
    const Reply tray = call("tray", "new", {{"id", "t"}});
    ASSERT_TRUE(tray.ok) << tray.value;
    EXPECT_EQ(call("tray", "set_menu", {{"rid", tray.value["rid"]}, {"menu", twice}}).value,
              "invalid args `menu` for command `set_menu`: " + limit_text);
    // The refused menu must not reach the icon, not even for a moment until the refusal.
    EXPECT_FALSE(desktop_.trays.back()->view.menu);
    EXPECT_TRUE(call("menu", "append", {{"rid", twice}, {"items", items(kMost)}}).ok);

    // A bar that would show too much is refused, and the bar shown stays.
    EXPECT_EQ(call("menu", "set_as_app_menu", {{"rid", twice}}).value,
              "invalid args `rid` for command `set_as_app_menu`: " + limit_text);
    // Takes the full submenu out of the bar, which leaves the page showing no entries at all.
    ASSERT_TRUE(call("menu", "remove", {{"rid", menu}, {"item", sub}}).ok);
    // Refused by its own size now: with what was appended it holds its 8 entries and kMost more.
    EXPECT_EQ(call("menu", "set_as_window_menu", {{"rid", twice}}).value,
              "invalid args `rid` for command `set_as_window_menu`: " + limit_text);
    // A bar has to be a menu, so a submenu is refused even though it would fit. A refusal's value
    // is its text, hence the check for a string. A tray does take a submenu's entries as its menu,
    // as the next call shows.
    EXPECT_TRUE(call("menu", "set_as_window_menu", {{"rid", sub}}).value.is_string()) << "a submenu";
    // Room again once the bar gave up its entries: the tray may show the small submenu.
    EXPECT_TRUE(call("tray", "set_menu", {{"rid", tray.value["rid"]}, {"menu", small}}).ok);

    // Another page has its own count.
    const ResourceId theirs = make({{"kind", "menu"}}, "other");
    // The other page's bar is counted apart, so what `main` shows takes no room from it.
    EXPECT_TRUE(call("menu", "set_as_window_menu", {{"rid", theirs}}, "other").ok);

    // A context menu is counted on its own.
    const ResourceId context = make({{"kind", "menu"}, {"items", items(kMost)}});
    // Exactly kMost entries are accepted although the tray shows three more, so bars and trays do
    // not count here.
    EXPECT_TRUE(call("menu", "popup", {{"rid", context}, {"at", {{"x", 1}, {"y", 1}}}}).ok);
    // Needed before the next popup: while one is open, a second is refused for that reason and the
    // limit would not be reached.
    main_.close_popup();
    // Accepted because no bar or tray shows this menu; the limit for a context menu is checked
    // when it opens, and it now has one entry too many.
    ASSERT_TRUE(call("menu", "append", {{"rid", context}, {"items", {extra}}}).ok);
    EXPECT_EQ(call("menu", "popup", {{"rid", context}, {"at", {{"x", 1}, {"y", 1}}}}).value,
              "invalid args `rid` for command `popup`: a context menu shows at most " +
                  std::to_string(kMost) + " entries, submenus' entries included wherever they show; menu " +
                  std::to_string(context) + " would show more");
}

TEST_F(Menus, DeepSubmenusAreShownToALimit) {
    ResourceId inner = make({{"kind", "item"}, {"id", "leaf"}});
    // Wraps the item in 40 submenus, one inside the next. Making them is allowed; only what is
    // shown is cut.
    for (int level = 0; level < 40; ++level) inner = make({{"kind", "submenu"}, {"items", {inner}}});
    const ResourceId menu = make({{"kind", "menu"}, {"items", {inner}}});
    ASSERT_TRUE(call("menu", "popup", {{"rid", menu}, {"at", {{"x", 5}, {"y", 6}}}}).ok);
    ASSERT_EQ(main_.popups.size(), 1u);
    EXPECT_EQ(main_.popups[0].second, (PhysicalPosition{5, 6}));
    std::size_t depth = 0;
    // Each level has one entry, so following the first child walks straight down, and the loop
    // ends at the first entry without children. The uncut menu would give 41 levels: its own and
    // one for each of the 40 submenus.
    for (const MenuView* level = &main_.popups[0].first; !level->empty(); level = &level->front().children)
        ++depth;
    EXPECT_EQ(depth, kDeepestSubmenu);
    // Still found by id below the shown depth.
    EXPECT_EQ(call("menu", "get", {{"rid", menu}, {"id", "leaf"}}).value["id"], "leaf");
}

TEST_F(Menus, OneContextMenuOfAWindowIsOpenAtATime) {
    const ResourceId item = make({{"kind", "item"}, {"text", "One"}});
    const ResourceId menu = make({{"kind", "menu"}, {"items", {item}}});
    const json at = {{"x", 1}, {"y", 2}};
    ASSERT_TRUE(call("menu", "popup", {{"rid", menu}, {"at", at}}).ok);
    // If the fake had closed the popup by itself, the refusal below could not be expected.
    ASSERT_TRUE(main_.popup_open());
    const Reply second = call("menu", "popup", {{"rid", menu}, {"at", at}});
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.value, "a context menu of window `main` is open; another opens once it has closed");
    // The refused menu was not handed to the window, so it does not open later either.
    EXPECT_EQ(main_.popups.size(), 1u);
    // Another window's menu is its own; once the first closed, the next opens.
    EXPECT_TRUE(call("menu", "popup", {{"rid", menu}, {"at", at}, {"window", "other"}}).ok);
    main_.close_popup();
    // The refusal left nothing behind: the same menu opens once the window is free again.
    EXPECT_TRUE(call("menu", "popup", {{"rid", menu}, {"at", at}}).ok);
    EXPECT_EQ(main_.popups.size(), 2u);
}

TEST_F(Menus, APopupWithoutAPositionOpensAtThePointer) {
    // The pointer is given in screen coordinates, while a popup's position counts from the
    // window's content area, which starts at (100, 200).
    desktop_.cursor = PhysicalPosition{150, 260};
    const ResourceId item = make({{"kind", "item"}, {"text", "One"}});
    const ResourceId menu = make({{"kind", "menu"}, {"items", {item}}});
    ASSERT_TRUE(call("menu", "popup", {{"rid", menu}}).ok);
    ASSERT_EQ(main_.popups.size(), 1u);
    // (150, 260) less (100, 200) is (50, 60). Measuring from the outer frame at (92, 170) would
    // give (58, 90).
    EXPECT_EQ(main_.popups[0].second, (PhysicalPosition{50, 60}));
    ASSERT_EQ(main_.popups[0].first.size(), 1u);
    EXPECT_EQ(main_.popups[0].first[0].text, "One");
}

TEST_F(Menus, ATrayIconShowsWhatThePageSetAndReportsClicksAndChoices) {
    const ResourceId show = make({{"kind", "item"}, {"id", "show"}, {"text", "Show"}});
    const ResourceId menu = make({{"kind", "menu"}, {"items", {show}}});
    const ResourceId picture = image(16);
    const Reply made =
        call("tray", "new", {{"id", "main-tray"}, {"icon", picture}, {"menu", menu}, {"tooltip", "Velk"}});
    ASSERT_TRUE(made.ok) << made.value;
    const ResourceId rid = made.value["rid"];
    ASSERT_EQ(desktop_.trays.size(), 1u);
    // The fake tray object stays the same while its `view` is replaced, so this reference serves
    // until the icon is removed further down; nothing may use it after that.
    FakeDesktop::FakeTray& tray = *desktop_.trays[0];
    EXPECT_EQ(tray.view.id, "main-tray");
    EXPECT_EQ(tray.view.tooltip, "Velk");
    EXPECT_EQ(tray.view.icon->width, 16u);
    ASSERT_TRUE(tray.view.menu);
    EXPECT_EQ(tray.view.menu->at(0).command, show);

    // Setting what it shows already changes nothing on screen.
    ASSERT_TRUE(call("tray", "set_tooltip", {{"rid", rid}, {"tooltip", "Velk"}}).ok);
    // The icon's first view is not counted as an update, and setting an equal tooltip adds none.
    EXPECT_EQ(tray.updates, 0);
    ASSERT_TRUE(call("tray", "set_title", {{"rid", rid}, {"title", "T"}}).ok);
    ASSERT_TRUE(call("tray", "set_visible", {{"rid", rid}, {"visible", false}}).ok);
    ASSERT_TRUE(call("tray", "set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", false}}).ok);
    ASSERT_TRUE(call("tray", "set_icon", {{"rid", rid}, {"icon", nullptr}}).ok);
    ASSERT_TRUE(call("tray", "set_icon_as_template", {{"rid", rid}, {"asTemplate", true}}).ok);
    EXPECT_EQ(tray.view.title, "T");
    EXPECT_FALSE(tray.view.visible);
    EXPECT_FALSE(tray.view.menu_on_left_click);
    // Compares the pointers: the icon set to null falls back to the program's own image object,
    // not to an empty picture.
    EXPECT_EQ(tray.view.icon, product_icon_) << "without an icon of its own it shows the program's";

    tray.events.on_tray_click({TrayClick::Button::kLeft, false, {7, 8}});
    // The second value tells a double click from a single one, which decides the event's name; the
    // button and the position are reported alike for both.
    tray.events.on_tray_click({TrayClick::Button::kRight, true, {7, 8}});
    tray.events.on_menu_command(show);
    // The end that both click payloads share. It works as a common tail because the keys are
    // sorted: `button` and `id` come before `position` and `rid`.
    const std::string at = R"("position":{"x":7,"y":8},"rid":)" + std::to_string(rid) + "}";
    EXPECT_EQ(heard(), (std::vector<std::string>{
                           R"(main tray:click {"button":"left","id":"main-tray",)" + at,
                           R"(main tray:double-click {"button":"right","id":"main-tray",)" + at,
                           R"(main menu:activated {"id":"show","rid":)" + std::to_string(show) + "}",
                       }));

    EXPECT_EQ(call("tray", "get_by_id", {{"id", "main-tray"}}).value, rid);
    // An icon of another page is answered as if it did not exist, with null and without an error.
    EXPECT_EQ(call("tray", "get_by_id", {{"id", "main-tray"}}, "other").value, nullptr);
    EXPECT_EQ(call("tray", "get_by_id", {{"id", "nope"}}).value, nullptr);
    const Reply twice = call("tray", "new", {{"id", "main-tray"}}, "other");
    // Ids are shared by all pages even though `get_by_id` shows a page only its own, so the other
    // page cannot use this one while the icon exists.
    EXPECT_EQ(twice.value,
              "invalid args `id` for command `new`: a tray icon with id `main-tray` is already there");
    EXPECT_EQ(call("tray", "remove_by_id", {{"id", "main-tray"}}, "other").value,
              "invalid args `id` for command `remove_by_id`: this page has no tray icon with id `main-tray`");
    ASSERT_TRUE(call("tray", "remove_by_id", {{"id", "main-tray"}}).ok);
    // Removing by id takes the icon off the desktop at once, so the next attempt finds nothing and
    // is refused.
    EXPECT_TRUE(desktop_.trays.empty());
    EXPECT_FALSE(call("tray", "remove_by_id", {{"id", "main-tray"}}).ok);
    // The id is free again.
    EXPECT_TRUE(call("tray", "new", {{"id", "main-tray"}}).ok);
}

TEST_F(Menus, EveryTrayCommandIsServedAndEachSetterReadsItsOwnKey) {
    const Reply made = call("tray", "new", json::object());
    ASSERT_TRUE(made.ok) << made.value;
    const ResourceId rid = made.value["rid"];
    // Each setter, the key it reads, a value for it, and a value of the wrong type.
    struct Setter {
        // `key` is spelled as the page writes it, and a refusal has to name that same key. `bad`
        // has the wrong JSON type, so it is refused before its value can matter.
        std::string command;
        std::string key;
        json good;
        json bad;
    };
    const ResourceId menu = make({{"kind", "menu"}});
    // A folder of the user's own that nobody else may write to, as a picture folder must be.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quillstone-tray-" + std::to_string(reinterpret_cast<std::uintptr_t>(&made)));
    std::filesystem::create_directory(folder);
    // The mode of a new folder depends on the process's umask, so it is set outright. A folder
    // that others may write to is refused, and the test would then fail for a reason of its own.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // The path goes to JSON as UTF-8. Copying the bytes out of `u8string()` gives that on every
    // platform, while `string()` on Windows would use the system's code page.
    const std::u8string folder_u8 = folder.u8string();
    const std::string folder_text(folder_u8.begin(), folder_u8.end());
    const Setter setters[] = {
        {"set_icon", "icon", image(4), "x"},
        {"set_menu", "menu", menu, "x"},
        {"set_tooltip", "tooltip", "T", 5},
        {"set_title", "title", "T", 5},
        {"set_visible", "visible", false, "x"},
        {"set_temp_dir_path", "path", folder_text, 5},
        {"set_icon_as_template", "asTemplate", true, "x"},
        {"set_show_menu_on_left_click", "onLeft", false, "x"},
    };
    // The wrong value follows the right one on the same icon, so the checks after the loop also
    // show that a refusal leaves what was set before.
    for (const Setter& setter : setters) {
        SCOPED_TRACE(setter.command);
        const Reply good = call("tray", setter.command, {{"rid", rid}, {setter.key, setter.good}});
        EXPECT_TRUE(good.ok) << good.value;
        const Reply bad = call("tray", setter.command, {{"rid", rid}, {setter.key, setter.bad}});
        EXPECT_FALSE(bad.ok);
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the text begins with the prefix. What follows differs with the type a setter
        // expects.
        EXPECT_EQ(bad.value.get<std::string>().rfind(
                      "invalid args `" + setter.key + "` for command `" + setter.command + "`: ", 0),
                  0u)
            << bad.value;
    }
    FakeDesktop::FakeTray& tray = *desktop_.trays.at(0);
    EXPECT_EQ(tray.view.icon->width, 4u);
    EXPECT_TRUE(tray.view.menu);
    EXPECT_EQ(tray.view.tooltip, "T");
    EXPECT_EQ(tray.view.title, "T");
    EXPECT_FALSE(tray.view.visible);
    // Paths are compared and not texts, because separators may be written in more than one way on
    // Windows.
    EXPECT_EQ(tray.view.temp_folder, path_from_utf8(folder_text));
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(tray.view.menu_on_left_click);
    // Every command the catalog lists for the set is one the set serves.
    for (const catalog_data::PluginTable& table : catalog_data::plugin_tables()) {
        // The catalog lists the commands a page may be allowed to call; one without a handler
        // would be offered and never answered.
        if (table.key != "core:tray") continue;
        for (const std::string_view command : table.commands) {
            SCOPED_TRACE(command);
            bool served = false;
            // Each command gets only a rid, so many are refused for a missing argument. That is
            // enough here: the loop asks whether a command is served and answered, not whether it
            // succeeds.
            const auto outcome =
                fakes::call_command([this](PageCall& c) { return run_command(tray_table_, c); },
                                    std::string(command), json{{"rid", rid}}, "main", &served);
            EXPECT_TRUE(served);
            EXPECT_TRUE(outcome.answered);
        }
    }
}

TEST_F(Menus, BadTrayCallsAreRefusedAndLeaveNothingBehind) {
    const ResourceId closed = image(2);
    ASSERT_TRUE(resources_.close("main", closed));
    // The one resource that has to be left at the end, used where a menu or a tray icon is
    // expected.
    const ResourceId item = make({{"kind", "item"}});
    // Each row has one bad option of `new`. The option is read before the icon appears, so a
    // refusal must leave neither an icon on the desktop nor a resource in the table.
    const std::pair<json, std::string> cases[] = {
        {{{"icon", closed}},
         "invalid args `icon` for command `new`: there is no resource with id " + std::to_string(closed)},
        {{{"menu", item}},
         "invalid args `menu` for command `new`: resource " + std::to_string(item) +
             " is a menu item, not a menu"},
        {{{"tooltip", false}},
         "invalid args `tooltip` for command `new`: expected a text, got boolean `false`"},
        {{{"tempDirPath", "relative/dir"}},
         "invalid args `tempDirPath` for command `new`: expected an absolute path, got `relative/dir`"},
        {{{"visible", "yes"}},
         "invalid args `visible` for command `new`: expected true or false, got string `yes`"},
    };
    for (const auto& [args, error] : cases) {
        EXPECT_EQ(call("tray", "new", args).value, error);
    }
    // No folder is made from a page's text, and none that others may write to is used (the POSIX
    // folders every such system has; Windows writes no picture files).
    if (native_path_rules() == PathRules::kPosix) {
        // Tried only under POSIX rules, because these paths and the system's error text hold
        // there. The three are refused for different reasons: the folder does not exist, it is the
        // root, or it is open to other users.
        const std::pair<json, std::string> folders[] = {
            {{{"tempDirPath", "/nonexistent-qs-folder/a/b"}},
             "invalid args `tempDirPath` for command `new`: `/nonexistent-qs-folder/a/b` is not an existing "
             "folder: No such file or directory"},
            {{{"tempDirPath", "/"}},
             "invalid args `tempDirPath` for command `new`: `/` is the root folder; name a folder of your "
             "own"},
            {{{"tempDirPath", "/tmp"}},
             "invalid args `tempDirPath` for command `new`: `/tmp` may be written by other users; name a "
             "folder only you can write to"},
        };
        for (const auto& [args, error] : folders) {
            EXPECT_EQ(call("tray", "new", args).value, error);
        }
    }
    EXPECT_EQ(call("tray", "set_icon", {{"rid", item}, {"icon", nullptr}}).value,
              "invalid args `rid` for command `set_icon`: resource " + std::to_string(item) +
                  " is a menu item, not a tray icon");
    // From here the options are fine and the desktop itself fails, which comes later in making an
    // icon and must clean up as well.
    desktop_.has_tray = false;
    EXPECT_EQ(call("tray", "new", json::object()).value,
              "failed to create the tray icon: this desktop has no tray");
    EXPECT_TRUE(desktop_.trays.empty());
    // Only `item` is left: the image was closed before the first case, and each refused icon gave
    // up its place in the table.
    EXPECT_EQ(resources_.size(), 1u);
}

TEST_F(Menus, APageHasABoundedNumberOfTrayIcons) {
    std::vector<ResourceId> icons;
    // The icons get no id from the page, so each one is given its own; equal ids would be refused
    // before the limit is reached.
    for (std::size_t i = 0; i < kMostTrayIconsPerPage; ++i) {
        const Reply made = call("tray", "new", json::object());
        ASSERT_TRUE(made.ok) << made.value;
        icons.push_back(made.value["rid"].get<ResourceId>());
    }
    const Reply refused = call("tray", "new", {{"id", "one-more"}});
    EXPECT_FALSE(refused.ok);
    // The number is spelled out in the expected text, so this line has to change together with
    // `kMostTrayIconsPerPage`.
    EXPECT_EQ(refused.value, "a page has at most 16 tray icons; remove one first");
    EXPECT_EQ(desktop_.trays.size(), kMostTrayIconsPerPage);
    // Another page counts its own; a closed icon makes room.
    EXPECT_TRUE(call("tray", "new", json::object(), "other").ok);
    // Closed through the resource table and not through `remove_by_id`; the page's count has to go
    // down either way.
    ASSERT_TRUE(resources_.close("main", icons.front()));
    // The id was asked for once already in the refused call, so that refusal did not reserve it.
    // With this icon the page is full again.
    EXPECT_TRUE(call("tray", "new", {{"id", "one-more"}}).ok);
    EXPECT_FALSE(call("tray", "new", json::object()).ok);
}

TEST_F(Menus, APageThatGoesTakesItsTrayIconsAndMenuBarsWithIt) {
    const ResourceId item = make({{"kind", "item"}, {"text", "One"}});
    const ResourceId bar = make({{"kind", "menu"}, {"items", {item}}});
    ASSERT_TRUE(call("menu", "set_as_window_menu", {{"rid", bar}}).ok);
    ASSERT_FALSE(main_.menu_bars.empty());
    ASSERT_TRUE(main_.menu_bars.back());
    ASSERT_TRUE(call("tray", "new", {{"id", "t"}}).ok);
    ASSERT_TRUE(call("tray", "new", {{"id", "u"}}, "other").ok);
    ASSERT_EQ(desktop_.trays.size(), 2u);
    // Drops everything that `main` owns in one go, as when its page goes away. Without commands
    // there is nobody to ask for the bars again, so the refresh follows by hand.
    resources_.forget_webview("main");
    menus_.refresh_soon();
    ASSERT_EQ(desktop_.trays.size(), 1u);
    // The icon of the other page is the one left, now at the front of the list.
    EXPECT_EQ(desktop_.trays[0]->view.id, "u");
    ASSERT_FALSE(main_.menu_bars.empty());
    // The window is told to take its bar off, so no entry stays on screen whose choice would reach
    // a page that is gone.
    EXPECT_FALSE(main_.menu_bars.back());
    EXPECT_TRUE(call("tray", "new", {{"id", "t"}}).ok) << "the id went with the page";
}

TEST_F(Menus, CreateDefaultBuildsTheDocumentedMenuWithItsSeparators) {
    // The arguments are JSON null, which the command takes as none given. The number 5 at the end
    // of the test is refused.
    const Reply made = call("menu", "create_default", nullptr);
    ASSERT_TRUE(made.ok) << made.value;
    const ResourceId bar = made.value["rid"];
    // The page gave no id, so the menu gets a generated one with this beginning.
    EXPECT_EQ(made.value["id"].get<std::string>().rfind("menu-", 0), 0u) << made.value;
    EXPECT_TRUE(main_.menu_bars.empty()) << "nothing shows the new menu until it is made a bar";
    ASSERT_TRUE(call("menu", "set_as_window_menu", {{"rid", bar}}).ok);

    using Kind = MenuEntry::Kind;
    // Redo and Quit take each system's usual keys (docs/commands.md).
#ifdef _WIN32
    const std::string redo = "Ctrl+Y";
    // Left empty: on Windows the Quit entry is expected to show no shortcut.
    const std::string quit;
#else
    const std::string redo = "Ctrl+Shift+Z";
    const std::string quit = "Ctrl+Q";
#endif
    // One expected entry as the user sees it, so the accelerator is compared as the label on
    // screen and not as keys.
    struct Shown {
        Kind kind;
        std::string text;
        std::string accelerator;  // as shown; empty: none
    };
    const std::vector<std::pair<std::string, std::vector<Shown>>> expected = {
        {"File",
         {{Kind::kItem, "Close Window", ""}, {Kind::kSeparator, "", ""}, {Kind::kItem, "Quit", quit}}},
        {"Edit",
         {{Kind::kItem, "Undo", "Ctrl+Z"},
          {Kind::kItem, "Redo", redo},
          {Kind::kSeparator, "", ""},
          {Kind::kItem, "Cut", "Ctrl+X"},
          {Kind::kItem, "Copy", "Ctrl+C"},
          {Kind::kItem, "Paste", "Ctrl+V"},
          {Kind::kSeparator, "", ""},
          {Kind::kItem, "Select All", "Ctrl+A"}}},
        {"Window", {{Kind::kItem, "Minimize", ""}, {Kind::kItem, "Maximize", ""}}},
        {"Help", {{Kind::kItem, "About Velk", ""}}},
    };
    ASSERT_FALSE(main_.menu_bars.empty());
    ASSERT_TRUE(main_.menu_bars.back());
    const MenuView& shown = *main_.menu_bars.back();
    // The sizes are checked before the loops index both lists side by side; the same is done for
    // each submenu below.
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [title, entries] = expected[i];
        SCOPED_TRACE(title);
        EXPECT_EQ(shown[i].kind, Kind::kSubmenu);
        EXPECT_EQ(shown[i].text, title);
        ASSERT_EQ(shown[i].children.size(), entries.size());
        for (std::size_t j = 0; j < entries.size(); ++j) {
            const MenuEntry& entry = shown[i].children[j];
            SCOPED_TRACE(entries[j].text);
            EXPECT_EQ(entry.kind, entries[j].kind);
            EXPECT_EQ(entry.text, entries[j].text);
            EXPECT_TRUE(entry.enabled);
            // Separators report nothing; every other entry names its item.
            EXPECT_EQ(entry.command == 0, entries[j].kind == Kind::kSeparator);
            // An entry without an accelerator becomes an empty string, which is how the table
            // above writes "none".
            EXPECT_EQ(entry.accelerator ? accelerator_label(*entry.accelerator) : "", entries[j].accelerator);
        }
    }
    // The page sees the same entries, separators as predefined items.
    const json edit = call("menu", "items", {{"rid", bar}}).value.at(1);
    const json edit_entries = call("menu", "items", {{"rid", edit["rid"]}}).value;
    ASSERT_EQ(edit_entries.size(), 8u);
    EXPECT_EQ(edit_entries[2]["kind"], "predefined");
    EXPECT_EQ(edit_entries[2]["item"], "separator");
    EXPECT_EQ(edit_entries[4]["item"], "copy");

    // The items do their work: Copy edits the page, and the page is not told.
    menus_.activate("main", shown[1].children[4].command);
    // Entry 4 under Edit is Copy: Undo, Redo, a separator and Cut stand before it.
    EXPECT_EQ(main_.edits, std::vector<EditCommand>{EditCommand::kCopy});
    EXPECT_TRUE(heard().empty());

    // Each call makes a menu of its own; an object's keys are ignored and other arguments refused.
    const Reply again = call("menu", "create_default", {{"ignored", 1}});
    ASSERT_TRUE(again.ok) << again.value;
    // A second call must not hand out the first menu again, or a page changing one would change
    // the other.
    EXPECT_NE(again.value["rid"], bar);
    EXPECT_NE(again.value["id"], made.value["id"]);
    const Reply refused = call("menu", "create_default", 5);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "command create_default expects an object of arguments");
}

TEST_F(Menus, SetEnabledTurnsAnEntryOffAndOnWhereverItShows) {
    const ResourceId save = make({{"kind", "item"}, {"id", "save"}, {"text", "Save"}});
    const ResourceId wrap = make({{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap"}});
    const ResourceId copy = make({{"kind", "predefined"}, {"item", "copy"}});
    const ResourceId sub = make({{"kind", "submenu"}, {"text", "More"}});
    const ResourceId bar = make({{"kind", "menu"}, {"items", {save, wrap, copy, sub}}});
    ASSERT_TRUE(call("menu", "set_as_window_menu", {{"rid", bar}}).ok);
    // Each entry with its place in the bar. The four kinds differ in what choosing them does, but
    // all have an enabled state.
    const std::pair<ResourceId, std::size_t> entries[] = {{save, 0}, {wrap, 1}, {copy, 2}, {sub, 3}};
    // The entries are turned off one after another and stay off, which the choices after the loop
    // need.
    for (const auto& [rid, at] : entries) {
        SCOPED_TRACE(rid);
        EXPECT_EQ(call("menu", "is_enabled", {{"rid", rid}}).value, true);
        ASSERT_TRUE(call("menu", "set_enabled", {{"rid", rid}, {"enabled", false}}).ok);
        EXPECT_EQ(call("menu", "is_enabled", {{"rid", rid}}).value, false);
        EXPECT_FALSE(main_.menu_bars.back()->at(at).enabled);
    }
    // A disabled entry does nothing when chosen.
    menus_.activate("main", save);
    menus_.activate("main", wrap);
    menus_.activate("main", copy);
    EXPECT_TRUE(heard().empty());
    // A disabled predefined item must not edit either, even though the page would not hear of it
    // in any case.
    EXPECT_TRUE(main_.edits.empty());
    EXPECT_EQ(call("menu", "is_checked", {{"rid", wrap}}).value, false) << "a disabled check item stays";

    ASSERT_TRUE(call("menu", "set_enabled", {{"rid", save}, {"enabled", true}}).ok);
    EXPECT_EQ(call("menu", "is_enabled", {{"rid", save}}).value, true);
    EXPECT_TRUE(main_.menu_bars.back()->at(0).enabled);
    // Turning one entry on again rebuilds the whole bar, so the neighbours are checked for having
    // kept their state.
    EXPECT_FALSE(main_.menu_bars.back()->at(1).enabled) << "the others stay off";
    menus_.activate("main", save);
    EXPECT_EQ(heard(), std::vector<std::string>{R"(main menu:activated {"id":"save","rid":)" +
                                                std::to_string(save) + "}"});

    // A text is not read as a truth value, so "no" is an error and not false.
    EXPECT_EQ(call("menu", "set_enabled", {{"rid", save}, {"enabled", "no"}}).value,
              "invalid args `enabled` for command `set_enabled`: expected true or false, got string `no`");
    EXPECT_EQ(call("menu", "set_enabled", {{"rid", save}}).value,
              "invalid args `enabled` for command `set_enabled`: missing required key");
    // A menu itself has no switch; only what stands inside a menu can be turned off, submenus
    // included.
    EXPECT_EQ(call("menu", "is_enabled", {{"rid", bar}}).value,
              "invalid args `rid` for command `is_enabled`: resource " + std::to_string(bar) +
                  " is a menu, which has no enabled state");
    EXPECT_EQ(call("menu", "is_enabled", {{"rid", save}}).value, true) << "refusals changed nothing";
}

TEST_F(Menus, SetCheckedTurnsTheMarkWithoutTellingThePage) {
    const ResourceId wrap = make({{"kind", "check"}, {"id", "wrap"}, {"text", "Wrap"}});
    const ResourceId plain = make({{"kind", "item"}, {"text", "Plain"}});
    const ResourceId bar = make({{"kind", "menu"}, {"items", {wrap, plain}}});
    ASSERT_TRUE(call("menu", "set_as_app_menu", {{"rid", bar}}).ok);
    EXPECT_FALSE(main_.menu_bars.back()->at(0).checked);

    // True comes twice in a row: setting the state an item already has must keep it, where a
    // toggle would turn it back.
    for (const bool checked : {true, true, false}) {
        SCOPED_TRACE(checked);
        const Reply set = call("menu", "set_checked", {{"rid", wrap}, {"checked", checked}});
        ASSERT_TRUE(set.ok) << set.value;
        EXPECT_EQ(set.value, nullptr);
        EXPECT_EQ(call("menu", "is_checked", {{"rid", wrap}}).value, checked);
        EXPECT_EQ(main_.menu_bars.back()->at(0).checked, checked);
        EXPECT_EQ(other_.menu_bars.back()->at(0).checked, checked) << "every window's bar shows it";
    }
    // The page made these changes itself and is not told of them; only a choice by the user sends
    // the event.
    EXPECT_TRUE(heard().empty());
    // The user's choice turns it over from where the page left it.
    ASSERT_TRUE(call("menu", "set_checked", {{"rid", wrap}, {"checked", true}}).ok);
    // The item stood at true, so the choice turns it to false. Starting from any other remembered
    // state would give true.
    menus_.activate("main", wrap);
    EXPECT_EQ(call("menu", "is_checked", {{"rid", wrap}}).value, false);
    EXPECT_FALSE(main_.menu_bars.back()->at(0).checked);

    EXPECT_EQ(call("menu", "set_checked", {{"rid", plain}, {"checked", true}}).value,
              "invalid args `rid` for command `set_checked`: resource " + std::to_string(plain) +
                  " is a menu item, not a check menu item");
    // The plain item has no mark to set, and the refused call must not have given it one.
    EXPECT_FALSE(main_.menu_bars.back()->at(1).checked);
    // The number 1 is refused too; only a JSON boolean is accepted.
    EXPECT_EQ(call("menu", "set_checked", {{"rid", wrap}, {"checked", 1}}).value,
              "invalid args `checked` for command `set_checked`: expected true or false, got integer `1`");
}

TEST_F(Menus, SetAcceleratorChangesTheShownShortcutAndRefusesABadOneWithoutChange) {
    const ResourceId open = make({{"kind", "item"}, {"id", "open"}, {"text", "Open"}});
    const ResourceId copy = make({{"kind", "predefined"}, {"item", "copy"}});
    const ResourceId sub = make({{"kind", "submenu"}, {"text", "S"}});
    const ResourceId bar = make({{"kind", "menu"}, {"items", {open, copy, sub}}});
    ASSERT_TRUE(call("menu", "set_as_window_menu", {{"rid", bar}}).ok);
    // Reads the newest bar on each call, so the same helper shows the label before and after a
    // change.
    const auto shown = [&](std::size_t at) -> std::string {
        const auto& accelerator = main_.menu_bars.back()->at(at).accelerator;
        return accelerator ? accelerator_label(*accelerator) : "none";
    };
    EXPECT_EQ(shown(0), "none");
    EXPECT_EQ(shown(1), "Ctrl+C");

    // What the page writes, and what the menu shows then.
    const std::pair<json, std::string> cases[] = {
        {"CmdOrCtrl+Shift+K", "Ctrl+Shift+K"},
        {"alt+f4", "Alt+F4"},
        {nullptr, "none"},
        {"Ctrl+O", "Ctrl+O"},
    };
    // The rows build on each other: null has to take off what "alt+f4" set, and the last row puts
    // on the Ctrl+O that the refusals below must leave alone.
    for (const auto& [written, label] : cases) {
        SCOPED_TRACE(written.dump());
        const Reply set = call("menu", "set_accelerator", {{"rid", open}, {"accelerator", written}});
        ASSERT_TRUE(set.ok) << set.value;
        EXPECT_EQ(shown(0), label);
    }
    // A predefined item takes the page's own in place of its usual one.
    ASSERT_TRUE(call("menu", "set_accelerator", {{"rid", copy}, {"accelerator", "Ctrl+Shift+C"}}).ok);
    // The item still copies; only its shortcut is replaced.
    EXPECT_EQ(shown(1), "Ctrl+Shift+C");

    // Taken after the last accepted change, so that any bar shown because of a refusal raises the
    // count.
    const std::size_t bars_before = main_.menu_bars.size();
    const std::pair<json, std::string> refused[] = {
        {{{"rid", open}, {"accelerator", "Ctrl+Foo"}},
         "invalid args `accelerator` for command `set_accelerator`: invalid accelerator \"Ctrl+Foo\": "
         "unknown "
         "key \"Foo\""},
        {{{"rid", open}, {"accelerator", ""}},
         "invalid args `accelerator` for command `set_accelerator`: an accelerator cannot be empty"},
        {{{"rid", open}, {"accelerator", 5}},
         "invalid args `accelerator` for command `set_accelerator`: expected a text, got integer `5`"},
        {{{"rid", sub}, {"accelerator", "Ctrl+S"}},
         "invalid args `rid` for command `set_accelerator`: resource " + std::to_string(sub) +
             " is a submenu, which has no accelerator"},
        {{{"rid", bar}, {"accelerator", "Ctrl+S"}},
         "invalid args `rid` for command `set_accelerator`: resource " + std::to_string(bar) +
             " is a menu, which has no accelerator"},
    };
    // The rows fail at different points, some on the accelerator's text and some on the kind of
    // resource, and none may reach the bar.
    for (const auto& [args, error] : refused) {
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(call("menu", "set_accelerator", args).value, error);
    }
    EXPECT_EQ(shown(0), "Ctrl+O") << "a refused accelerator leaves the one shown";
    EXPECT_EQ(main_.menu_bars.size(), bars_before);
}

TEST_F(Menus, SetIconPutsACopyOfTheImagesPixelsOnTheItem) {
    // Four pixels that differ from each other, so that a mix-up of rows or channels shows.
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Stored directly in the table so that the pixels are known byte by byte; the fixture's own
    // images have the same value everywhere.
    const ResourceId picture =
        resources_.add("main", std::make_unique<ImageResource>(DecodedImage{2, 2, pixels})).value();
    const ResourceId item = make({{"kind", "icon"}, {"id", "pic"}, {"text", "Picture"}});
    const ResourceId bar = make({{"kind", "menu"}, {"items", {item}}});
    ASSERT_TRUE(call("menu", "set_as_window_menu", {{"rid", bar}}).ok);
    // An icon item without a picture is allowed and shows none.
    EXPECT_FALSE(main_.menu_bars.back()->at(0).icon);

    const Reply set = call("menu", "set_icon", {{"rid", item}, {"icon", picture}});
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_EQ(set.value, nullptr);
    ASSERT_TRUE(main_.menu_bars.back()->at(0).icon);
    const DecodedImage& shown = *main_.menu_bars.back()->at(0).icon;
    EXPECT_EQ(shown.width, 2u);
    EXPECT_EQ(shown.height, 2u);
    // The whole pixel data is compared in order, so swapped rows or channels fail even though the
    // size is right.
    EXPECT_EQ(shown.rgba, pixels);

    // The item keeps its copy when the image is closed.
    ASSERT_TRUE(resources_.close("main", picture));
    // The refresh builds the bar again after the image is gone. An item that kept only the image's
    // id would lose its icon here.
    menus_.refresh_soon();
    ASSERT_TRUE(main_.menu_bars.back()->at(0).icon);
    EXPECT_EQ(main_.menu_bars.back()->at(0).icon->rgba, pixels);

    // A refused icon leaves the one shown; null takes it off.
    const ResourceId huge = image(300);
    EXPECT_EQ(call("menu", "set_icon", {{"rid", item}, {"icon", huge}}).value,
              "invalid args `icon` for command `set_icon`: icons are at most 256 × 256 pixels; image " +
                  std::to_string(huge) + " is 300 × 300");
    // The id was valid when the icon was set, but the image has been closed since. The item
    // showing its pixels does not bring the resource back.
    EXPECT_EQ(call("menu", "set_icon", {{"rid", item}, {"icon", picture}}).value,
              "invalid args `icon` for command `set_icon`: there is no resource with id " +
                  std::to_string(picture));
    ASSERT_TRUE(main_.menu_bars.back()->at(0).icon);
    EXPECT_EQ(main_.menu_bars.back()->at(0).icon->rgba, pixels);
    ASSERT_TRUE(call("menu", "set_icon", {{"rid", item}, {"icon", nullptr}}).ok);
    // Null is a value of its own here and takes the icon off, unlike the refused ids before it,
    // which left it on.
    EXPECT_FALSE(main_.menu_bars.back()->at(0).icon);
    // The largest icon there may be goes on.
    const ResourceId largest = image(256);
    // The limit of 256 is included: this size goes on, while the image of 300 above was refused.
    ASSERT_TRUE(call("menu", "set_icon", {{"rid", item}, {"icon", largest}}).ok);
    EXPECT_EQ(main_.menu_bars.back()->at(0).icon->width, 256u);
}

TEST_F(Menus, TheMacOsMenuCommandsAnswerAndChangeNothingHere) {
    const ResourceId item = make({{"kind", "item"}, {"text", "A"}});
    const ResourceId sub = make({{"kind", "submenu"}, {"text", "Window"}, {"items", {item}}});
    const ResourceId bar = make({{"kind", "menu"}, {"items", {sub}}});
    ASSERT_TRUE(call("menu", "set_as_window_menu", {{"rid", bar}}).ok);
    // A copy and not a reference, because it is compared at the end with whatever bar is the
    // newest then.
    const MenuView before = *main_.menu_bars.back();
    const std::size_t bars_before = main_.menu_bars.size();
    for (const std::string command : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
        SCOPED_TRACE(command);
        // A submenu and a whole menu are both accepted, and the answer is null as for a command
        // that did its work, so a page written for macOS runs on unchanged.
        for (const ResourceId rid : {sub, bar}) {
            const Reply reply = call("menu", command, {{"rid", rid}});
            EXPECT_TRUE(reply.ok) << reply.value;
            EXPECT_EQ(reply.value, nullptr);
        }
        // The rid is still checked although the command does nothing with it, so a wrong one is
        // reported here just as it would be where the command has an effect.
        EXPECT_EQ(call("menu", command, {{"rid", item}}).value, "invalid args `rid` for command `" + command +
                                                                    "`: resource " + std::to_string(item) +
                                                                    " is a menu item, not a menu or submenu");
        EXPECT_EQ(call("menu", command, {{"rid", 424242}}).value,
                  "invalid args `rid` for command `" + command + "`: there is no resource with id 424242");
    }
    // The same number of recorded bars shows that no refresh took place; equal contents alone
    // would not tell.
    EXPECT_EQ(main_.menu_bars.size(), bars_before);
    EXPECT_EQ(*main_.menu_bars.back(), before);
    EXPECT_TRUE(other_.menu_bars.empty());
    EXPECT_EQ(call("menu", "items", {{"rid", sub}}).value.size(), 1u);
}

TEST_F(Menus, ATrayMenuSetLaterShowsOnTheIconAndItsChoicesReachThePage) {
    const Reply made = call("tray", "new", {{"id", "t"}});
    ASSERT_TRUE(made.ok) << made.value;
    const ResourceId rid = made.value["rid"];
    // The same fake tray is watched through the whole test; its `view` is read anew in each check
    // because every change replaces it.
    FakeDesktop::FakeTray& tray = *desktop_.trays.at(0);
    EXPECT_FALSE(tray.view.menu);

    const ResourceId show = make({{"kind", "item"}, {"id", "show"}, {"text", "Show"}});
    const ResourceId mute = make({{"kind", "check"}, {"id", "mute"}, {"text", "Mute"}});
    const ResourceId menu = make({{"kind", "menu"}, {"items", {show, mute}}});
    const Reply set = call("tray", "set_menu", {{"rid", rid}, {"menu", menu}});
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_EQ(set.value, nullptr);
    ASSERT_TRUE(tray.view.menu);
    ASSERT_EQ(tray.view.menu->size(), 2u);
    EXPECT_EQ(tray.view.menu->at(0).text, "Show");
    EXPECT_EQ(tray.view.menu->at(0).command, show);
    EXPECT_EQ(tray.view.menu->at(1).kind, MenuEntry::Kind::kCheck);

    // Stands for a choice in the icon's menu. The command is taken from the shown entry, as a
    // desktop would do, and not from the rid the test knows.
    tray.events.on_menu_command(tray.view.menu->at(0).command);
    tray.events.on_menu_command(tray.view.menu->at(1).command);
    // The events are those of a menu bar: `menu:activated`, sent to the page that owns the items,
    // with the check item already turned to true.
    EXPECT_EQ(heard(),
              (std::vector<std::string>{
                  R"(main menu:activated {"id":"show","rid":)" + std::to_string(show) + "}",
                  R"(main menu:activated {"checked":true,"id":"mute","rid":)" + std::to_string(mute) + "}",
              }));
    EXPECT_TRUE(tray.view.menu->at(1).checked) << "the icon's menu shows the turned mark";

    // A change to the menu shows on the icon; null takes the menu off.
    ASSERT_TRUE(call("menu", "set_text", {{"rid", show}, {"text", "Show window"}}).ok);
    // The text was changed through the menu set, which names no tray; the icon has to follow
    // because it shows that menu.
    EXPECT_EQ(tray.view.menu->at(0).text, "Show window");
    ASSERT_TRUE(call("tray", "set_menu", {{"rid", rid}, {"menu", nullptr}}).ok);
    EXPECT_FALSE(tray.view.menu);

    // Only a menu of this page's own may go on.
    const ResourceId theirs = make({{"kind", "menu"}}, "other");
    // The owner is checked before the menu is put on, so a page cannot show or change another
    // page's entries through its own icon.
    EXPECT_EQ(call("tray", "set_menu", {{"rid", rid}, {"menu", theirs}}).value,
              "invalid args `menu` for command `set_menu`: resource " + std::to_string(theirs) +
                  " belongs to another web view");
    EXPECT_EQ(call("tray", "set_menu", {{"rid", rid}, {"menu", show}}).value,
              "invalid args `menu` for command `set_menu`: resource " + std::to_string(show) +
                  " is a menu item, not a menu");
    // The icon has had no menu since the null above, and neither refused call gave it one.
    EXPECT_FALSE(tray.view.menu);
}

}  // namespace
}  // namespace qs
