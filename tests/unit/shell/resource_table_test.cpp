#include "shell/resource_table.hpp"

#include <gtest/gtest.h>

namespace qs {
namespace {

// The footprint is just a number the test claims; nothing of that size is allocated. The kind is
// kept as a view, so it must be a literal or other text that outlives the object.
class Thing final : public Resource {
public:
    Thing(std::string_view kind, std::size_t bytes) : kind_(kind), bytes_(bytes) {}
    [[nodiscard]] std::string_view kind() const noexcept override { return kind_; }
    [[nodiscard]] std::size_t footprint() const noexcept override { return bytes_; }

private:
    std::string_view kind_;
    std::size_t bytes_;
};

class Other final : public Resource {
public:
    [[nodiscard]] std::string_view kind() const noexcept override { return "menu"; }
    [[nodiscard]] std::size_t footprint() const noexcept override { return 0; }
};

TEST(ResourceTable, IdsAreNeverHandedOutTwiceAndClosedOnesAreGone) {
    ResourceTable table;
    const auto first = table.add("main", std::make_unique<Thing>("image", 4));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 1u);
    ASSERT_TRUE(table.close("main", *first));
    const auto second = table.add("main", std::make_unique<Thing>("image", 4));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, 2u);
    // A closed id gets the same answer as 99 below, which was never given out.
    EXPECT_EQ(table.close("main", *first).error(), "there is no resource with id 1");
    EXPECT_EQ(table.get<Thing>("main", 99, "image").error(), "there is no resource with id 99");
    EXPECT_TRUE(table.get<Thing>("main", *second, "image"));
}

TEST(ResourceTable, AnotherWebViewCanNeitherUseNorCloseAndNavigationFrees) {
    ResourceTable table;
    const ResourceId mine = *table.add("main", std::make_unique<Thing>("image", 4));
    const ResourceId theirs = *table.add("other", std::make_unique<Thing>("image", 4));
    EXPECT_EQ(table.get<Thing>("other", mine, "image").error(), "resource 1 belongs to another web view");
    EXPECT_EQ(table.close("other", mine).error(), "resource 1 belongs to another web view");
    EXPECT_TRUE(table.get<Thing>("main", mine, "image"));

    table.forget_webview("main");
    EXPECT_EQ(table.get<Thing>("main", mine, "image").error(), "there is no resource with id 1");
    EXPECT_TRUE(table.get<Thing>("other", theirs, "image"));
    EXPECT_EQ(table.size(), 1u);
    // A later page of the same web view starts after the ids of the one before.
    EXPECT_EQ(*table.add("main", std::make_unique<Thing>("image", 4)), 3u);
}

TEST(ResourceTable, KindsAreToldApart) {
    ResourceTable table;
    const ResourceId menu = *table.add("main", std::make_unique<Other>());
    EXPECT_EQ(table.get<Thing>("main", menu, "image").error(), "resource 1 is a menu, not an image");
}

TEST(ResourceTable, AWebViewsCountAndMemoryAreBoundedAndFreedAgain) {
    ResourceTable table({.resources_per_webview = 2, .bytes_per_webview = 100});
    ASSERT_TRUE(table.add("main", std::make_unique<Thing>("image", 60)));
    // 60 + 41 = 101 is one byte over. The refused add must charge nothing, or the 40 below, which
    // lands exactly on 100, would fail too.
    EXPECT_EQ(table.add("main", std::make_unique<Thing>("image", 41)).error(),
              "this page's resources would take more than 100 bytes; close some first");
    const ResourceId second = *table.add("main", std::make_unique<Thing>("image", 40));
    // A footprint of 0 keeps the byte limit out of play, so only the count can refuse this one.
    EXPECT_EQ(table.add("main", std::make_unique<Thing>("image", 0)).error(),
              "this page already holds 2 resources; close some first");
    EXPECT_TRUE(table.add("other", std::make_unique<Thing>("image", 100)));  // its own budget
    ASSERT_TRUE(table.close("main", second));
    // Fits only if the close gave back both the slot and the 40 bytes.
    EXPECT_TRUE(table.add("main", std::make_unique<Thing>("image", 40)));
}

}  // namespace
}  // namespace qs
