// The menu rules every window shares, whatever shows the menus: the bar shown is kept once, an
// unchanged bar is not built again, an empty bar removes it and an empty context menu opens nothing.
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "fake_desktop.hpp"

namespace qs {
namespace {

MenuEntry item(std::uint64_t command, std::string text) {
    MenuEntry entry;
    entry.command = command;
    entry.text = std::move(text);
    return entry;
}

std::shared_ptr<const DecodedImage> red_pixel() {
    auto image = std::make_shared<DecodedImage>();
    image->width = 1;
    image->height = 1;
    image->rgba = {255, 0, 0, 255};
    return image;
}

TEST(NativeWindowMenus, AnUnchangedBarIsNotShownAgain) {
    fakes::FakeWindow window;
    const MenuView bar = {item(1, "Open"), item(2, "Save")};
    window.set_menu_bar(bar);
    window.set_menu_bar(bar);
    ASSERT_EQ(window.menu_bars.size(), 1u);

    MenuView changed = bar;
    changed[1].enabled = false;
    window.set_menu_bar(changed);
    ASSERT_EQ(window.menu_bars.size(), 2u);
    EXPECT_FALSE(window.menu_bars.back()->at(1).enabled);
}

TEST(NativeWindowMenus, IconsOfTheSamePixelsAreTheSame) {
    MenuEntry a = item(1, "Red");
    MenuEntry b = a;
    a.icon = red_pixel();
    b.icon = red_pixel();
    EXPECT_EQ(a, b);
    auto blue = std::make_shared<DecodedImage>(*b.icon);
    blue->rgba = {0, 0, 255, 255};
    b.icon = blue;
    EXPECT_NE(a, b);
    b.icon.reset();
    EXPECT_NE(a, b);
}

TEST(NativeWindowMenus, AnEmptyBarRemovesTheShownOneOnce) {
    fakes::FakeWindow window;
    window.set_menu_bar(MenuView{});  // nothing shown: nothing to remove
    window.set_menu_bar(std::nullopt);
    EXPECT_TRUE(window.menu_bars.empty());

    window.set_menu_bar(MenuView{item(1, "Open")});
    window.set_menu_bar(MenuView{});
    window.set_menu_bar(std::nullopt);
    ASSERT_EQ(window.menu_bars.size(), 2u);
    EXPECT_FALSE(window.menu_bars.back());

    // Once removed, the same bar is shown again.
    window.set_menu_bar(MenuView{item(1, "Open")});
    EXPECT_EQ(window.menu_bars.size(), 3u);
}

TEST(NativeWindowMenus, ABarThatCouldNotBeShownIsTriedAgain) {
    fakes::FakeWindow window;
    window.refuse_bars = true;
    const MenuView bar = {item(1, "Open")};
    window.set_menu_bar(bar);
    window.refuse_bars = false;
    window.set_menu_bar(bar);
    EXPECT_EQ(window.menu_bars.size(), 1u);
}

TEST(NativeWindowMenus, AnEmptyContextMenuOpensNothing) {
    fakes::FakeWindow window;
    window.popup_menu(MenuView{}, PhysicalPosition{1, 2});
    EXPECT_TRUE(window.popups.empty());
    EXPECT_FALSE(window.popup_open());
    window.popup_menu(MenuView{item(1, "Copy")}, PhysicalPosition{1, 2});
    EXPECT_EQ(window.popups.size(), 1u);
}

}  // namespace
}  // namespace qs
