/*
 * Reads typed values out of a page call's arguments and words the errors for those that don't fit.
 * ObjectArguments keeps a pointer to the call's JSON once readable() has accepted it; its typed
 * readers fetch the key through required(), test the JSON type and reject the call on a mismatch.
 * text_argument instead returns its error and leaves the reply to its caller. Wrong values are
 * worded by describe_json_value, which lays out floats with float_text.
 */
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
    // Bytes are ruled out first because the std::get below throws when the variant holds a payload
    // instead of JSON.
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

bool ObjectArguments::readable() {
    const auto* json = std::get_if<nlohmann::json>(&call_.arguments);
    // get_if gives null for a byte payload, so bytes, arrays and bare values share one rejection.
    // `args_` points into the call itself, whose arguments must stay in place while they are read.
    if (json != nullptr && json->is_object()) {
        args_ = json;
        return true;
    }
    call_.reply.reject("command " + call_.command + " expects an object of arguments");
    return false;
}

// Dereferences `args_`, which is null until readable() has returned true.
const nlohmann::json* ObjectArguments::find(std::string_view key) const { return find_member(*args_, key); }

const nlohmann::json* find_member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// A key holding JSON null counts as present: it passes here and is turned down by the typed
// reader, for example with "expected a text, got null".
const nlohmann::json* ObjectArguments::required(std::string_view key) {
    const nlohmann::json* value = find(key);
    if (value == nullptr) reject(key, "missing required key");
    return value;
}

std::optional<std::string> ObjectArguments::text(std::string_view key) {
    const nlohmann::json* value = required(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string())
        return fail<std::string>(key, "expected a text, got " + describe_json_value(*value));
    return value->get<std::string>();
}

std::optional<bool> ObjectArguments::boolean(std::string_view key) {
    const nlohmann::json* value = required(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_boolean())
        return fail<bool>(key, "expected true or false, got " + describe_json_value(*value));
    return value->get<bool>();
}

std::optional<double> ObjectArguments::number(std::string_view key) {
    const nlohmann::json* value = required(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_number())
        return fail<double>(key, "expected a number, got " + describe_json_value(*value));
    return value->get<double>();
}

std::optional<std::int64_t> ObjectArguments::whole_number(std::string_view key) {
    constexpr std::int64_t kLargest = std::int64_t{1} << 53;
    const nlohmann::json* value = required(key);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= static_cast<std::uint64_t>(kLargest)) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_integer() && value->get<std::int64_t>() >= -kLargest &&
        value->get<std::int64_t>() <= kLargest) {
        return value->get<std::int64_t>();
    }
    // A float lands here even without a fraction: 2.0 is stored as floating point, matches neither
    // integer test and is reported as "floating point `2.0`".
    return fail<std::int64_t>(key, "expected a whole number, got " + describe_json_value(*value));
}

void ObjectArguments::reject(std::string_view key, std::string_view reason) {
    call_.reply.reject(invalid_args_text(call_.command, key, reason));
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
    return "invalid args " + in_graves(key) + " for command " + in_graves(command) + ": " +
           std::string(reason);
}

// Splits the scientific form into sign, digits and exponent, then places the decimal point
// according to the size of the value.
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
    // Dropping the point leaves only significant digits: "1.5e-07" gives "15".
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars accepts a minus sign but no plus, so "+03" would fail to parse and leave the
    // exponent at 0.
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // to_chars never gives trailing zeros, except for zero itself ("0e+00").
    const int n = static_cast<int>(digits.size());
    // For 1500 the scientific form is 1.5e+03, so the digits are "15", n is 2 and k is 4.
    const int k = exponent + 1;  // the value is 0.d1...dn x 10^k

    // Whole values: 1500 gets k - n = 2 zeros and becomes "1500.0". The limit of 16 keeps 1e15 (k
    // = 16) written out, while 1e16 (k = 17) falls through to the exponent form. Zero has n = k =
    // 1 and gives "0.0".
    if (n <= k && k <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k - n), '0');
        out += ".0";
    } else if (1 <= k && k <= 16 && k < n) {
        // The point falls inside the digits: 1.5 has k = 1 and n = 2, so one digit goes before it.
        out += digits.substr(0, static_cast<std::size_t>(k));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(k));
    } else if (-4 <= k && k <= 0) {
        // Small fractions: 0.001 has k = -2, which puts two zeros between the point and the "1".
        // The smallest power of ten written this way is 0.00001, with k = -4.
        out += "0.";
        out.append(static_cast<std::size_t>(-k), '0');
        out += digits;
    } else {
        // Exponent form for what remains: 1.5e-7 has k = -6, so the exponent is written as k - 1 =
        // -7, without the padding zero to_chars adds. A single digit gets no point, as in "1e16".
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
        // The JSON parser stores non-negative integers as unsigned and negative ones as signed;
        // both are worded alike, and reading each in its own type keeps large unsigned values
        // intact.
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
            // The page's text is quoted whole, with no shortening or escaping, so the error grows
            // with the value sent.
            return "string " + in_graves(value.get_ref<const std::string&>());
        case Type::binary:
            return "byte array";
        case Type::discarded:
            break;
    }
    return "unknown value";
}

}  // namespace qs
