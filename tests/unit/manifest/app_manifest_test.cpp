#include "manifest/app_manifest.hpp"

#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qs {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class BuiltManifest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { manifest_ = new AppManifest(build_app_manifest()); }
    static void TearDownTestSuite() {
        delete manifest_;
        manifest_ = nullptr;
    }
    static AppManifest* manifest_;
};
AppManifest* BuiltManifest::manifest_ = nullptr;

// The few values other parts read by their text: the window title and the about box show the
// product name, the profile folder is named after the identifier, pages ask for the version, the
// bundle lists the icon files.
TEST_F(BuiltManifest, ValuesOthersReadByTheirText) {
    const AppConfig& c = manifest_->config;
    struct Value {
        const char* what;
        std::string actual;
        std::string_view expected;
    };
    const Value values[] = {
        {"product name", c.product_name.value_or(""),
         "Velk AI\xe5\x8a\xa9\xe6\x89\x8b\xe7\xbd\x91\xe9\xa1\xb5\xe7\x89\x88"},
        {"version", c.version.value_or(""), "0.1.0"},
        {"identifier", c.identifier, "com.quillstone.app"},
        {"package name", manifest_->package.package_name, "quillstone"},
        {"development address", c.dev_url ? c.dev_url->href() : "", "http://localhost:1420/"},
    };
    for (const Value& v : values) EXPECT_EQ(v.actual, v.expected) << v.what;
    EXPECT_EQ(c.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.icns", "icons/icon.ico"}));
}

// One name and one version throughout: the package, the window and the configuration agree.
TEST_F(BuiltManifest, NameAndVersionAgreeEverywhere) {
    const AppConfig& c = manifest_->config;
    ASSERT_TRUE(c.product_name && c.version);
    EXPECT_EQ(manifest_->package.name, *c.product_name);
    EXPECT_EQ(manifest_->package.version.to_string(), *c.version);
    ASSERT_EQ(c.windows.size(), 1u);
    EXPECT_EQ(c.windows[0].title, *c.product_name);
    // The description is one line: it is shown where a line feed would break the layout.
    EXPECT_EQ(manifest_->package.description.find('\n'), std::string::npos);
    EXPECT_FALSE(manifest_->package.description.empty());
    EXPECT_FALSE(manifest_->package.authors.empty());
}

TEST_F(BuiltManifest, TheMainWindowDiffersFromTheDefaultsOnlyInItsTitle) {
    ASSERT_EQ(manifest_->config.windows.size(), 1u);
    WindowDefinition expected;
    expected.title = manifest_->config.windows[0].title;
    EXPECT_EQ(manifest_->config.windows[0], expected);
}

// The service's address is parsed, not copied: what it serialises to is what was stored, and its
// parts come out of that text.
TEST_F(BuiltManifest, TheFrontEndAddressIsParsedIntoItsParts) {
    ASSERT_TRUE(manifest_->config.frontend_location.has_value());
    const Url& front = *manifest_->config.frontend_location;
    EXPECT_EQ(front.href(), kFrontendLocationText);
    EXPECT_EQ(front.scheme(), "https");
    EXPECT_EQ(front.port(), std::nullopt);
    EXPECT_EQ(front.pathname(), "/");
    ASSERT_TRUE(front.query().has_value());
    const std::string_view text = kFrontendLocationText;
    EXPECT_EQ(*front.query(), text.substr(text.find('?') + 1));
    EXPECT_EQ(front.fragment(), std::nullopt);
    EXPECT_EQ(manifest_->config.dev_url->port(), 1420);
}

TEST_F(BuiltManifest, EverythingElseKeepsItsDefault) {
    const AppConfig& c = manifest_->config;
    const AppConfig defaults;
    EXPECT_EQ(c.content_security_policy, defaults.content_security_policy);
    EXPECT_EQ(c.freeze_prototype, defaults.freeze_prototype);
    EXPECT_EQ(c.bridge_pattern, defaults.bridge_pattern);
    EXPECT_EQ(c.global_api_object, defaults.global_api_object);
    EXPECT_TRUE(c.plugins.empty());
    for (std::string_view name : {"shell", "anything", ""}) EXPECT_EQ(c.plugins.find(name), nullptr) << name;
}

// No page is built in: every path misses and carries no content policy of its own.
TEST_F(BuiltManifest, TheAssetTableServesNothing) {
    const AssetTable& assets = manifest_->assets;
    assets.start();
    for (std::string_view path : {"index.html", "", "/index.html", "app.js"}) {
        EXPECT_FALSE(assets.find(path).has_value()) << path;
        EXPECT_TRUE(assets.page_content_policy(path).empty()) << path;
    }
    EXPECT_TRUE(assets.files().empty());
    EXPECT_TRUE(assets.global_content_policy().empty());
}

TEST_F(BuiltManifest, TheIconIsAWholeRgbaImage) {
    ASSERT_TRUE(manifest_->default_window_icon.has_value());
    const RgbaImage& icon = *manifest_->default_window_icon;
    EXPECT_GT(icon.width, 0u);
    EXPECT_EQ(icon.width, icon.height);
    EXPECT_EQ(icon.rgba.size(), std::size_t{icon.width} * icon.height * 4);
}

// The policy is the program's capability resolved over the manifest's own catalog: every granted
// key names a command of a catalog entry, and the same build gives the same table.
TEST_F(BuiltManifest, ThePolicyIsResolvedOverTheManifestsCatalog) {
    const AccessPolicy& policy = manifest_->policy;
    ASSERT_FALSE(policy.allowed().empty());
    for (const auto& [key, grants] : policy.allowed()) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(grants.empty());
        ASSERT_TRUE(key.starts_with("plugin:"));
        const std::size_t bar = key.find('|');
        ASSERT_NE(bar, std::string::npos);
        const std::string_view plugin = std::string_view(key).substr(7, bar - 7);
        const std::string command = key.substr(bar + 1);
        bool found = false;
        for (const auto& [catalog_key, entry] : manifest_->catalog.entries()) {
            if (plugin_name_of(catalog_key) == plugin &&
                entry.permissions.contains(allow_permission_id(command)))
                found = true;
        }
        EXPECT_TRUE(found) << "no catalog entry allows " << key;
    }
    const Result<AccessPolicy> again = AccessPolicy::build(manifest_->catalog);
    ASSERT_TRUE(again.ok());
    std::vector<std::string> keys, again_keys;
    for (const auto& [key, grants] : policy.allowed()) keys.push_back(key);
    for (const auto& [key, grants] : again->allowed()) again_keys.push_back(key);
    EXPECT_EQ(keys, again_keys);
}

