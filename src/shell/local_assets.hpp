// The local asset origin is the program's own: every request for it is answered here, from the
// asset table, and nothing found is a 404 made by the program. Whatever listens on the loopback
// address under that host name is never asked.
#pragma once

#include <optional>
#include <string_view>

#include "manifest/asset_table.hpp"
#include "platform/platform.hpp"
#include "support/url.hpp"

namespace qs {

// The answer for `url`, or nullopt when `url` is not on `asset_origin`.
[[nodiscard]] std::optional<LocalAssetResponse> answer_local_asset_request(std::string_view url,
                                                                           const Url& asset_origin,
                                                                           const AssetTable& assets);

}  // namespace qs
