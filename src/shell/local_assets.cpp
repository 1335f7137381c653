/*
 * Turns an address on the program's own asset origin into a complete response, and returns nullopt
 * for an address that does not parse or lies elsewhere. The address path becomes a key into the
 * asset table, and the ending of that key picks the content type.
 */
#include "shell/local_assets.hpp"

#include <array>
#include <utility>

#include "policy/call_origin.hpp"

namespace qs {
namespace {

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes = {{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    for (const auto& [extension, type] : kTypes) {
        // The dot is part of each ending, so `app.mjs` does not match `.js`. Case counts: `A.PNG`
        // gets the fallback type.
        if (path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

}  // namespace

std::optional<LocalAssetResponse> answer_local_asset_request(std::string_view url, const Url& asset_origin,
                                                             const AssetTable& assets) {
    auto parsed = Url::parse(url);
    if (!parsed || !on_local_asset_origin(*parsed, asset_origin)) return std::nullopt;
    std::string path(parsed->pathname());
    if (path.starts_with('/')) path.erase(0, 1);
    // `/` becomes `index.html`, and `/docs/` becomes `docs/index.html`.
    if (path.empty() || path.ends_with('/')) path += "index.html";
    if (const auto bytes = assets.find(path)) {
        // The size is given, so zero bytes inside an asset do not cut the copy short.
        return LocalAssetResponse{200, "OK", std::string(content_type_for(path)),
                                  std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size())};
    }
    return LocalAssetResponse{
        404, "Not Found", "text/html; charset=utf-8",
        "<!doctype html><meta charset=\"utf-8\"><title>Not Found</title><p>Not Found</p>"};
}

}  // namespace qs
