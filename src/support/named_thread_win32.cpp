#include <exception>
#include <string>
#include <utility>

#include "support/fatal_stop.hpp"
#include "support/named_thread.hpp"
#include "support/utf16.hpp"
#include "support/windows_error_text.hpp"
#include "support/windows_headers.hpp"

namespace qs {

struct NamedThread::State {
    std::string name;
    std::function<void()> body;
    HANDLE handle = nullptr;
};

namespace {

// SetThreadDescription exists from Windows 10 1607 on; on older systems threads stay unnamed.
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFn find_set_thread_description() {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) return nullptr;
    const FARPROC proc = ::GetProcAddress(kernel32, "SetThreadDescription");
    // Going through the generic function pointer type tells the compiler the cast is intended.
    return reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
}

void run_body(const std::function<void()>& body) {
    // An exception must not leave the thread's start routine (a C boundary); one that escapes the
    // body is a fatal stop.
    try {
        body();
    } catch (const std::exception& error) {
        fatal_stop(std::string("uncaught exception: ") + error.what());
    } catch (...) {
        fatal_stop("uncaught exception of unknown type");
    }
}

DWORD WINAPI thread_main(LPVOID argument) {
    auto* state = static_cast<NamedThread::State*>(argument);
    try {
        name_current_thread(state->name);
    } catch (...) {
        // Out of memory before the body ran: the thread keeps working under the default name.
    }
    // The body (and what it holds) is released on this thread, when it has finished.
    const std::function<void()> body = std::move(state->body);
    run_body(body);
    return 0;
}

bool is_current_thread(HANDLE handle) { return ::GetThreadId(handle) == ::GetCurrentThreadId(); }

}  // namespace

void name_current_thread(const std::string& name) {
    static const SetThreadDescriptionFn set_description = find_set_thread_description();
    // A name that is not valid text stays out of the system's view; the reports still carry it.
    if (const auto wide = to_utf16(name); set_description != nullptr && wide) {
        set_description(::GetCurrentThread(), wide->c_str());
    }
    set_current_thread_report_name(name);
}

Result<NamedThread> NamedThread::start(std::string name, std::size_t stack_bytes,
                                       std::function<void()> body) {
    auto state = std::make_unique<State>();
    state->name = std::move(name);
    state->body = std::move(body);
    // The size reserves address space only; pages are committed as the stack grows.
    state->handle = ::CreateThread(nullptr, stack_bytes, thread_main, state.get(),
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (state->handle == nullptr)
        return make_error(ErrorKind::kPlatform, windows_error_text(::GetLastError()));
    return NamedThread(std::move(state));
}

NamedThread::NamedThread(std::unique_ptr<State> state) : state_(std::move(state)) {}

NamedThread::NamedThread(NamedThread&&) noexcept = default;

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        if (state_ && state_->handle != nullptr) (void)join();
        state_ = std::move(other.state_);
    }
    return *this;
}

NamedThread::~NamedThread() {
    if (!state_ || state_->handle == nullptr) return;
    // A thread cannot wait for itself; it then ends on its own.
    if (!is_current_thread(state_->handle)) ::WaitForSingleObject(state_->handle, INFINITE);
    ::CloseHandle(state_->handle);
}

Result<void> NamedThread::join() {
    if (!state_ || state_->handle == nullptr) {
        return make_error(ErrorKind::kPlatform, "no thread to join: it was joined before or moved away");
    }
    const HANDLE handle = std::exchange(state_->handle, nullptr);
    if (is_current_thread(handle)) {
        ::CloseHandle(handle);
        return make_error(ErrorKind::kPlatform, windows_error_text(ERROR_POSSIBLE_DEADLOCK));
    }
    const DWORD waited = ::WaitForSingleObject(handle, INFINITE);
    const DWORD code = waited == WAIT_OBJECT_0 ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(handle);
    if (waited != WAIT_OBJECT_0) return make_error(ErrorKind::kPlatform, windows_error_text(code));
    return {};
}

}  // namespace qs
