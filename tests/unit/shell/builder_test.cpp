/*
 * Exercises ShellBuilder through facility registration, the command handler and the invocation
 * key. NamedFacility carries just a name and a tag, and listing turns the registered facilities
 * into pairs that can be compared in order. Each builder comes from create, whose result is
 * asserted before use.
 */
#include "shell/builder.hpp"

#include <gtest/gtest.h>

#include "shell/shell_integration.hpp"
#include "support/z85.hpp"

namespace qs {
namespace {

// The tag tells apart two facilities of the same name, which name() alone cannot do.
class NamedFacility final : public Facility {
public:
    NamedFacility(std::string name, int tag) : name_(std::move(name)), tag_(tag) {}
    [[nodiscard]] std::string_view name() const override { return name_; }
    Result<void> initialize(const nlohmann::json*, Platform&) override { return {}; }
    CommandTable commands() override { return {}; }
    [[nodiscard]] int tag() const { return tag_; }

private:
    std::string name_;
    int tag_;
};

std::vector<std::pair<std::string, int>> listing(const ShellBuilder& b) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& f : b.facilities()) {
        // The cast to a reference throws std::bad_cast for another facility type, so listing suits
        // only builders that hold NamedFacility objects.
        out.emplace_back(std::string(f->name()), dynamic_cast<const NamedFacility&>(*f).tag());
    }
    return out;
}

TEST(ShellBuilder, RegisteringANameAgainReplacesItAndMovesItToTheEnd) {
    auto builder = ShellBuilder::create();
    ASSERT_TRUE(builder) << builder.error();
    builder->register_facility(std::make_unique<NamedFacility>("shell", 1));
    builder->register_facility(std::make_unique<NamedFacility>("other", 2));
    builder->register_facility(std::make_unique<NamedFacility>("shell", 3));
    EXPECT_EQ(listing(*builder), (std::vector<std::pair<std::string, int>>{{"other", 2}, {"shell", 3}}));
}

TEST(ShellBuilder, DefaultHandlerClaimsNothingUntilReplaced) {
    auto builder = ShellBuilder::create();
    ASSERT_TRUE(builder);
    PageCall call;
    call.command = "greet";
    // False means the call was not claimed by the handler.
    EXPECT_FALSE(builder->command_handler()(call));
    builder->set_command_handler([](PageCall&) { return true; });
    EXPECT_TRUE(builder->command_handler()(call));
}

TEST(ShellBuilder, InvocationKeyIsSixteenFreshRandomBytesInZ85) {
    auto a = ShellBuilder::create();
    auto b = ShellBuilder::create();
    ASSERT_TRUE(a && b);
    // Z85 writes 4 bytes as 5 characters, so 16 bytes take 16 / 4 * 5 = 20.
    EXPECT_EQ(a->invocation_key().size(), 20u);
    auto decoded = z85_decode(a->invocation_key());
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->size(), 16u);
    EXPECT_NE(a->invocation_key(), b->invocation_key());
}

}  // namespace
}  // namespace qs
