// The shortcuts of the predefined menu items that differ between systems, as each system's own
// programs write them. One source file per system holds them.
#pragma once

#include <string_view>

namespace qs {

struct PredefinedAccelerators {
    std::string_view redo;
    std::string_view quit;  // empty: none
};

// This system's.
PredefinedAccelerators system_predefined_accelerators() noexcept;

}  // namespace qs
