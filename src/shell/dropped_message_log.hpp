// Reports page messages the bridge drops for a wrong or missing invocation key, at most one line a
// second: a page that floods the channel must not be able to flood standard error as well.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qs {

class DroppedMessageLog {
public:
    using Clock = std::chrono::steady_clock;

    DroppedMessageLog() = default;
    // Writes what is still counted.
    ~DroppedMessageLog();
    DroppedMessageLog(const DroppedMessageLog&) = delete;
    DroppedMessageLog& operator=(const DroppedMessageLog&) = delete;

    // Counts one dropped message; writes the count when a second has passed since the last line.
    void dropped(Clock::time_point now = Clock::now());

    // The line for `count` dropped messages. It shows neither key nor anything the page sent.
    static std::string line(std::uint64_t count);

private:
    void flush();

    std::uint64_t unreported_ = 0;
    Clock::time_point last_line_{};
    bool wrote_ = false;
};

}  // namespace qs
