/*
 * Adds up drops and reports them as one sum, which waits for a later call or the destructor to
 * write it.
 */
#include "shell/dropped_message_log.hpp"

#include "support/fatal_stop.hpp"

namespace qs {

DroppedMessageLog::~DroppedMessageLog() { flush(); }

void DroppedMessageLog::dropped(Clock::time_point now, std::uint64_t count) {
    unreported_ += count;
    // The count is added first, so held drops are not lost: drops at 0.0, 0.3 and 1.2 s give lines
    // for 1, then 2.
    if (wrote_ && now - last_line_ < std::chrono::seconds(1)) return;
    flush();
    last_line_ = now;
    wrote_ = true;
}

void DroppedMessageLog::flush() {
    if (unreported_ == 0) return;
    write_stderr_line(line(unreported_));
    unreported_ = 0;
}

std::string DroppedMessageLog::line(std::uint64_t count) const {
    if (count == 1) return one_;
    return "command bridge: dropped " + std::to_string(count) + " " + many_;
}

}  // namespace qs
