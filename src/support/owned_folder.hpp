// Folders the program writes files of its own into: a folder a page names must be the user's alone,
// and the program's per-run folders go with their run, or at the next start after a killed one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/file_path.hpp"
#include "support/result.hpp"

namespace qs {

// Whether `folder` is an existing folder that the user running the program owns and nobody else
// may write to, and not the root of the file system. Nothing is created. The error says which rule
// failed and names the folder. On Windows, where no file is written into such a folder, it must
// exist and be a folder.
Result<void> check_private_folder(const FilePath& folder);

// A folder of this run, `<base>/<prefix>-<id>`, mode 0700, held by a lock while the run lasts and
// removed with everything in it when the RunFolder goes. POSIX only.
class RunFolder {
public:
    // Makes the folder (and `base` with what is missing above it, mode 0700).
    static Result<std::unique_ptr<RunFolder>> create(const std::filesystem::path& base,
                                                     std::string_view prefix);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    // Notes a folder made for this run outside it (e.g. in a folder a page named), so that a
    // later run removes it when this run was killed before it could. `folder` must not hold
    // anything else.
    void note_elsewhere(const std::filesystem::path& folder) const;

private:
    RunFolder(std::filesystem::path path, int lock) : path_(std::move(path)), lock_(lock) {}
    std::filesystem::path path_;
    int lock_;
};

// Removes the folders `<base>/<prefix>-*` whose run is over (their lock is free), with the folders
// they noted elsewhere. Returns how many it removed.
std::size_t remove_stale_run_folders(const std::filesystem::path& base, std::string_view prefix);

}  // namespace qs
