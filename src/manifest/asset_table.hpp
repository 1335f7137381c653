// Front-end files built into the executable, which the window shell could serve from its local
// asset origin. The tables are constant data; the table only refers to them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace qs {

struct AssetFile {
    std::string_view path;
    std::span<const std::byte> bytes;
};

// Content-policy entries (source hashes) that apply to one page.
struct PageContentPolicy {
    std::string_view page;
    std::span<const std::string_view> entries;
};

class AssetTable {
public:
    constexpr AssetTable(std::span<const AssetFile> files, std::span<const std::string_view> global_policy,
                         std::span<const PageContentPolicy> page_policies) noexcept
        : files_(files), global_policy_(global_policy), page_policies_(page_policies) {}

    // Called once before the first lookup.
    void start() const noexcept {}
    [[nodiscard]] std::optional<std::span<const std::byte>> find(std::string_view path) const noexcept;
    [[nodiscard]] std::span<const AssetFile> files() const noexcept { return files_; }
    // Entries that apply to every page.
    [[nodiscard]] std::span<const std::string_view> global_content_policy() const noexcept {
        return global_policy_;
    }
    [[nodiscard]] std::span<const std::string_view> page_content_policy(std::string_view page) const noexcept;

private:
    std::span<const AssetFile> files_;
    std::span<const std::string_view> global_policy_;
    std::span<const PageContentPolicy> page_policies_;
};

// This program ships no front-end files: its page is the remote service's.
AssetTable builtin_asset_table() noexcept;

}  // namespace qs
