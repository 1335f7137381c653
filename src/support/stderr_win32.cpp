#include "support/stderr.hpp"
#include "support/windows_headers.hpp"

namespace qs::detail {

// A windowed program usually has no standard error handle at all; then the text is dropped.
void write_stderr_raw(std::string_view text) noexcept {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    const char* data = text.data();
    std::size_t size = text.size();
    while (size > 0) {
        const auto chunk = static_cast<DWORD>(size < 0x40000000u ? size : 0x40000000u);
        DWORD written = 0;
        if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return;
        data += written;
        size -= written;
    }
}

// A write to a closed pipe fails with an error code on Windows; there is no signal to hold back.
void flush_stdio_quietly(std::FILE* stream) noexcept { std::fflush(stream); }

void hold_back_broken_pipe_signal() noexcept {}

}  // namespace qs::detail
