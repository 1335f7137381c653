/*
 * Gives the predefined redo and quit items their POSIX shortcuts.
 */
#include "shell/predefined_accelerators.hpp"

namespace qs {

PredefinedAccelerators system_predefined_accelerators() noexcept { return {"Ctrl+Shift+Z", "Ctrl+Q"}; }

}  // namespace qs
