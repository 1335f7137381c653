// The program's own page commands. There is one: `greet`.
#pragma once

#include <string>
#include <string_view>

#include "shell/page_call.hpp"

namespace qs {

// The word at the end of every greeting: the side of the application that answers.
inline constexpr std::string_view kGreetingSource = "C++";

// "Hello, <name>! You've been greeted from C++!"
std::string greet(std::string_view name);

class CommandRouter {
public:
    // Claims and answers calls of its own commands; returns false for any other name, leaving the
    // call unanswered.
    bool operator()(PageCall& call) const;
};

}  // namespace qs
