/*
 * Finds out where standard error goes and, when the report could reach nobody, shows it in a box
 * that blocks until closed.
 */
#include "support/fatal_notice.hpp"
#include "support/utf16.hpp"
#include "support/windows_headers.hpp"

namespace qs {
namespace {

ErrorStream error_stream() noexcept {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ErrorStream::Missing;
    switch (::GetFileType(handle)) {
        case FILE_TYPE_DISK:
            return ErrorStream::File;
        case FILE_TYPE_PIPE:
            return ErrorStream::Pipe;
        case FILE_TYPE_CHAR: {
            DWORD mode = 0;
            // GetConsoleMode succeeds only on console handles, which tells a console from another
            // character device such as NUL.
            return ::GetConsoleMode(handle, &mode) ? ErrorStream::Console : ErrorStream::Device;
        }
        default:
            return ErrorStream::Missing;
    }
}

}  // namespace

void show_fatal_notice(std::string_view message, ErrorKind kind) noexcept {
    if (!fatal_stop_shows_message_box(::GetConsoleWindow() != nullptr, error_stream())) return;
    // Building the texts allocates and can throw; an exception leaving this noexcept function
    // would terminate the process before the caller's orderly exit. A failed conversion falls back
    // to fixed text.
    try {
        const auto text = to_utf16(fatal_notice_text(message, kind));
        const auto title = to_utf16(detail::fatal_notice_title());
        ::MessageBoxW(nullptr, text ? text->c_str() : L"The program stopped.", title ? title->c_str() : L"",
                      MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
    } catch (...) {
        // Out of memory on the way to the box: the report on standard error is written already.
    }
}

}  // namespace qs
