// Reading a whole file that a page or the user named, without ever waiting on what the name stands
// for: the file is opened first, without blocking (a pipe or a device answers at once), and only a
// regular file is read. Whatever the name is swapped for between a look and the open, nothing
// but the opened file's own type decides. One implementation each in regular_file_posix.cpp and
// regular_file_win32.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "support/file_path.hpp"

namespace qs {

struct FileReadFailure {
    enum class Kind {
        kNotFound,        // nothing by that name
        kNotRegularFile,  // a folder, a pipe, a device, a socket
        kTooLarge,        // `size` is more than asked for
        kChanged,         // it grew or shrank while it was read
        kSystem,          // `reason` is the system's text
    };
    Kind kind = Kind::kSystem;
    std::uint64_t size = 0;
    std::string reason;
};

// The bytes of the regular file at `path` (symbolic links followed), at most `max_bytes` of them.
std::variant<std::vector<std::uint8_t>, FileReadFailure> read_regular_file(const FilePath& path,
                                                                           std::uint64_t max_bytes);

}  // namespace qs
