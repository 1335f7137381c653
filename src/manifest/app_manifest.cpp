/*
 * Assembles the manifest the application runs from, combining fixed product constants with the
 * version and URL texts passed in. Texts that need parsing go through one helper that turns a
 * parse error into a fatal stop, so a manifest is returned only when all of them were accepted.
 * The permission policy is derived from the catalog stored just before it.
 */
#include "manifest/app_manifest.hpp"

#include <utility>

#include "manifest/default_icon.hpp"
#include "support/fatal_stop.hpp"

namespace qs {
namespace {

template <typename T>
T unwrap(Result<T> result, std::source_location where = std::source_location::current()) {
    // The default argument for the location is evaluated at the call, so the stop reports the line
    // that asked for the value, not this one.
    if (!result) fatal_stop(unwrap_failure_text(result.error()), where);
    return std::move(result).value();
}

WindowDefinition main_window_definition() {
    WindowDefinition main;
    main.title = std::string(kProductName);
    return main;
}

}  // namespace

std::string unwrap_failure_text(std::string_view parser_error) {
    std::string text = "called `Result::unwrap()` on an `Err` value: ";
    text += parser_error;
    return text;
}

AppManifest build_app_manifest(const ManifestTexts& texts) {
    AppManifest manifest;
    AppConfig& config = manifest.config;

    config.product_name = std::string(kProductName);
    config.version = std::string(texts.version);
    config.identifier = std::string(kIdentifier);

    config.windows.push_back(main_window_definition());

    config.dev_url = unwrap(Url::parse(texts.dev_url));
    config.frontend_location = unwrap(Url::parse(texts.frontend_location));

    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};

    // Everything else keeps its default: no content-security policy, no prototype freezing, the
    // brownfield bridge pattern, no global API object, and no plugin settings.
    manifest.assets = builtin_asset_table();

    manifest.package = PackageIdentity{
        .name = std::string(kProductName),
        .version = unwrap(SemVer::parse(texts.version)),
        .authors = std::string(kAuthors),
        .description = std::string(kDescription),
        .package_name = std::string(kPackageName),
    };

    manifest.catalog = PermissionCatalog::build();
    // Needs the catalog from the line above; built earlier, the policy would be checked against an
    // empty default.
    manifest.policy = unwrap(AccessPolicy::build(manifest.catalog));

    manifest.default_window_icon = default_window_icon();
    return manifest;
}

}  // namespace qs
