// One program per profile: the first start holds a lock on the profile folder and answers on the
// session bus; a later start for the same profile asks the first to bring its window forward.
#pragma once

#include <filesystem>

#include "platform/platform.hpp"

namespace qs::gtk {

// Claims `profile` for this process for as long as it runs. With a session bus, a later start's
// request brings this process's first window forward.
InstanceClaim claim_profile(const std::filesystem::path& profile);

// The marker on the program's own top-level windows (not its dialogs or popups).
inline constexpr const char* kProgramWindowKey = "quillstone-program-window";

}  // namespace qs::gtk
