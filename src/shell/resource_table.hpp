// The native objects pages hold by number: images, menus, tray icons, and any other kind that
// derives from Resource. Each belongs to the web view whose page made it; another web view cannot use or
// close it, and it goes when that page goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace qs {

class Resource {
public:
    virtual ~Resource() = default;
    // What a page would call it in a message ("image").
    [[nodiscard]] virtual std::string_view kind() const noexcept = 0;
    // The memory it holds, roughly, counted against its web view's budget.
    [[nodiscard]] virtual std::size_t footprint() const noexcept = 0;
};

using ResourceId = std::uint64_t;

class ResourceTable {
public:
    struct Limits {
        std::size_t resources_per_webview = 65536;             // menus take one per item
        std::size_t bytes_per_webview = std::size_t{1} << 30;  // 1 GiB
    };

    ResourceTable() = default;
    explicit ResourceTable(Limits limits) : limits_(limits) {}

    // Keeps `resource` for the web view `webview_label` and returns its id; ids start at 1 and are
    // never handed out twice in a run. Fails when the web view's count or memory budget would be
    // exceeded.
    Result<ResourceId> add(std::string_view webview_label, std::unique_ptr<Resource> resource);

    // The resource `id` of the web view, when it is of type T. The error says why not: no such id
    // (never made, or closed), another web view's, or another kind.
    template <typename T>
    Result<T*> get(std::string_view webview_label, ResourceId id, std::string_view kind) {
        auto found = find(webview_label, id);
        if (!found) return found.forward_error();
        auto* typed = dynamic_cast<T*>(*found);
        if (typed == nullptr)
            return make_error("resource " + std::to_string(id) + " is " + article_kind((*found)->kind()) +
                              ", not " + article_kind(kind));
        return typed;
    }

    // Frees the resource `id` of the web view.
    Result<void> close(std::string_view webview_label, ResourceId id);

    // The page of the web view went away: its resources go with it.
    void forget_webview(std::string_view webview_label);

    // The web view that holds `id`; nullptr when no one does.
    [[nodiscard]] const std::string* owner(ResourceId id) const;

    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }

private:
    struct Entry {
        std::string webview;
        std::unique_ptr<Resource> resource;
        std::size_t bytes = 0;  // counted when added; what it holds may change later
    };
    struct Usage {
        std::size_t count = 0;
        std::size_t bytes = 0;
    };

    Result<Resource*> find(std::string_view webview_label, ResourceId id);
    void release(std::map<ResourceId, Entry>::iterator it);
    static std::string article_kind(std::string_view kind);

    Limits limits_;
    std::map<ResourceId, Entry> entries_;
    std::map<std::string, Usage, std::less<>> usage_;
    ResourceId next_id_ = 1;
};

}  // namespace qs
