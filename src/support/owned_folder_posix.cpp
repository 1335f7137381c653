/*
 * Checks that a folder belongs to the user alone, and makes per-run folders that live as long as a
 * file lock. Creating a run folder locks a file inside it and keeps the descriptor open, so a held
 * lock marks a run that still goes. The destructor and the clean-up at a later start both remove
 * the noted outside folders first and the run folder after them. The system drops the lock when a
 * process dies, which is how a killed run is recognised.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/owned_folder.hpp"

namespace qs {
namespace {

// Creation and clean-up must agree on this name, since the clean-up judges a folder by the lock on
// this file.
constexpr const char* kLockName = ".lock";
constexpr const char* kElsewhereName = ".elsewhere";

// The lock file of a run folder, opened; -1 on failure.
int open_lock(const std::filesystem::path& folder) {
    // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep
    // the lock held after the run ended. O_NOFOLLOW makes the open fail on a symbolic link.
    return ::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Removes the folders a run folder noted as made elsewhere, one path a line. Read without
// std::getline, whose character widening the program would otherwise carry in its symbol table.
void remove_noted(const std::filesystem::path& run_folder) {
    // A run that noted nothing has no such file; the text then stays empty and the loop does
    // nothing.
    std::ifstream in(run_folder / kElsewhereName, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::error_code ignored;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Blank lines are skipped, and a failed removal does not stop the ones after it.
        if (end > start) std::filesystem::remove_all(text.substr(start, end - start), ignored);
        start = end + 1;
    }
}

}  // namespace

Result<void> check_private_folder(const FilePath& folder) {
    const std::string shown = folder.string();
    std::error_code error;
    // Symbolic links and ".." are resolved first, so the rules below judge the folder itself, and
    // a link to the root is still recognised as the root.
    const std::filesystem::path real = std::filesystem::canonical(folder, error);
    if (error)
        return make_error(ErrorKind::kNotFound,
                          "`" + shown + "` is not an existing folder: " + error.message());
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0)
        return make_error(ErrorKind::kNotFound,
                          "`" + shown + "` is not an existing folder: " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return make_error(ErrorKind::kRefused, "`" + shown + "` is not a folder");
    if (real == real.root_path())
        return make_error(ErrorKind::kRefused,
                          "`" + shown + "` is the root folder; name a folder of your own");
    if (info.st_uid != ::geteuid())
        return make_error(ErrorKind::kRefused, "`" + shown + "` belongs to another user");
    // One write bit for group or others is enough to refuse: 0755 passes, while 0775 leaves 0020
    // after the mask.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return make_error(
            ErrorKind::kRefused,
            "`" + shown + "` may be written by other users; name a folder only you can write to");
    return {};
}

Result<std::unique_ptr<RunFolder>> RunFolder::create(const std::filesystem::path& base,
                                                     std::string_view prefix) {
    std::error_code error;
    if (!std::filesystem::is_directory(base, error)) {
        // The system's folder (the user's runtime or cache folder), with what is missing above it.
        std::filesystem::path made;
        for (const auto& part : base) {
            made /= part;
            // An existing level counts as made, so for "a/b" with "a" present only "b" is new.
            if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
                return make_error(ErrorKind::kPlatform,
                                  "cannot create " + made.string() + ": " + std::strerror(errno));
        }
    }
    // Made and locked under a name the clean-up of another run passes over, then given its own:
    // a run folder is never seen without its lock held.
    const std::string unique = "XXXXXX";
    std::string pattern = (base / (".new-" + std::string(prefix) + "-" + unique)).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return make_error(ErrorKind::kPlatform,
                          "cannot create a folder in " + base.string() + ": " + std::strerror(errno));
    const std::filesystem::path made = pattern;
    // mkdtemp has replaced the six X in place, so ".new-run-a1B2c3" becomes "run-a1B2c3".
    const std::filesystem::path path =
        base / (std::string(prefix) + "-" + pattern.substr(pattern.size() - unique.size()));
    const int lock = open_lock(made);
    // The lock belongs to the open file and not to its path, so it stays held across the rename.
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0 || ::rename(made.c_str(), path.c_str()) != 0) {
        // The text is taken before close and remove_all, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        if (lock >= 0) ::close(lock);
        std::filesystem::remove_all(made, error);
        return make_error(ErrorKind::kPlatform, "cannot set up " + path.string() + ": " + reason);
    }
    return std::unique_ptr<RunFolder>(new RunFolder(path, lock));
}

// The list of noted folders lies inside the run folder, so it is read before that is removed. The
// lock goes last, so that another run's clean-up does not take the folder for stale while it is
// being emptied.
RunFolder::~RunFolder() {
    std::error_code ignored;
    remove_noted(path_);
    std::filesystem::remove_all(path_, ignored);
    ::close(lock_);
}

void RunFolder::note_elsewhere(const std::filesystem::path& folder) const {
    std::ofstream(path_ / kElsewhereName, std::ios::app) << folder.string() << '\n';
}

std::size_t remove_stale_run_folders(const std::filesystem::path& base, std::string_view prefix) {
    const std::string start = std::string(prefix) + "-";
    std::vector<std::filesystem::path> stale;
    std::error_code error;
    // If `base` cannot be opened, the iterator is already at its end and the result is 0.
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code ignored;
        if (name.rfind(start, 0) != 0 || entry.is_symlink(ignored) || !entry.is_directory(ignored)) continue;
        // A run that still goes holds its lock.
        const int lock = ::open((entry.path() / kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue;
        }
        if (lock >= 0) ::close(lock);
        stale.push_back(entry.path());
    }
    // Removal waits until the listing is over, so the directory is not changed under its iterator.
    for (const auto& folder : stale) {
        std::error_code ignored;
        remove_noted(folder);
        std::filesystem::remove_all(folder, ignored);
    }
    return stale.size();
}

}  // namespace qs
