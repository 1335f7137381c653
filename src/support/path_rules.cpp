/*
 * Takes paths apart and puts them together again as plain text, under POSIX or Windows rules
 * chosen by the caller. The public functions mostly run the same way: split yields device, root
 * and components, the function changes the components, and assemble writes them with the preferred
 * separator. Joining and resolving first build one long text and leave the dots to path_normalize.
 * The components are views into the text given to split, so that text must outlive them.
 */
#include "support/path_rules.hpp"

#include <algorithm>
#include <vector>

namespace qs {
namespace {

// Under POSIX rules a backslash is an ordinary character of a name.
bool is_separator(PathRules rules, char c) { return c == '/' || (rules == PathRules::kWindows && c == '\\'); }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only ASCII letters change, whatever the locale; the bytes of other UTF-8 characters pass through
// as they are.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Devices match without regard to ASCII case, so "c:" equals "C:". Since split writes shares with
// backslashes, "//Srv/Share" also matches "\\srv\share". Different lengths never match.
bool same_device(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

// A path taken apart: a Windows device ("C:" or "\\server\share", written with '\'), whether a
// root separator follows it, the non-empty components, and whether the text ends in a separator.
struct PathParts {
    std::string device;
    // Separate from the device because "C:a" has a device and no root, while "\a" has a root and
    // no device.
    bool rooted = false;
    bool unc = false;
    // Views into the text passed to split, valid only while that text lives.
    std::vector<std::string_view> components;
    bool trailing_separator = false;
};

// The end of the run of non-separators that starts at `from`.
std::size_t component_end(PathRules rules, std::string_view path, std::size_t from) {
    while (from < path.size() && !is_separator(rules, path[from])) ++from;
    return from;
}

// Reads the device first, then the root, then the components. "C:\a\\b" gives device "C:", rooted,
// and the components "a" and "b"; "C:a" gives the same device without a root.
PathParts split(PathRules rules, std::string_view path) {
    PathParts parts;
    std::size_t at = 0;
    if (rules == PathRules::kWindows) {
        if (path.size() >= 2 && is_separator(rules, path[0]) && is_separator(rules, path[1])) {
            // \\server\share: both names must be there, else it is a rooted path like any other.
            const std::size_t server_end = component_end(rules, path, 2);
            // Index 2 is where the server name starts, so "///a" has an empty one and falls
            // through to an ordinary rooted path, as does "\\server" with nothing after it.
            if (server_end > 2 && server_end < path.size()) {
                const std::size_t share_end = component_end(rules, path, server_end + 1);
                if (share_end > server_end + 1) {
                    parts.device = "\\\\";
                    parts.device += path.substr(2, server_end - 2);
                    parts.device += '\\';
                    parts.device += path.substr(server_end + 1, share_end - server_end - 1);
                    parts.unc = true;
                    // A share counts as rooted even when no separator follows it, so
                    // "\\server\share" is absolute.
                    parts.rooted = true;
                    at = share_end;
                }
            }
        } else if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
            parts.device = std::string(path.substr(0, 2));
            at = 2;
        }
    }
    if (!parts.unc && at < path.size() && is_separator(rules, path[at])) parts.rooted = true;
    while (at < path.size()) {
        while (at < path.size() && is_separator(rules, path[at])) ++at;
        const std::size_t end = component_end(rules, path, at);
        if (end > at) parts.components.push_back(path.substr(at, end - at));
        at = end;
    }
    parts.trailing_separator = !parts.components.empty() && !path.empty() && is_separator(rules, path.back());
    return parts;
}

// The root separator comes from `rooted` alone and a trailing one needs a component, so a bare
// root is never written with two.
std::string assemble(PathRules rules, const PathParts& parts, bool trailing) {
    const char separator = preferred_separator(rules);
    std::string out = parts.device;
    if (parts.rooted) out += separator;
    for (std::size_t i = 0; i < parts.components.size(); ++i) {
        if (i > 0) out += separator;
        out += parts.components[i];
    }
    if (trailing && !parts.components.empty()) out += separator;
    return out;
}

// The components with "." dropped and ".." taken back where it can be.
std::vector<std::string_view> without_dots(const PathParts& parts) {
    // For "a/../../b" the first ".." takes back "a", the second finds nothing and is kept, and the
    // result is "..", "b". With a root the second is dropped, leaving "b".
    std::vector<std::string_view> kept;
    for (std::string_view component : parts.components) {
        if (component == ".") continue;
        if (component == "..") {
            // A kept ".." cannot be taken back: "../.." means two levels up, not none.
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
                continue;
            }
            if (parts.rooted) continue;  // nothing above the root
        }
        kept.push_back(component);
    }
    return kept;
}

// A root such as "/" or "C:\" has no components and so keeps its separator, without which "C:\"
// would turn into the relative "C:".
std::string without_trailing_separator(PathRules rules, std::string path) {
    if (!split(rules, path).components.empty() && is_separator(rules, path.back())) path.pop_back();
    return path;
}

}  // namespace

