/*
 * Checks that with_page_transport puts the transport expression where kPageTransportSlot stands,
 * be it inside a script or at either end, and hands back a script without the exact slot text
 * unchanged.
 */
#include "platform/page_transport.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace qs {
namespace {

constexpr std::string_view kTransport = "({namesDocument: false, send: s, listen: l})";

TEST(PageTransport, TheSlotIsReplacedByTheTransportAndNothingElseChanges) {
    const std::string script =
        "var a = 1;\nvar transport = " + std::string(kPageTransportSlot) + ";\nvar b = /*@other@*/ null;\n";
    // The second marker must survive, so only the slot's own text may match, not just any marked
    // null.
    EXPECT_EQ(with_page_transport(script, kTransport),
              "var a = 1;\nvar transport = " + std::string(kTransport) + ";\nvar b = /*@other@*/ null;\n");
}

TEST(PageTransport, TheSlotAtEitherEndOfTheScriptIsReplaced) {
    EXPECT_EQ(with_page_transport(kPageTransportSlot, kTransport), kTransport);
    EXPECT_EQ(with_page_transport("x = " + std::string(kPageTransportSlot), kTransport),
              "x = " + std::string(kTransport));
}

TEST(PageTransport, AScriptWithoutTheSlotIsLeftAsItIs) {
    // The last two scripts hold the marker comment but not the whole slot text, and a partial
    // match must not be replaced.
    for (const std::string script :
         {"", "var transport = null;", "/*@page-transport@*/", "/*@page-transport@*/null"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(with_page_transport(script, kTransport), script);
    }
}

}  // namespace
}  // namespace qs
