#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "support/stderr.hpp"

namespace qs::detail {
namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the process with a signal
// instead of our exit code. The signal is blocked on this thread while the fatal path writes, and a
// SIGPIPE raised by those writes is taken off the queue before the old mask returns.
class QuietBrokenPipe {
public:
    QuietBrokenPipe() noexcept {
        const int saved_errno = errno;
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_set_) == 0;
        was_pending_ = sigpipe_pending();
        errno = saved_errno;
    }
    ~QuietBrokenPipe() {
        if (!blocked_) return;
        const int saved_errno = errno;
        if (!was_pending_ && sigpipe_pending()) {
            const timespec no_wait{};
            while (::sigtimedwait(&pipe_set_, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_set_, nullptr);
        errno = saved_errno;
    }
    QuietBrokenPipe(const QuietBrokenPipe&) = delete;
    QuietBrokenPipe& operator=(const QuietBrokenPipe&) = delete;

private:
    static bool sigpipe_pending() noexcept {
        sigset_t pending;
        sigemptyset(&pending);
        return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t pipe_set_{};
    sigset_t old_set_{};
    bool blocked_ = false;
    bool was_pending_ = false;
};

}  // namespace

void write_stderr_raw(std::string_view text) noexcept {
    QuietBrokenPipe quiet;
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // closed descriptor, reader gone, full disk: the report is lost
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void flush_stdio_quietly(std::FILE* stream) noexcept {
    QuietBrokenPipe quiet;
    std::fflush(stream);
}

void hold_back_broken_pipe_signal() noexcept {
    // Never undone: the process is about to end, and a pending SIGPIPE ends with it.
    const int saved_errno = errno;
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    errno = saved_errno;
}

}  // namespace qs::detail
