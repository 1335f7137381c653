/*
 * Lookups are linear scans by exact text over tables held elsewhere, where the first match wins;
 * the built-in table is empty, so lookups in it find nothing.
 */
#include "manifest/asset_table.hpp"

namespace qs {

std::optional<std::span<const std::byte>> AssetTable::find(std::string_view path) const noexcept {
    for (const AssetFile& file : files_) {
        if (file.path == path) return file.bytes;
    }
    return std::nullopt;
}

// An unlisted page and a page listed without entries both give an empty span.
std::span<const std::string_view> AssetTable::page_content_policy(std::string_view page) const noexcept {
    for (const PageContentPolicy& p : page_policies_) {
        if (p.page == page) return p.entries;
    }
    return {};
}

AssetTable builtin_asset_table() noexcept { return AssetTable({}, {}, {}); }

}  // namespace qs
