// clang-format off
#include "support/windows_headers.hpp"
#include <bcrypt.h>
#include <ntsecapi.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/os_random.hpp"

namespace qs {
namespace {

std::string ntstatus_text(NTSTATUS status) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(status));
    return buffer;
}

}  // namespace

Result<void> fill_os_random(std::span<std::byte> out) {
    // Both sources take a 32-bit length, so larger requests go in chunks.
    constexpr std::size_t kChunk = 1u << 30;
    std::size_t filled = 0;
    while (filled < out.size()) {
        const auto size = static_cast<ULONG>(std::min(kChunk, out.size() - filled));
        auto* buffer = reinterpret_cast<PUCHAR>(out.data() + filled);
        const NTSTATUS status = ::BCryptGenRandom(nullptr, buffer, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // Older systems (or a broken crypto provider) can refuse the system-preferred generator; the
        // older advapi32 generator still serves there.
        if (!BCRYPT_SUCCESS(status) && !::RtlGenRandom(buffer, size)) {
            return make_error(ErrorKind::kPlatform,
                              "the system random source failed: BCryptGenRandom returned NTSTATUS " +
                                  ntstatus_text(status) + " and RtlGenRandom failed too");
        }
        filled += size;
    }
    return {};
}

}  // namespace qs
