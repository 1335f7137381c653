#include <limits>

#include "support/file_path.hpp"
#include "support/utf16.hpp"
#include "support/windows_headers.hpp"

namespace qs {
namespace {

bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

// The root name's length: 2 for a drive, "C:" (any character before the colon), else 0. As for the
// C++ library on this system, "\\server\share" has no root name: it is a root directory and names.
std::size_t root_name_length(std::wstring_view path) noexcept {
    return path.size() >= 2 && path[1] == L':' ? 2 : 0;
}

bool has_root_directory(std::wstring_view path) noexcept {
    const std::size_t root = root_name_length(path);
    return root < path.size() && is_separator(path[root]);
}

// Whether the last component is a name: not after a separator, not the root name itself.
bool has_filename(std::wstring_view path) noexcept {
    return !path.empty() && !is_separator(path.back()) && path.size() > root_name_length(path);
}

}  // namespace

bool FilePath::is_absolute() const noexcept {
    return root_name_length(native_) > 0 && has_root_directory(native_);
}

bool FilePath::is_root() const noexcept {
    if (native_.empty()) return false;
    for (std::size_t at = root_name_length(native_); at < native_.size(); ++at) {
        if (!is_separator(native_[at])) return false;
    }
    return true;
}

FilePath& FilePath::operator/=(const FilePath& other) {
    const std::wstring_view theirs = other.native_;
    const std::size_t their_root = root_name_length(theirs);
    const std::size_t our_root = root_name_length(native_);
    if (other.is_absolute() ||
        (their_root > 0 && theirs.substr(0, their_root) != std::wstring_view(native_).substr(0, our_root))) {
        native_ = other.native_;
        return *this;
    }
    if (has_root_directory(theirs)) {
        native_.resize(our_root);
    } else if (has_filename(native_)) {
        native_ += preferred_separator;
    }
    native_ += theirs.substr(their_root);
    return *this;
}

FilePath path_from_utf8(std::string_view text) {
    auto wide = to_utf16(text);
    if (!wide) return {};
    return FilePath(std::move(*wide));
}

std::string path_to_utf8(const FilePath& path) {
    const std::wstring& wide = path.native();
    if (wide.empty() || wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    // Without WC_ERR_INVALID_CHARS an unpaired surrogate becomes U+FFFD.
    const int length = static_cast<int>(wide.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

std::optional<FilePath> current_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return FilePath(std::move(buffer));
        }
        buffer.resize(length);  // the size it needs, its closing null included
    }
}

}  // namespace qs
