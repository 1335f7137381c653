#include "policy/command_key_index.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "policy/access_policy.hpp"

namespace qs {
namespace {

TEST(CommandKeyIndexTest, FindsEveryKeyAndNothingElse) {
    // Keys of every length around the 8-byte steps of the hash, sharing long prefixes.
    std::vector<std::string> owned = {""};
    for (int i = 0; i < 600; ++i)
        owned.push_back("plugin:window|" + std::string(i % 23, 'x') + std::to_string(i));
    std::vector<std::string_view> keys(owned.begin(), owned.end());
    std::vector<const CommandKeyIndex::Grants*> values;
    std::vector<std::vector<CommandGrant>> grants(owned.size());
    for (auto& g : grants) values.push_back(&g);

    CommandKeyIndex index;
    EXPECT_EQ(index.find(""), nullptr);
    index.assign(keys, values);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(index.find(owned[i]), values[i]) << owned[i];
        EXPECT_EQ(index.find(owned[i] + " "), nullptr) << owned[i];
        EXPECT_EQ(index.find(owned[i] + '\0'), nullptr) << owned[i];
        if (!owned[i].empty()) {
            std::string upper = owned[i];
            upper[0] = 'P';
            EXPECT_EQ(index.find(upper), nullptr) << upper;
        }
    }
    index.assign({}, {});
    EXPECT_EQ(index.find(owned[1]), nullptr);
}

}  // namespace
}  // namespace qs
