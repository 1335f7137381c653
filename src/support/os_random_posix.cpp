#include <cerrno>
#include <string>
#include <system_error>

#include <sys/random.h>

#include "support/os_random.hpp"

namespace qs {

Result<void> fill_os_random(std::span<std::byte> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // getrandom returns at most 32 MiB - 1 bytes per call, and a signal can cut a large read short.
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            const int code = errno;
            if (code == EINTR) continue;
            return make_error(ErrorKind::kPlatform,
                              "getrandom failed: " + std::generic_category().message(code) + " (os error " +
                                  std::to_string(code) + ")");
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace qs
