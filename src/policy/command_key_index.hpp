// A read-only hash index from command key to the grants stored under it in a policy table. Every
// page call does one or two lookups, so they stay allocation-free and touch one small array.
//
// The keys are views into the table's own nodes: the index is valid as long as those nodes live,
// and has to be rebuilt for a copied table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qs {

struct CommandGrant;

class CommandKeyIndex {
public:
    using Grants = std::vector<CommandGrant>;

    // `keys` and `grants` pair up by position; keys are distinct.
    void assign(const std::vector<std::string_view>& keys, const std::vector<const Grants*>& grants);
    [[nodiscard]] const Grants* find(std::string_view key) const noexcept;

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::string_view key;
        const Grants* grants = nullptr;  // nullptr marks a free slot
    };

    static std::uint64_t hash(std::string_view key) noexcept;

    // Open addressing with linear probing, at most half full; size a power of two (or zero).
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace qs
