/*
 * Works out per-user directories from values the caller passes in: an environment lookup, the home
 * directory and the text of a user directories file. Base directories come from a variable or a
 * default below home; user directories come from shell-style assignments parsed line by line. A
 * result is an absolute path, and nullopt means that no usable one was found.
 */
#include "support/xdg_dirs.hpp"

namespace qs {
namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // Also drops '\r', so files with CRLF line ends parse the same way.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Stops at one character so that the root "/" survives.
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The value of a line `KEY="value"`, with the shell's backslash escapes taken out.
std::optional<std::string> quoted_value(std::string_view value) {
    // The size check matters for a lone quote, which is both first and last character.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Skips the backslash and keeps what follows it; a backslash at the very end has nothing
        // to escape and is kept.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

}  // namespace

std::optional<std::string> xdg_base_directory(const EnvironmentLookup& environment, std::string_view variable,
                                              std::string_view home, std::string_view default_under_home) {
    // An unset, empty or relative value is ignored in favour of the default below home.
    if (auto value = environment(variable); value && value->starts_with('/'))
        return without_trailing_slashes(std::move(*value));
    if (!home.starts_with('/')) return std::nullopt;
    return without_trailing_slashes(std::string(home)) + "/" + std::string(default_under_home);
}

std::optional<std::string> xdg_user_directory(std::string_view user_dirs_text, std::string_view key,
                                              std::string_view home) {
    // The last usable line for the key wins; an unusable one is skipped and leaves an earlier
    // result in place.
    std::optional<std::string> found;
    while (!user_dirs_text.empty()) {
        const std::size_t end = user_dirs_text.find('\n');
        const std::string_view line = trim(user_dirs_text.substr(0, end));
        user_dirs_text.remove_prefix(end == std::string_view::npos ? user_dirs_text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || trim(line.substr(0, equals)) != key) continue;
        auto value = quoted_value(trim(line.substr(equals + 1)));
        if (!value) continue;
        constexpr std::string_view kHome = "$HOME";
        // The name must end right there, so "$HOMES/x" is not expanded. With home "/home/u/",
        // "$HOME/Music" becomes "/home/u/Music".
        if (value->starts_with(kHome) && (value->size() == kHome.size() || (*value)[kHome.size()] == '/')) {
            if (!home.starts_with('/')) continue;
            found = without_trailing_slashes(std::string(home)) + value->substr(kHome.size());
        } else if (value->starts_with('/')) {
            found = std::move(*value);
        } else {
            continue;
        }
        *found = without_trailing_slashes(std::move(*found));
    }
    // An entry that points at home itself counts as not set. Both sides have lost their trailing
    // slashes, so "$HOME/" matches as well.
    if (found && *found == without_trailing_slashes(std::string(home))) return std::nullopt;
    return found;
}

}  // namespace qs
