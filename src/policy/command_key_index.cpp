#include "policy/command_key_index.hpp"

#include <cassert>
#include <cstring>

namespace qs {

// Eight bytes per step with a multiply-and-fold mix: the keys are short ("plugin:window|title"),
// so a few steps cover them. Page-chosen keys can only probe, never insert, so the worst case stays
// the longest run among the table's own keys.
std::uint64_t CommandKeyIndex::hash(std::string_view key) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = (key.size() + 1) * kMultiplier;
    const char* p = key.data();
    std::size_t left = key.size();
    while (left >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
        p += 8;
        left -= 8;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < left; ++i)
            word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
    }
    return h ^ (h >> 32);
}

void CommandKeyIndex::assign(const std::vector<std::string_view>& keys,
                             const std::vector<const Grants*>& grants) {
    assert(keys.size() == grants.size());
    slots_.clear();
    mask_ = 0;
    if (keys.empty()) return;
    std::size_t capacity = 8;
    while (capacity < 2 * keys.size()) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::uint64_t h = hash(keys[k]);
        std::size_t i = h & mask_;
        while (slots_[i].grants != nullptr) i = (i + 1) & mask_;
        slots_[i] = Slot{h, keys[k], grants[k]};
    }
}

const CommandKeyIndex::Grants* CommandKeyIndex::find(std::string_view key) const noexcept {
    if (slots_.empty()) return nullptr;
    const std::uint64_t h = hash(key);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
        const Slot& slot = slots_[i];
        if (slot.grants == nullptr) return nullptr;
        if (slot.hash == h && slot.key == key) return slot.grants;
    }
}

}  // namespace qs
