#include <cerrno>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "support/private_folder.hpp"

namespace qs {
namespace {

constexpr mode_t kPrivate = S_IRWXU;

Error system_error(const FilePath& folder, int code) {
    return make_error(ErrorKind::kPlatform, "cannot make the folder " + folder.string() +
                                                " private: " + std::generic_category().message(code) +
                                                " (os error " + std::to_string(code) + ")");
}

}  // namespace

Result<void> create_private_folder(const FilePath& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec)
        return make_error(ErrorKind::kPlatform,
                          ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    // The umask can only take bits away; the mode is set exactly once the folder is there.
    if (::mkdir(folder.c_str(), kPrivate) != 0 && errno != EEXIST) return system_error(folder, errno);

    // Checked and changed by name: only this user can rename what is inside a folder of the user's
    // own (their data folder), so the name stands for the same folder from the look to the change.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return system_error(folder, errno);
    if (!S_ISDIR(info.st_mode)) return system_error(folder, ENOTDIR);
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != kPrivate &&
        ::chmod(folder.c_str(), kPrivate) != 0)
        return system_error(folder, errno);
    return {};
}

}  // namespace qs
