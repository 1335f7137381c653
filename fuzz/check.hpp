// What every fuzz target needs: a failed property ends the run with a message, whatever NDEBUG says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qs::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace qs::fuzz

#define QS_FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::qs::fuzz::fail(__FILE__, __LINE__, #condition))
