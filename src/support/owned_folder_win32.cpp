#include <system_error>

#include "support/owned_folder.hpp"

namespace qs {

Result<void> check_private_folder(const std::filesystem::path& folder) {
    // Windows takes tray pictures as handles: nothing is written into the folder.
    const std::string shown = folder.string();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return make_error(ErrorKind::kNotFound, "`" + shown + "` is not an existing folder");
    if (folder == folder.root_path())
        return make_error(ErrorKind::kRefused,
                          "`" + shown + "` is the root folder; name a folder of your own");
    return {};
}

}  // namespace qs
