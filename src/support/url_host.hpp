// Host parsing for the URL parser: domains, IPv4 in all its historical spellings, IPv6 and
// opaque hosts.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace qs::url_detail {

// Parses the host of a URL and returns its serialisation. Special schemes get domain and IPv4
// handling, others an opaque host; a bracketed host is IPv6 for both.
Result<std::string> parse_host(std::string_view in, bool special);

}  // namespace qs::url_detail
