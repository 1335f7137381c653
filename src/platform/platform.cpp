#include "platform/platform.hpp"

#include <system_error>

namespace qs {

Result<void> Platform::create_folder(const std::filesystem::path& folder) const {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return make_error(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    return {};
}

}  // namespace qs