char preferred_separator(PathRules rules) noexcept { return rules == PathRules::kWindows ? '\\' : '/'; }

std::optional<std::string> path_basename(PathRules rules, std::string_view path, std::string_view ext) {
    const PathParts parts = split(rules, path);
    if (parts.components.empty()) return std::nullopt;
    std::string_view name = parts.components.back();
    // The strict comparison keeps a name that is nothing but the extension: ".png" with `ext`
    // ".png" stays ".png".
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.remove_suffix(ext.size());
    return std::string(name);
}

std::string path_dirname(PathRules rules, std::string_view path) {
    PathParts parts = split(rules, path);
    if (!parts.components.empty()) parts.components.pop_back();
    std::string out = assemble(rules, parts, false);
    // Empty only when there is no device, no root and no component left, as for "a" or "".
    return out.empty() ? "." : out;
}

std::string path_extname(PathRules rules, std::string_view path) {
    const PathParts parts = split(rules, path);
    if (parts.components.empty()) return {};
    const std::string_view name = parts.components.back();
    const std::size_t dot = name.rfind('.');
    // A dot in front marks a hidden name and not an extension; "a.tar.gz" gives ".gz", and "a."
    // gives ".".
    if (dot == std::string_view::npos || dot == 0) return {};
    if (name.find_first_not_of('.') == std::string_view::npos) return {};  // ".."
    return std::string(name.substr(dot));
}

bool path_is_absolute(PathRules rules, std::string_view path) {
    const PathParts parts = split(rules, path);
    if (rules == PathRules::kPosix) return parts.rooted;
    return parts.unc || (!parts.device.empty() && parts.rooted);
}

std::string path_normalize(PathRules rules, std::string_view path) {
    PathParts parts = split(rules, path);
    // Decided before the dots are resolved, so "a/../" becomes "./". For a bare root the separator
    // is the root itself and does not count as trailing.
    const bool trailing =
        !path.empty() && is_separator(rules, path.back()) && (!parts.components.empty() || !parts.rooted);
    std::vector<std::string_view> kept = without_dots(parts);
    parts.components = std::move(kept);
    if (parts.components.empty() && !parts.rooted) {
        // The device stays in front of the dot: "C:" becomes "C:.", the current directory of that
        // drive.
        std::string out = parts.device + ".";
        if (trailing) out += preferred_separator(rules);
        return out;
    }
    return assemble(rules, parts, trailing);
}

std::string path_join(PathRules rules, std::span<const std::string> parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        // A part that starts with a separator may still leave two in a row; path_normalize
        // collapses them, so "a" and "/b" give "a/b".
        if (!joined.empty() && !is_separator(rules, joined.back())) joined += preferred_separator(rules);
        joined += part;
    }
    return joined.empty() ? "." : path_normalize(rules, joined);
}

std::string path_resolve(PathRules rules, std::span<const std::string> parts,
                         std::string_view current_directory) {
    const char separator = preferred_separator(rules);
    std::string device;
    bool absolute = false;
    std::string tail;
    // Right to left: the parts, then the current directory.
    for (std::size_t step = parts.size() + 1; step-- > 0;) {
        const std::string_view part = step == 0 ? current_directory : std::string_view(parts[step - 1]);
        if (part.empty()) continue;
        const PathParts split_part = split(rules, part);
        if (!split_part.device.empty()) {
            // A part on another drive adds nothing, neither components nor a root.
            if (!device.empty() && !same_device(device, split_part.device)) continue;
            if (device.empty()) device = split_part.device;
        }
        // Once a root is found, later rounds only look for a drive. For "\a" with current
        // directory "C:\x", the tail stays "a\" and the second round supplies "C:", giving "C:\a".
        if (!absolute) {
            std::string front;
            for (std::string_view component : split_part.components) {
                front += component;
                front += separator;
            }
            // Parts come from right to left, so each goes in front; its components all end in a
            // separator and join the tail directly. "/a" and "b" build "b/" and then "a/b/".
            tail.insert(0, front);
            absolute = split_part.rooted;
        }
        if (absolute && (rules == PathRules::kPosix || !device.empty())) break;
    }
    // A drive that is not the current directory's: its root stands in for its current directory.
    std::string out = device;
    // With "D:b" and current directory "C:\x", the latter is skipped, and this separator makes the
    // result "D:\b".
    out += separator;
    out += tail;
    return without_trailing_separator(rules, path_normalize(rules, out));
}

}  // namespace qs
