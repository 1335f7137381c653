#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include <cxxabi.h>
#include <pthread.h>

#include "support/fatal_stop.hpp"
#include "support/named_thread.hpp"

namespace qs {

struct NamedThread::State {
    std::string name;
    std::function<void()> body;
    pthread_t handle{};
    bool joinable = false;
};

namespace {

std::string os_error_text(int code) {
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

// Linux keeps at most 15 bytes of a thread name. The cut is moved back to a character boundary so
// that tools showing the name never see half a UTF-8 sequence.
std::string os_thread_name(const std::string& name) {
    constexpr std::size_t kMaxBytes = 15;
    if (name.size() <= kMaxBytes) return name;
    std::size_t cut = kMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// An exception must not leave the thread's start routine (a C boundary); one that escapes the body
// is a fatal stop. Thread cancellation unwinds with its own exception, which has to pass through.
void run_body(const std::function<void()>& body) {
    try {
        body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& error) {
        fatal_stop(std::string("uncaught exception: ") + error.what());
    } catch (...) {
        fatal_stop("uncaught exception of unknown type");
    }
}

void* thread_main(void* argument) {
    auto* state = static_cast<NamedThread::State*>(argument);
    try {
        name_current_thread(state->name);
    } catch (...) {
        // Out of memory before the body ran: the thread keeps working under the default name.
    }
    // The body (and what it holds) is released on this thread, when it has finished.
    const std::function<void()> body = std::move(state->body);
    run_body(body);
    return nullptr;
}

}  // namespace

void name_current_thread(const std::string& name) {
    // A name with an embedded NUL reaches the system cut at the NUL; the report keeps it whole.
    ::pthread_setname_np(::pthread_self(), os_thread_name(name).c_str());
    set_current_thread_report_name(name);
}

Result<NamedThread> NamedThread::start(std::string name, std::size_t stack_bytes,
                                       std::function<void()> body) {
    auto state = std::make_unique<State>();
    state->name = std::move(name);
    state->body = std::move(body);

    pthread_attr_t attributes;
    int code = ::pthread_attr_init(&attributes);
    if (code != 0) return make_error(ErrorKind::kPlatform, os_error_text(code));
    code = ::pthread_attr_setstacksize(&attributes, stack_bytes);
    if (code == 0) code = ::pthread_create(&state->handle, &attributes, thread_main, state.get());
    ::pthread_attr_destroy(&attributes);
    if (code != 0) return make_error(ErrorKind::kPlatform, os_error_text(code));

    state->joinable = true;
    return NamedThread(std::move(state));
}

NamedThread::NamedThread(std::unique_ptr<State> state) : state_(std::move(state)) {}

NamedThread::NamedThread(NamedThread&&) noexcept = default;

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        if (state_ && state_->joinable) (void)join();
        state_ = std::move(other.state_);
    }
    return *this;
}

NamedThread::~NamedThread() {
    if (!state_ || !state_->joinable) return;
    // Joining fails only when the thread would wait for itself; it then ends on its own.
    if (::pthread_join(state_->handle, nullptr) != 0) ::pthread_detach(state_->handle);
}

Result<void> NamedThread::join() {
    if (!state_ || !state_->joinable) {
        return make_error(ErrorKind::kPlatform, "no thread to join: it was joined before or moved away");
    }
    state_->joinable = false;
    const int code = ::pthread_join(state_->handle, nullptr);
    if (code != 0) {
        ::pthread_detach(state_->handle);
        return make_error(ErrorKind::kPlatform, os_error_text(code));
    }
    return {};
}

}  // namespace qs
