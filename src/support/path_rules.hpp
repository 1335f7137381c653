// Lexical path rules of POSIX and of Windows, as text operations on UTF-8 paths. Nothing here
// touches the file system; either rule set runs on any system, so both are tested everywhere.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qs {

enum class PathRules {
    kPosix,    // '/' separates; a path is absolute when it starts with '/'
    kWindows,  // '\' and '/' separate; drive letters ("C:"), UNC shares ("\\server\share")
};

// The rules of the system the program runs on.
PathRules native_path_rules() noexcept;

// The separator the rules write: '/' or '\'.
char preferred_separator(PathRules rules) noexcept;

// The last component, trailing separators ignored ("a/b/" → "b"); nullopt when there is none
// ("", "/", "C:\", "\\server\share"). When `ext` is given and the name ends with it (and is longer
// than it), the name comes back without it.
std::optional<std::string> path_basename(PathRules rules, std::string_view path, std::string_view ext = {});

// Everything before the last component, with repeated separators collapsed and the rules' own
// separator: "a/b/c" → "a/b", "a" → ".", "/" → "/", "C:a" → "C:".
std::string path_dirname(PathRules rules, std::string_view path);

// The last component's extension with its dot (".png"); empty when it has none. A leading dot
// does not start one (".bashrc" → "").
std::string path_extname(PathRules rules, std::string_view path);

// Whether `path` names the same place whatever the current directory is: POSIX "/…"; Windows "C:\…"
// or "C:/…", or a UNC or device path. Windows "\a" (current drive) and "C:a" (current directory of
// drive C) are relative.
bool path_is_absolute(PathRules rules, std::string_view path);

// Resolves "." and ".." lexically and collapses separators; on Windows '/' becomes '\'. A ".." above
// the root is dropped, a leading ".." of a relative path kept; a trailing separator is kept.
// "" → ".".
std::string path_normalize(PathRules rules, std::string_view path);

// The parts joined by separators, then normalized; no parts, or only empty ones, give ".".
std::string path_join(PathRules rules, std::span<const std::string> parts);

// An absolute, normalized path: the parts are taken from right to left until one makes the result
// absolute, and `current_directory` (absolute) is put in front when none does. Windows: a part on
// another drive than the one already chosen is skipped, and "\a" takes the chosen drive. No trailing
// separator except on a root.
std::string path_resolve(PathRules rules, std::span<const std::string> parts,
                         std::string_view current_directory);

}  // namespace qs
