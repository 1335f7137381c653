#include "support/fatal_notice.hpp"

namespace qs {

// A Linux program is started from a terminal or a desktop entry whose output the session keeps;
// the report on standard error is all.
void show_fatal_notice(std::string_view, ErrorKind) noexcept {}

}  // namespace qs
