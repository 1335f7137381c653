#include "support/download_names.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace qs {
namespace {

// Room for " (n)" and a partial file's suffix under the 255 bytes a Linux file system takes.
constexpr std::size_t kLongestName = 200;
// Longer than this after the last dot is a name with a dot in it, not an extension.
constexpr std::size_t kLongestExtension = 16;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           starts_with_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

// Where the extension of `name` starts (its dot), or name.size() when it has none. Archives
// keep both parts: "backup.tar.gz".
std::size_t extension_start(std::string_view name) {
    for (const std::string_view archive : {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"}) {
        if (name.size() > archive.size() && ends_with_ignoring_case(name, archive))
            return name.size() - archive.size();
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension)
        return name.size();
    return dot;
}

// `text` cut to at most `size` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t size) {
    if (text.size() <= size) return text;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0U) == 0x80U) --size;
    return text.substr(0, size);
}

std::string safe_name(std::string_view suggested) {
    std::string name;
    name.reserve(suggested.size());
    for (const char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        name += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) ? '_' : c;
    }
    const std::size_t first = name.find_first_not_of(". ");
    if (first == std::string::npos) return {};
    name.erase(0, first);
    name.erase(name.find_last_not_of(". ") + 1);
    if (name.size() > kLongestName) {
        const std::size_t dot = extension_start(name);
        const std::string extension = name.substr(dot);
        std::string stem(cut_utf8(std::string_view(name).substr(0, dot), kLongestName - extension.size()));
        name = stem + extension;
    }
    return name;
}

// Whether `name` was made from the address itself rather than given by the page or the server.
bool named_after_address(std::string_view name, std::string_view uri) {
    const std::size_t slash = uri.rfind('/');
    const std::string tail = safe_name(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
    if (tail.empty()) return false;
    if (name == tail) return true;
    const std::string_view stem = std::string_view(name).substr(0, extension_start(name));
    // A short stem ("x") says nothing: a long base64 tail or an identifier holds it by chance.
    return stem.size() >= 4 && tail.find(stem) != std::string::npos;
}

}  // namespace

std::string_view extension_for_mime_type(std::string_view mime_type) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kExtensions = {{
        {"application/json", ".json"}, {"application/pdf", ".pdf"}, {"application/zip", ".zip"},
        {"application/gzip", ".gz"},   {"application/xml", ".xml"}, {"audio/mpeg", ".mp3"},
        {"audio/ogg", ".ogg"},         {"audio/wav", ".wav"},       {"audio/webm", ".weba"},
        {"image/bmp", ".bmp"},         {"image/gif", ".gif"},       {"image/jpeg", ".jpg"},
        {"image/png", ".png"},         {"image/svg+xml", ".svg"},   {"image/webp", ".webp"},
        {"text/css", ".css"},          {"text/csv", ".csv"},        {"text/html", ".html"},
        {"text/markdown", ".md"},      {"text/plain", ".txt"},      {"text/xml", ".xml"},
        {"video/mp4", ".mp4"},         {"video/ogg", ".ogv"},       {"video/webm", ".webm"},
    }};
    // "text/plain; charset=utf-8" is text/plain.
    const std::string_view type = mime_type.substr(0, mime_type.find(';'));
    for (const auto& [known, extension] : kExtensions) {
        if (type.size() == known.size() && starts_with_ignoring_case(type, known)) return extension;
    }
    return {};
}

std::string download_file_name(std::string_view suggested, std::string_view uri, std::string_view mime_type) {
    std::string name = safe_name(suggested);
    const bool opaque_address =
        starts_with_ignoring_case(uri, "data:") || starts_with_ignoring_case(uri, "blob:");
    if (name.empty() || (opaque_address && named_after_address(name, uri)))
        return "download" + std::string(extension_for_mime_type(mime_type));
    return name;
}

std::string numbered_file_name(std::string_view name, int n) {
    if (n == 0) return std::string(name);
    const std::size_t dot = extension_start(name);
    return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" + std::string(name.substr(dot));
}

}  // namespace qs
