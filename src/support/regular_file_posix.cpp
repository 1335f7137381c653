#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/regular_file.hpp"

namespace qs {
namespace {

FileReadFailure system_failure(int code) {
    if (code == ENOENT || code == ENOTDIR) return {FileReadFailure::Kind::kNotFound, 0, {}};
    // Opening a socket, or a device without a driver behind it.
    if (code == ENXIO || code == EOPNOTSUPP) return {FileReadFailure::Kind::kNotRegularFile, 0, {}};
    return {FileReadFailure::Kind::kSystem, 0, std::generic_category().message(code)};
}

// Closes the descriptor it holds.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const noexcept { return fd_; }

private:
    int fd_;
};

}  // namespace

std::variant<std::vector<std::uint8_t>, FileReadFailure> read_regular_file(const FilePath& path,
                                                                           std::uint64_t max_bytes) {
    // O_NONBLOCK: opening a FIFO without a writer, or a device that waits for a carrier, returns at
    // once instead of holding the calling thread. O_NOCTTY: a terminal never becomes the program's.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return system_failure(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return system_failure(errno);
    if (!S_ISREG(info.st_mode)) return FileReadFailure{FileReadFailure::Kind::kNotRegularFile, 0, {}};
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_bytes) return FileReadFailure{FileReadFailure::Kind::kTooLarge, size, {}};

    // One byte more than the size said, to see a file that grew.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return system_failure(errno);
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled != size) return FileReadFailure{FileReadFailure::Kind::kChanged, size, {}};
    bytes.resize(filled);
    return bytes;
}

}  // namespace qs
