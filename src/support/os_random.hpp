// The operating system's cryptographic random source.
#pragma once

#include <cstddef>
#include <span>

#include "support/result.hpp"

namespace qs {

// Fills `out` completely, or fails with the system's error text.
Result<void> fill_os_random(std::span<std::byte> out);

}  // namespace qs
