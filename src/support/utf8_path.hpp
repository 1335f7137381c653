// Paths to and from UTF-8 text, the encoding pages and the manifest use, on every system (a plain
// std::string would be read in the system's narrow encoding on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qs {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::u8string(text.begin(), text.end());
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace qs
