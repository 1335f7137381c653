#include "manifest/app_manifest.hpp"

#include <gtest/gtest.h>

namespace qs {
namespace {

constexpr std::string_view kFrontendQuery =
    "data_source=tracer&data_industry=ocpc_ps_convert&utm_campaign=TR_ZoMlbqgl&utm_content=&utm_medium=360"
    "&utm_source=360_pc_search&utm_term=";

std::size_t code_points(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

class BuiltManifest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { manifest_ = new AppManifest(build_app_manifest()); }
    static void TearDownTestSuite() { delete manifest_; }
    static AppManifest* manifest_;
};
AppManifest* BuiltManifest::manifest_ = nullptr;

TEST_F(BuiltManifest, IdentityAndPackage) {
    const AppConfig& c = manifest_->config;
    EXPECT_EQ(c.product_name, "Velk AI助手网页版");
    EXPECT_EQ(c.product_name->size(), 22u);
    EXPECT_EQ(code_points(*c.product_name), 12u);
    EXPECT_EQ(c.version, "0.1.0");
    EXPECT_EQ(c.identifier, "com.quillstone.app");
    EXPECT_EQ(c.identifier.size(), 18u);

    const PackageIdentity& p = manifest_->package;
    EXPECT_EQ(p.name, *c.product_name);
    EXPECT_EQ(p.version.major, 0u);
    EXPECT_EQ(p.version.minor, 1u);
    EXPECT_EQ(p.version.patch, 0u);
    EXPECT_TRUE(p.version.pre_release.empty());
    EXPECT_TRUE(p.version.build.empty());
    EXPECT_EQ(p.version.to_string(), "0.1.0");
    EXPECT_EQ(p.authors, "you");
    EXPECT_EQ(code_points(p.description), 11u);
    EXPECT_EQ(p.description.find('\n'), std::string::npos);
    EXPECT_EQ(p.package_name, "quillstone");
}

TEST_F(BuiltManifest, OneMainWindowThatDiffersFromTheDefaultsOnlyInItsTitle) {
    const auto& windows = manifest_->config.windows;
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, "Velk AI助手网页版");
    WindowDefinition expected;
    expected.title = windows[0].title;
    EXPECT_EQ(windows[0], expected);
}

TEST_F(BuiltManifest, AddressesRenderBackByteForByte) {
    const AppConfig& c = manifest_->config;
    ASSERT_TRUE(c.dev_url && c.frontend_location);
    EXPECT_EQ(c.dev_url->href(), kDevUrlText);
    EXPECT_EQ(c.dev_url->href(), "http://localhost:1420/");
    EXPECT_EQ(c.dev_url->port(), 1420);

    const Url& front = *c.frontend_location;
    EXPECT_EQ(front.href(), kFrontendLocationText);
    EXPECT_EQ(front.scheme(), "https");
    EXPECT_EQ(front.port(), std::nullopt);
    EXPECT_EQ(front.pathname(), "/");
    EXPECT_EQ(front.query(), kFrontendQuery);
    EXPECT_EQ(front.fragment(), std::nullopt);
}

TEST_F(BuiltManifest, SectionsHoldTheirFixedValues) {
    const AppConfig& c = manifest_->config;
    EXPECT_EQ(c.content_security_policy, std::nullopt);
    EXPECT_FALSE(c.freeze_prototype);
    EXPECT_EQ(c.bridge_pattern, BridgePattern::Brownfield);
    EXPECT_FALSE(c.global_api_object);
    EXPECT_EQ(c.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_TRUE(c.plugins.empty());
    EXPECT_EQ(c.plugins.find("shell"), nullptr);
    EXPECT_EQ(c.plugins.find("anything"), nullptr);
}

TEST_F(BuiltManifest, AssetTableIsEmpty) {
    const AssetTable& assets = manifest_->assets;
    assets.start();
    for (std::string_view path : {"index.html", "", "/index.html", "app.js"}) {
        EXPECT_FALSE(assets.find(path).has_value()) << path;
        EXPECT_TRUE(assets.page_content_policy(path).empty()) << path;
    }
    EXPECT_TRUE(assets.files().empty());
    EXPECT_TRUE(assets.global_content_policy().empty());
}

TEST_F(BuiltManifest, CarriesTheIconAndThePolicy) {
    ASSERT_TRUE(manifest_->default_window_icon.has_value());
    EXPECT_EQ(manifest_->default_window_icon->width, 32u);
    EXPECT_EQ(manifest_->default_window_icon->height, 32u);
    EXPECT_EQ(manifest_->default_window_icon->rgba.size(), 4096u);
    EXPECT_EQ(manifest_->policy.allowed().size(), 84u);
    EXPECT_NE(manifest_->catalog.find("core:window"), nullptr);
}

TEST(AppManifestFailure, AStoredTextThatDoesNotParseIsAFatalStop) {
    struct Case {
        ManifestTexts texts;
        const char* expected;
    };
    const Case cases[] = {
        {{"not a url", kFrontendLocationText, kVersionText},
         "called `Result::unwrap\\(\\)` on an `Err` value: "},
        {{kDevUrlText, "https://exa mple.com/", kVersionText},
         "called `Result::unwrap\\(\\)` on an `Err` value: "},
        {{kDevUrlText, kFrontendLocationText, "0.1"}, "called `Result::unwrap\\(\\)` on an `Err` value: "},
        {{kDevUrlText, kFrontendLocationText, "01.1.0"}, "called `Result::unwrap\\(\\)` on an `Err` value: "},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT((void)build_app_manifest(c.texts), ::testing::ExitedWithCode(101), c.expected);
    }
}

}  // namespace
}  // namespace qs
