// The application's whole built-in configuration, made in code at start and read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/asset_table.hpp"
#include "manifest/package_identity.hpp"
#include "manifest/plugin_settings.hpp"
#include "manifest/rgba_image.hpp"
#include "manifest/window_definition.hpp"
#include "policy/access_policy.hpp"
#include "policy/permission_catalog.hpp"
#include "support/url.hpp"

namespace qs {

enum class BridgePattern { Brownfield };

struct AppConfig {
    // Identity.
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;

    // Application section.
    std::vector<WindowDefinition> windows;
    std::optional<std::string> content_security_policy;
    bool freeze_prototype = false;
    BridgePattern bridge_pattern = BridgePattern::Brownfield;
    bool global_api_object = false;

    // Build section. Without a front-end URL the pages come from the local asset origin.
    std::optional<Url> dev_url;
    std::optional<Url> frontend_location;

    // Bundle section.
    std::vector<std::string> bundle_icons;

    PluginSettings plugins;
};

struct AppManifest {
    AppConfig config;
    PackageIdentity package;
    std::optional<RgbaImage> default_window_icon;
    AssetTable assets = builtin_asset_table();
    PermissionCatalog catalog;
    AccessPolicy policy;
};

// The stored texts the manifest is parsed from.
struct ManifestTexts {
    std::string_view dev_url;
    std::string_view frontend_location;
    std::string_view version;
};

inline constexpr std::string_view kProductName =
    "Velk AI\xe5\x8a\xa9\xe6\x89\x8b\xe7\xbd\x91\xe9\xa1\xb5\xe7\x89\x88";
inline constexpr std::string_view kVersionText = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.quillstone.app";
inline constexpr std::string_view kDevUrlText = "http://localhost:1420/";
inline constexpr std::string_view kFrontendLocationText =
    "https://www.velkai.com/?data_source=tracer&data_industry=ocpc_ps_convert&utm_campaign=TR_ZoMlbqgl"
    "&utm_content=&utm_medium=360&utm_source=360_pc_search&utm_term=";
inline constexpr std::string_view kAuthors = "you";
inline constexpr std::string_view kDescription = "Velk client";
inline constexpr std::string_view kPackageName = "quillstone";

inline constexpr ManifestTexts kBuiltinManifestTexts{kDevUrlText, kFrontendLocationText, kVersionText};

// Builds the program's manifest. A stored text that fails to parse is a fatal stop.
AppManifest build_app_manifest(const ManifestTexts& texts = kBuiltinManifestTexts);

// The text of the fatal stop for a value that failed to parse: "called `Result::unwrap()` on an
// `Err` value: " followed by the parser's description.
std::string unwrap_failure_text(std::string_view parser_error);

}  // namespace qs