// Other stored texts give another manifest: the parsed values come from the texts, not from
// copies of them.
TEST(AppManifestTexts, ValidTextsOfOtherValuesAreTakenAsGiven) {
    const ManifestTexts texts{"http://127.0.0.1:9000/dev/", "https://example.com:8443/app?x=1#top",
                              "2.10.3-beta.1+build.7"};
    const AppManifest m = build_app_manifest(texts);
    ASSERT_TRUE(m.config.dev_url && m.config.frontend_location);
    EXPECT_EQ(m.config.dev_url->href(), "http://127.0.0.1:9000/dev/");
    EXPECT_EQ(m.config.dev_url->port(), 9000);
    const Url& front = *m.config.frontend_location;
    EXPECT_EQ(front.host(), "example.com");
    EXPECT_EQ(front.port(), 8443);
    EXPECT_EQ(front.pathname(), "/app");
    EXPECT_EQ(front.query(), "x=1");
    EXPECT_EQ(front.fragment(), "top");
    EXPECT_EQ(m.config.version, "2.10.3-beta.1+build.7");
    const SemVer& v = m.package.version;
    EXPECT_EQ(v.major, 2u);
    EXPECT_EQ(v.minor, 10u);
    EXPECT_EQ(v.patch, 3u);
    EXPECT_EQ(v.pre_release, (std::vector<std::string>{"beta", "1"}));
    EXPECT_EQ(v.build, (std::vector<std::string>{"build", "7"}));
}

// A text that needs normalising is stored in its parsed form.
TEST(AppManifestTexts, AddressesAreStoredInTheirParsedForm) {
    const AppManifest m =
        build_app_manifest({"HTTP://LocalHost:80/a/../b", "https://Example.COM:443", kVersionText});
    EXPECT_EQ(m.config.dev_url->href(), "http://localhost/b");
    EXPECT_EQ(m.config.dev_url->port(), std::nullopt);
    EXPECT_EQ(m.config.frontend_location->href(), "https://example.com/");
}

TEST(AppManifestTexts, TheStopTextNamesTheParsersReason) {
    EXPECT_EQ(unwrap_failure_text("bad thing"), "called `Result::unwrap()` on an `Err` value: bad thing");
    EXPECT_EQ(unwrap_failure_text(""), "called `Result::unwrap()` on an `Err` value: ");
}

// A stored text that does not parse is a fatal stop (exit 101) whose report carries the parser's
// own reason for that text.
TEST(AppManifestTexts, ATextThatDoesNotParseIsAFatalStopWithTheParsersReason) {
    struct Case {
        const char* what;
        ManifestTexts texts;
        std::string reason;
    };
    const Case cases[] = {
        {"development address",
         {"not a url", kFrontendLocationText, kVersionText},
         Url::parse("not a url").error()},
        {"front-end address",
         {kDevUrlText, "https://exa mple.com/", kVersionText},
         Url::parse("https://exa mple.com/").error()},
        {"version without a patch",
         {kDevUrlText, kFrontendLocationText, "0.1"},
         SemVer::parse("0.1").error()},
        {"version with a leading zero",
         {kDevUrlText, kFrontendLocationText, "01.1.0"},
         SemVer::parse("01.1.0").error()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.reason.empty());
        EXPECT_EXIT((void)build_app_manifest(c.texts), ::testing::ExitedWithCode(101),
                    HasSubstr(unwrap_failure_text(c.reason)));
    }
}

}  // namespace
}  // namespace qs
