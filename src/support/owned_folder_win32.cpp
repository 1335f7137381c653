#include "support/owned_folder.hpp"
#include "support/windows_headers.hpp"

namespace qs {

Result<void> check_private_folder(const FilePath& folder) {
    // Windows takes tray pictures as handles: nothing is written into the folder.
    const std::string shown = path_to_utf8(folder);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return make_error(ErrorKind::kNotFound, "`" + shown + "` is not an existing folder");
    if (folder.is_root())
        return make_error(ErrorKind::kRefused,
                          "`" + shown + "` is the root folder; name a folder of your own");
    return {};
}

}  // namespace qs
