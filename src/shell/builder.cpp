/*
 * Draws the invocation key, then gathers facilities and a command handler; create() is the way in,
 * since the constructor is private.
 */
#include "shell/builder.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "support/os_random.hpp"
#include "support/z85.hpp"

namespace qs {

Result<ShellBuilder> ShellBuilder::create() {
    std::array<std::byte, 16> bytes{};
    QS_TRY(fill_os_random(bytes));
    QS_TRY_ASSIGN(key, z85_encode(bytes));
    return ShellBuilder(std::move(key));
}

ShellBuilder::ShellBuilder(std::string key)
    : handler_([](PageCall&) { return false; }), key_(std::move(key)) {}

void ShellBuilder::register_facility(std::unique_ptr<Facility> facility) {
    // Must run before the move below: the comparison reads the name through `facility`, which is
    // null once moved from.
    std::erase_if(facilities_, [&](const auto& f) { return f->name() == facility->name(); });
    facilities_.push_back(std::move(facility));
}

void ShellBuilder::set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

}  // namespace qs
