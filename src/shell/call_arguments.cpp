#include "shell/call_arguments.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace qs {
namespace {

constexpr char kGrave = '`';

std::string in_graves(std::string_view text) {
    std::string out(1, kGrave);
    out += text;
    out += kGrave;
    return out;
}

}  // namespace

Result<std::string> text_argument(const CallArguments& arguments, std::string_view command,
                                  std::string_view key) {
    if (std::holds_alternative<BytePayload>(arguments)) {
        return make_error("command " + std::string(command) + " expected a value for key " +
                          std::string(key) + " but the IPC call used a bytes payload");
    }
    const auto& json = std::get<nlohmann::json>(arguments);
    const auto it = json.is_object() ? json.find(key) : json.end();
    if (!json.is_object() || it == json.end()) {
        return make_error("command " + std::string(command) + " missing required key " + std::string(key));
    }
    if (!it->is_string()) {
        return make_error("invalid type: " + describe_json_value(*it) + ", expected a borrowed string");
    }
    return it->get<std::string>();
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args " + in_graves(key) + " for command " + in_graves(command) + ": " +
           std::string(reason);
}

std::string float_text(double value) {
    // Shortest round-trip digits, in scientific form: d[.ddd]e<exp>.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc{}) return "NaN";
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));

    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // to_chars never gives trailing zeros, except for zero itself ("0e+00").
    const int n = static_cast<int>(digits.size());
    const int k = exponent + 1;  // the value is 0.d1...dn x 10^k

    if (n <= k && k <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k - n), '0');
        out += ".0";
    } else if (1 <= k && k <= 16 && k < n) {
        out += digits.substr(0, static_cast<std::size_t>(k));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(k));
    } else if (-4 <= k && k <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-k), '0');
        out += digits;
    } else {
        out += digits.front();
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(k - 1);
    }
    return out;
}

std::string describe_json_value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
            return "null";
        case Type::boolean:
            return "boolean " + in_graves(value.get<bool>() ? "true" : "false");
        case Type::number_unsigned:
            return "integer " + in_graves(std::to_string(value.get<std::uint64_t>()));
        case Type::number_integer:
            return "integer " + in_graves(std::to_string(value.get<std::int64_t>()));
        case Type::number_float:
            return "floating point " + in_graves(float_text(value.get<double>()));
        case Type::array:
            return "sequence";
        case Type::object:
            return "map";
        case Type::string:
            return "string " + in_graves(value.get_ref<const std::string&>());
        case Type::binary:
            return "byte array";
        case Type::discarded:
            break;
    }
    return "unknown value";
}

}  // namespace qs
