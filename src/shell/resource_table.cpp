/*
 * Keeps the pages' objects in one map by id, beside a tally of count and bytes for each web view.
 * The two must change together: add checks the tally before recording in both, and close and
 * forget_webview both remove through release, which undoes them. Access by id goes through find,
 * which checks the owner.
 */
#include "shell/resource_table.hpp"

namespace qs {

Result<ResourceId> ResourceTable::add(std::string_view webview_label, std::unique_ptr<Resource> resource) {
    auto usage = usage_.find(webview_label);
    const Usage now = usage == usage_.end() ? Usage{} : usage->second;
    if (now.count >= limits_.resources_per_webview) {
        return make_error(ErrorKind::kRefused, "this page already holds " + std::to_string(now.count) +
                                                   " resources; close some first");
    }
    const std::size_t bytes = resource->footprint();
    // Subtracting avoids the overflow that adding the two sizes could cause; it cannot wrap,
    // because accepted adds keep the tally within the limit. With 1000 of 1024 MiB used, 24 more
    // fit and 25 are refused.
    if (bytes > limits_.bytes_per_webview - now.bytes) {
        return make_error(ErrorKind::kRefused, "this page's resources would take more than " +
                                                   std::to_string(limits_.bytes_per_webview) +
                                                   " bytes; close some first");
    }
    // Created only after both checks, so a refused add leaves no empty tally behind.
    if (usage == usage_.end()) usage = usage_.emplace(std::string(webview_label), Usage{}).first;
    usage->second.count += 1;
    usage->second.bytes += bytes;
    const ResourceId id = next_id_++;
    entries_.emplace(id, Entry{std::string(webview_label), std::move(resource), bytes});
    return id;
}

Result<Resource*> ResourceTable::find(std::string_view webview_label, ResourceId id) {
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return make_error(ErrorKind::kNotFound, "there is no resource with id " + std::to_string(id));
    if (it->second.webview != webview_label)
        return make_error(ErrorKind::kNotFound,
                          "resource " + std::to_string(id) + " belongs to another web view");
    return it->second.resource.get();
}

Result<void> ResourceTable::close(std::string_view webview_label, ResourceId id) {
    // Returns early on an unknown or foreign id, so the lookup below must succeed.
    QS_TRY(find(webview_label, id));
    release(entries_.find(id));
    return {};
}

void ResourceTable::forget_webview(std::string_view webview_label) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Taken first because release erases `it`; erasing from a map leaves other iterators
        // valid.
        auto next = std::next(it);
        if (it->second.webview == webview_label) release(it);
        it = next;
    }
}

void ResourceTable::release(std::map<ResourceId, Entry>::iterator it) {
    const auto usage = usage_.find(it->second.webview);
    if (usage != usage_.end()) {
        usage->second.count -= 1;
        // Subtracts the size recorded by add, not a fresh footprint, so the tally balances even if
        // the object has grown.
        usage->second.bytes -= it->second.bytes;
        if (usage->second.count == 0) usage_.erase(usage);
    }
    // Out of the table before it is destroyed: a resource's destructor may look the table up.
    const std::unique_ptr<Resource> gone = std::move(it->second.resource);
    entries_.erase(it);
}

const std::string* ResourceTable::owner(ResourceId id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second.webview;
}

std::string ResourceTable::article_kind(std::string_view kind) {
    const bool vowel =
        !kind.empty() && std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + std::string(kind);
}

}  // namespace qs
