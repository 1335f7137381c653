// Work that must be done on every way out of the process. A fatal stop ends the process at once,
// without destructors; what the system keeps for the program beyond its end (a tray icon in the
// notification area, say) would stay behind. Such work registers here, and exit_now runs it first.
#pragma once

namespace qs {

// Runs `work(context)` when the process ends through exit_now, as long as the registration lives.
// `work` runs on the stopping thread, perhaps while another thread is inside the program: it must
// not take the program's locks, touch objects that context does not own, throw or stop fatally.
class ExitCleanup {
public:
    using Work = void (*)(void* context) noexcept;

    ExitCleanup() = default;
    ExitCleanup(Work work, void* context) noexcept;
    ~ExitCleanup();
    ExitCleanup(ExitCleanup&& other) noexcept;
    ExitCleanup& operator=(ExitCleanup&& other) noexcept;
    ExitCleanup(const ExitCleanup&) = delete;
    ExitCleanup& operator=(const ExitCleanup&) = delete;

    // False when no slot was free (the work will not run) or for a default-made one.
    [[nodiscard]] bool registered() const noexcept { return slot_ >= 0; }

private:
    void release() noexcept;
    int slot_ = -1;
};

// Runs the registered work once, in no particular order; exit_now calls this. Later calls do
// nothing.
void run_exit_cleanups() noexcept;

}  // namespace qs
