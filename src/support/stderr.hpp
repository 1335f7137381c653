// The process's raw standard error stream, as the fatal path needs it: nothing allocated, no signal
// raised, and a missing, closed or broken stream only loses the text.
#pragma once

#include <cstdio>
#include <string_view>

namespace qs::detail {

// Writes all of `text` to standard error, or as much as the stream takes.
void write_stderr_raw(std::string_view text) noexcept;

// Flushes a stdio stream without letting a reader that has gone end the process with a signal.
void flush_stdio_quietly(std::FILE* stream) noexcept;

// From here to the end of the process, a write to a pipe without reader raises no signal. For the
// last steps of a process that ends with its own exit code.
void hold_back_broken_pipe_signal() noexcept;

}  // namespace qs::detail
