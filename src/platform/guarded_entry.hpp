// The one way a backend calls into the shell from the window system or the web engine: a signal
// handler, a window procedure, an idle or timer callback, a COM event handler. An exception must not
// cross such a boundary (a C or COM caller cannot unwind it, and GTK would end in std::terminate):
// one that reaches it is a fatal stop (exit code 101, the reason on standard error), the same on
// every backend.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "support/fatal_stop.hpp"

namespace qs {

// Runs `body` and gives its result; an exception that escapes it is a fatal stop.
template <typename Body>
auto guarded_entry(Body&& body) noexcept -> decltype(std::forward<Body>(body)()) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        fatal_stop(std::string("uncaught exception in a callback from the window system or web engine: ") +
                   error.what());
    } catch (...) {
        fatal_stop("uncaught exception of unknown type in a callback from the window system or web engine");
    }
}

}  // namespace qs
