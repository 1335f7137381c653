// Typed reading of a page call's arguments, with the error texts pages receive.
#pragma once

#include <string>
#include <string_view>

#include "shell/page_call.hpp"
#include "support/result.hpp"

namespace qs {

// The text argument `key` of `command`. Fails on a byte payload, a missing key (or arguments that
// are not an object) and a value that is not a string.
Result<std::string> text_argument(const CallArguments& arguments, std::string_view command,
                                  std::string_view key);

// "invalid args `<key>` for command `<command>`: <reason>"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// How a JSON value of the wrong type is described ("integer `5`", "map", ...).
std::string describe_json_value(const nlohmann::json& value);

// The shortest text that reads back as `value`, laid out as argument errors show numbers
// ("2.0", "1.5", "0.001", "1e16", "1.5e-7").
std::string float_text(double value);

}  // namespace qs
