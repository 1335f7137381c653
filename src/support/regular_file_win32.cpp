/*
 * Reads a whole file through one handle and turns what goes wrong into a FileReadFailure. After
 * the open, type and size are asked of the handle and not of the name, so they describe the file
 * that is read. The size is checked against the limit before memory is reserved, and the number of
 * bytes read is compared with it at the end.
 */
#include <algorithm>

#include "support/regular_file.hpp"
#include "support/windows_error_text.hpp"
#include "support/windows_headers.hpp"

namespace qs {
namespace {

FileReadFailure system_failure(DWORD code) {
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return {FileReadFailure::Kind::kNotFound, 0, {}};
    // A busy pipe, a device that is not there.
    if (code == ERROR_PIPE_BUSY || code == ERROR_BAD_PIPE || code == ERROR_NOT_READY)
        return {FileReadFailure::Kind::kNotRegularFile, 0, {}};
    // Only this kind carries a text; the others say enough by themselves.
    return {FileReadFailure::Kind::kSystem, 0, windows_error_message(code)};
}

// Closes the handle it holds.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
    ~FileHandle() {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE and not with null, so that is the
        // value with nothing to close.
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    // A copy would close the same handle a second time.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    [[nodiscard]] HANDLE get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

std::variant<std::vector<std::uint8_t>, FileReadFailure> read_regular_file(const FilePath& path,
                                                                           std::uint64_t max_bytes) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; a pipe or a device opens without
    // waiting, and its type refuses it below.
    const FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        // Taken at once, because the attribute query below may replace the last error.
        const DWORD code = ::GetLastError();
        // Opening a folder this way fails with the same code as a file the user may not read; the
        // attributes tell the two apart.
        if (code == ERROR_ACCESS_DENIED) {
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return FileReadFailure{FileReadFailure::Kind::kNotRegularFile, 0, {}};
        }
        return system_failure(code);
    }
    // Pipes and consoles report other types and are refused here before a read could wait on them.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return FileReadFailure{FileReadFailure::Kind::kNotRegularFile, 0, {}};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return system_failure(::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileReadFailure{FileReadFailure::Kind::kNotRegularFile, 0, {}};
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32; a high
    // half of 1 and a low half of 0 make 4 GiB.
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > max_bytes) return FileReadFailure{FileReadFailure::Kind::kTooLarge, size, {}};

    // One byte more than the size said, to see a file that grew.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // ReadFile takes a 32-bit length, so a larger rest is read in pieces of at most 1 GiB.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + filled, want, &got, nullptr))
            return system_failure(::GetLastError());
        // Success with zero bytes means the end of the file.
        if (got == 0) break;
        filled += got;
    }
    // For a size of 10 the buffer holds 11: reading 11 shows growth, 9 shows shrinking. The open
    // shares write access, so both can happen.
    if (filled != size) return FileReadFailure{FileReadFailure::Kind::kChanged, size, {}};
    // Drops the spare byte.
    bytes.resize(filled);
    return bytes;
}

}  // namespace qs
