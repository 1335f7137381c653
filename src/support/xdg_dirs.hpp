// The XDG rules for a user's folders: base directories from XDG_* variables with their defaults
// under the home folder, and the named folders of user-dirs.dirs. Pure text work: the caller
// supplies the environment and the file's text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

// An environment variable's value; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The base directory `variable` ("XDG_CONFIG_HOME"): its value when that is an absolute path,
// otherwise `home` joined with `default_under_home` (".config"). A relative value is ignored, as the
// rules say; nullopt when it must be taken from a home folder that is not known.
std::optional<std::string> xdg_base_directory(const EnvironmentLookup& environment, std::string_view variable,
                                              std::string_view home, std::string_view default_under_home);

// The folder `key` ("XDG_DOWNLOAD_DIR") of a user-dirs.dirs text: the last line that sets it, with
// "$HOME" at its start replaced by `home`. Only "$HOME/…" and absolute values count; a folder set to
// the home folder itself is switched off. nullopt when the file does not name it.
std::optional<std::string> xdg_user_directory(std::string_view user_dirs_text, std::string_view key,
                                              std::string_view home);

}  // namespace qs
