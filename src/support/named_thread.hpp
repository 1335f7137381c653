// A thread with a chosen name and a reserved stack size, and naming of the calling thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "support/result.hpp"

namespace qs {

// Names the calling thread for the OS (debuggers, crash reports) and for fatal-stop reports.
void name_current_thread(const std::string& name);

class NamedThread {
public:
    // Starts `body` on a new thread called `name` whose stack reserves `stack_bytes` of address
    // space. The error text carries the system's error code and message.
    static Result<NamedThread> start(std::string name, std::size_t stack_bytes, std::function<void()> body);

    NamedThread(NamedThread&&) noexcept;
    NamedThread& operator=(NamedThread&&) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;
    ~NamedThread();  // joins a thread that was never joined

    // Waits without a time-out for the thread to end and releases its handle.
    Result<void> join();

    struct State;

private:
    explicit NamedThread(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qs
