// The `path` command set: path text by the rules of the system the program runs on, and the
// user's and the program's folders by name.
//   plugin:path|basename           {"path", "ext"?} → text
//   plugin:path|dirname            {"path"} → text
//   plugin:path|extname            {"path"} → text
//   plugin:path|is_absolute        {"path"} → boolean
//   plugin:path|join               {"paths": [text]} → text
//   plugin:path|normalize          {"path"} → text
//   plugin:path|resolve            {"paths": [text]} → text
//   plugin:path|resolve_directory  {"directory"} → text
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "shell/page_call.hpp"
#include "support/file_path.hpp"
#include "support/path_rules.hpp"

namespace qs {

// The longest path text a command takes, in bytes (the longest path Windows accepts, in UTF-16
// units); for `join` and `resolve` it bounds all parts together.
inline constexpr std::size_t kLongestPathText = 32767;

struct PathContext {
    PathRules rules = native_path_rules();
    // Where the system keeps a folder of the user's or the program's; none when it has no such folder.
    std::function<std::optional<FilePath>(KnownFolder)> known_folder;
    // The process's current directory, absolute; none when it cannot be told.
    std::function<std::optional<std::string>()> current_directory;
    // The program's identifier: the name of its own folders under the user's ("com.quillstone.app").
    std::string app_identifier;
};

// The current directory as UTF-8 text.
std::optional<std::string> process_current_directory();

}  // namespace qs
