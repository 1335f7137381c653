// Typed reading of a page call's arguments, with the error texts pages receive.
#pragma once

#include <cstdint>
#include <optional>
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

// The arguments of a built-in command: an object, read key by key. Each reader rejects the call,
// with a text that names the key, and returns nullopt when the key is missing or of the wrong type;
// the caller then returns at once.
class ObjectArguments {
public:
    explicit ObjectArguments(PageCall& call) : call_(call) {}

    // False (after rejecting the call) when the arguments are not an object. Call it first.
    bool readable();
    // The value under `key`; nullptr when it is missing.
    [[nodiscard]] const nlohmann::json* find(std::string_view key) const;

    std::optional<std::string> text(std::string_view key);
    std::optional<bool> boolean(std::string_view key);
    std::optional<double> number(std::string_view key);
    // A whole number that page script holds exactly (at most 2^53 either way).
    std::optional<std::int64_t> whole_number(std::string_view key);

    // Rejects the call with "invalid args `<key>` for command `<command>`: <reason>".
    void reject(std::string_view key, std::string_view reason);
    // Rejects the call and gives nullopt, for readers built on this one.
    template <typename T>
    std::optional<T> fail(std::string_view key, std::string_view reason) {
        reject(key, reason);
        return std::nullopt;
    }

private:
    // The value under `key`, or a rejection for a missing key.
    const nlohmann::json* required(std::string_view key);

    PageCall& call_;
    const nlohmann::json* args_ = nullptr;
};

// The member `key` of `value`; nullptr when `value` is not an object or has no such member. The
// checked way to read into a JSON object a page sent: its const `operator[]` assumes the key is there.
const nlohmann::json* find_member(const nlohmann::json& value, std::string_view key);

// How a JSON value of the wrong type is described ("integer `5`", "map", ...).
std::string describe_json_value(const nlohmann::json& value);

// The shortest text that reads back as `value`, laid out as argument errors show numbers
// ("2.0", "1.5", "0.001", "1e16", "1.5e-7").
std::string float_text(double value);

}  // namespace qs
