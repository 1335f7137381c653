// What a fatal stop shows the user besides its report on standard error. A windowed program
// started from the desktop has neither a console nor a redirected standard error, so the report
// alone would reach nobody: there the stop also shows its text in a message box. Whoever runs the
// program with standard error going to a console, a file, a pipe or a device (tests, scripts, a
// terminal) gets the report only, and nothing that waits for a click.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace qs {

// Where standard error goes.
enum class ErrorStream {
    Missing,  // no stream, or one the system cannot tell anything of
    Console,
    File,
    Pipe,
    Device,  // another character device, such as NUL
};

// Whether a fatal stop shows a message box.
[[nodiscard]] bool fatal_stop_shows_message_box(bool has_console, ErrorStream error_stream) noexcept;

// The box's title: the product's name. Set once at start.
void set_fatal_notice_title(std::string_view title);

// The box's text: the message, then what the user can do about an error of `kind` (for a missing
// web engine: where to get it).
[[nodiscard]] std::string fatal_notice_text(std::string_view message, ErrorKind kind);

// Shows the box for `message`, the text of an error of `kind`, when the process's streams call for
// one (on Windows; elsewhere the report on standard error is all). Returns when the user has closed it.
void show_fatal_notice(std::string_view message, ErrorKind kind) noexcept;

namespace detail {
[[nodiscard]] const std::string& fatal_notice_title() noexcept;
}  // namespace detail

}  // namespace qs
