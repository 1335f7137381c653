/*
 * Settles calls to the one page command handled here, with either a rejection or a greeting, and
 * hands back a call of any other name untouched.
 */
#include "lib/command_router.hpp"

#include "shell/call_arguments.hpp"

namespace qs {
namespace {

constexpr std::string_view kGreetCommand = "greet";
constexpr std::string_view kNameKey = "name";

}  // namespace

std::string greet(std::string_view name) {
    std::string text = "Hello, ";
    text += name;
    text += "! You've been greeted from ";
    text += kGreetingSource;
    text += "!";
    return text;
}

bool CommandRouter::operator()(PageCall& call) const {
    if (call.command != kGreetCommand) return false;
    auto name = text_argument(call.arguments, kGreetCommand, kNameKey);
    if (!name) {
        call.reply.reject(invalid_args_text(kGreetCommand, kNameKey, name.error()));
        // Still true after a rejection: the call has had its answer, and false would report it as
        // unclaimed.
        return true;
    }
    call.reply.resolve(greet(*name));
    return true;
}

}  // namespace qs
