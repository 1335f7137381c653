#include "shell/predefined_accelerators.hpp"

namespace qs {

// Windows programs redo with Ctrl+Y and quit with Alt+F4, which the system already handles.
PredefinedAccelerators system_predefined_accelerators() noexcept { return {"Ctrl+Y", ""}; }

}  // namespace qs
