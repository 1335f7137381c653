// Fills the page-transport slot of the scripts a backend adds to every document.
#pragma once

#include <string>
#include <string_view>

namespace qs {

// `script` with its kPageTransportSlot replaced by `transport`, the backend's transport expression;
// a script without the slot is returned as it is.
std::string with_page_transport(std::string_view script, std::string_view transport);

}  // namespace qs
