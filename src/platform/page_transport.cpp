/*
 * Fills only the first slot found in a copy of the script; any later slot keeps its text.
 */
#include "platform/page_transport.hpp"

#include "platform/platform.hpp"

namespace qs {

std::string with_page_transport(std::string_view script, std::string_view transport) {
    std::string out(script);
    const auto at = out.find(kPageTransportSlot);
    if (at != std::string::npos) out.replace(at, kPageTransportSlot.size(), transport);
    return out;
}

}  // namespace qs
