// Reports page messages the bridge drops (by default: for a wrong or missing invocation key), at
// most one line a second: a page that floods the channel must not be able to flood standard error
// as well.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace qs {

class DroppedMessageLog {
public:
    using Clock = std::chrono::steady_clock;

    // Lines read `one` for a single message, else "command bridge: dropped <count> " + `many`.
    DroppedMessageLog(
        std::string one = "command bridge: dropped a page message without the right invocation key",
        std::string many = "page messages without the right invocation key")
        : one_(std::move(one)), many_(std::move(many)) {}
    // Writes what is still counted.
    ~DroppedMessageLog();
    DroppedMessageLog(const DroppedMessageLog&) = delete;
    DroppedMessageLog& operator=(const DroppedMessageLog&) = delete;

    // Counts `count` dropped messages; writes the count when a second has passed since the last line.
    void dropped(Clock::time_point now = Clock::now(), std::uint64_t count = 1);

    // The line for `count` dropped messages. It shows neither key nor anything the page sent.
    [[nodiscard]] std::string line(std::uint64_t count) const;

private:
    void flush();

    std::string one_;
    std::string many_;
    std::uint64_t unreported_ = 0;
    Clock::time_point last_line_{};
    bool wrote_ = false;
};

}  // namespace qs
