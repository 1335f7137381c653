// What the program prepares before the window shell runs: facilities, the command handler and the
// per-run invocation key that page calls must carry.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/facility.hpp"
#include "shell/load_recovery.hpp"
#include "shell/page_call.hpp"
#include "support/result.hpp"

namespace qs {

class ShellBuilder {
public:
    // Draws the invocation key from the system's random source; fails when that source does.
    static Result<ShellBuilder> create();

    // Registers `facility`, replacing one of the same name; the new one goes to the end.
    void register_facility(std::unique_ptr<Facility> facility);
    // Replaces the command handler (the default one claims no call).
    void set_command_handler(CommandHandler handler);
    // Replaces the retry delays and the crash limit of the windows' load recovery.
    void set_recovery_timing(RecoveryTiming timing) { recovery_timing_ = timing; }

    [[nodiscard]] const std::vector<std::unique_ptr<Facility>>& facilities() const noexcept {
        return facilities_;
    }
    [[nodiscard]] std::vector<std::unique_ptr<Facility>> take_facilities() { return std::move(facilities_); }
    [[nodiscard]] const CommandHandler& command_handler() const noexcept { return handler_; }
    // 16 random bytes in Z85: 20 characters.
    [[nodiscard]] const std::string& invocation_key() const noexcept { return key_; }
    [[nodiscard]] const RecoveryTiming& recovery_timing() const noexcept { return recovery_timing_; }

private:
    explicit ShellBuilder(std::string key);

    std::vector<std::unique_ptr<Facility>> facilities_;
    CommandHandler handler_;
    std::string key_;
    RecoveryTiming recovery_timing_;
};

}  // namespace qs
