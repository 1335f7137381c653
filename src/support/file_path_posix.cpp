/*
 * Passes path text through std::u8string in both directions, so it is UTF-8 whatever the locale,
 * and turns a current-directory error into an empty optional.
 */
#include <system_error>

#include "support/file_path.hpp"

namespace qs {

FilePath path_from_utf8(std::string_view text) { return std::u8string(text.begin(), text.end()); }

std::string path_to_utf8(const FilePath& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::optional<FilePath> current_folder() {
    std::error_code ec;
    FilePath here = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return here;
}

}  // namespace qs
