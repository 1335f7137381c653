#include <string>
#include <system_error>

#include "support/private_folder.hpp"

namespace qs {

Result<void> create_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return make_error(ErrorKind::kPlatform,
                          ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    return {};
}

}  // namespace qs
