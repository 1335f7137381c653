#include <string>

#include "support/private_folder.hpp"
#include "support/windows_error_text.hpp"
#include "support/windows_headers.hpp"

namespace qs {
namespace {

bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

bool is_folder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes `path` after whatever is missing above it, from the top down. A folder that exists already,
// or that another process makes meanwhile, is fine; a root is never made.
DWORD make_folders(std::wstring path) {
    while (path.size() > 1 && is_separator(path.back())) path.pop_back();
    if (path.empty() || FilePath(path).is_root() || is_folder(path)) return ERROR_SUCCESS;
    if (const std::size_t last = path.find_last_of(L"\\/"); last != std::wstring::npos && last > 0) {
        if (const DWORD code = make_folders(path.substr(0, last)); code != ERROR_SUCCESS) return code;
    }
    if (::CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
    const DWORD code = ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS && is_folder(path)) return ERROR_SUCCESS;
    return code;
}

}  // namespace

Result<void> create_private_folder(const FilePath& folder) {
    if (const DWORD code = make_folders(folder.native()); code != ERROR_SUCCESS)
        return make_error(ErrorKind::kPlatform, windows_error_text(code));
    return {};
}

}  // namespace qs
