// Menu bars are shown again once per turn of the event loop, however many changes a turn makes.
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "call_fixture.hpp"
#include "fake_desktop.hpp"
#include "shell/commands/sets.hpp"
#include "shell/menu_service.hpp"

namespace qs {
namespace {

using fakes::FakeDesktop;
using fakes::FakeWindow;
using nlohmann::json;

class MenuRefresh : public ::testing::Test {
protected:
    MenuRefresh() { desktop_.queue_posts = true; }

    // Calls `command` of the menu set from the main window's page; the reply's value.
    json call(const std::string& command, const json& args) {
        const fakes::Outcome outcome =
            fakes::call_command([this](PageCall& c) { return run_command(menu_table_, c); }, command, args);
        EXPECT_TRUE(outcome.answered && outcome.ok) << command << " " << outcome.value;
        return outcome.value;
    }
    ResourceId make(const json& options) { return call("new", options)["rid"].get<ResourceId>(); }

    FakeWindow main_;
    FakeWindow other_;
    FakeDesktop desktop_;
    std::map<std::string, FakeWindow*, std::less<>> open_{{"main", &main_}, {"other", &other_}};
    EventHub events_{[](std::string_view, std::string) {}};
    ResourceTable resources_;
    MenuService menus_{
        resources_, fakes::window_access(open_, desktop_), events_, desktop_, {"Test", "1.0.0", nullptr}};
    CommandTable menu_table_ = menu_commands(menus_);
};

TEST_F(MenuRefresh, ManyChangesInOneTurnShowTheBarsOnceAtTheNextTurn) {
    const ResourceId item = make({{"kind", "item"}, {"text", "A"}});
    const ResourceId file = make({{"kind", "submenu"}, {"text", "File"}, {"items", {item}}});
    const ResourceId bar = make({{"kind", "menu"}, {"items", {file}}});
    call("set_as_app_menu", {{"rid", bar}});
    for (int i = 0; i < 5; ++i) call("set_text", {{"rid", item}, {"text", std::to_string(i)}});
    call("set_enabled", {{"rid", item}, {"enabled", false}});
    menus_.refresh_soon();

    // Nothing is shown during the turn, and one task waits for the next.
    EXPECT_TRUE(main_.menu_bars.empty());
    EXPECT_TRUE(other_.menu_bars.empty());
    EXPECT_EQ(desktop_.posted.size(), 1u);

    desktop_.run_turn();
    ASSERT_EQ(main_.menu_bars.size(), 1u);
    ASSERT_EQ(other_.menu_bars.size(), 1u);
    ASSERT_TRUE(main_.menu_bars.back());
    const MenuEntry& shown = main_.menu_bars.back()->at(0).children.at(0);
    EXPECT_EQ(shown.text, "4");
    EXPECT_FALSE(shown.enabled);

    // The next turn's changes are shown at the turn after it, once again.
    call("set_text", {{"rid", item}, {"text", "B"}});
    call("set_enabled", {{"rid", item}, {"enabled", true}});
    EXPECT_EQ(desktop_.posted.size(), 1u);
    desktop_.run_turn();
    ASSERT_EQ(main_.menu_bars.size(), 2u);
    EXPECT_EQ(main_.menu_bars.back()->at(0).children.at(0).text, "B");
    // A turn without changes shows nothing.
    desktop_.run_turn();
    EXPECT_EQ(main_.menu_bars.size(), 2u);
    EXPECT_TRUE(desktop_.posted.empty());
}

TEST_F(MenuRefresh, ATaskPostedByAServiceThatWentDoesNothing) {
    desktop_.queue_posts = true;
    {
        ResourceTable resources;
        MenuService gone(resources, fakes::window_access(open_, desktop_), events_, desktop_,
                         {"Test", "1.0.0", nullptr});
        gone.refresh_soon();
    }
    ASSERT_EQ(desktop_.posted.size(), 1u);
    desktop_.run_turn();
    EXPECT_TRUE(main_.menu_bars.empty());
}

}  // namespace
}  // namespace qs
