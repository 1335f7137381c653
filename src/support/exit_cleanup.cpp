#include "support/exit_cleanup.hpp"

#include <array>
#include <mutex>
#include <utility>

namespace qs {
namespace {

// A fixed table: the fatal path allocates nothing. A program has a handful of such things at most.
struct Slot {
    ExitCleanup::Work work = nullptr;
    void* context = nullptr;
};
constexpr int kSlots = 32;

struct Table {
    std::mutex mutex;
    std::array<Slot, kSlots> slots{};
    bool ran = false;
};

Table& table() noexcept {
    static Table instance;
    return instance;
}

}  // namespace

ExitCleanup::ExitCleanup(Work work, void* context) noexcept {
    if (work == nullptr) return;
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    for (int i = 0; i < kSlots; ++i) {
        auto& slot = t.slots[static_cast<std::size_t>(i)];
        if (slot.work == nullptr) {
            slot = Slot{work, context};
            slot_ = i;
            return;
        }
    }
}

ExitCleanup::~ExitCleanup() { release(); }

ExitCleanup::ExitCleanup(ExitCleanup&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

ExitCleanup& ExitCleanup::operator=(ExitCleanup&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

void ExitCleanup::release() noexcept {
    if (slot_ < 0) return;
    Table& t = table();
    // Held while the work runs at exit: an owner going away meanwhile waits, so the work never
    // reaches what it has already freed.
    const std::lock_guard lock(t.mutex);
    t.slots[static_cast<std::size_t>(slot_)] = Slot{};
    slot_ = -1;
}

void run_exit_cleanups() noexcept {
    Table& t = table();
    const std::lock_guard lock(t.mutex);
    if (t.ran) return;
    t.ran = true;
    for (auto slot = t.slots.rbegin(); slot != t.slots.rend(); ++slot) {
        if (slot->work != nullptr) slot->work(slot->context);
    }
}

}  // namespace qs
