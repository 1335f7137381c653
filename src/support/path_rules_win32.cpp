/*
 * Makes the Windows rule set this system's native one.
 */
#include "support/path_rules.hpp"

namespace qs {

PathRules native_path_rules() noexcept { return PathRules::kWindows; }

}  // namespace qs
