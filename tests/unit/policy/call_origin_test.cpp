#include "policy/call_origin.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace qs {
namespace {

Url parse(std::string_view text) {
    Result<Url> url = Url::parse(text);
    if (!url) throw std::runtime_error("test URL does not parse: " + std::string(text) + ": " + url.error());
    return std::move(*url);
}

// A remote front end as the program has it: https, default port, a path and a query.
OriginContext remote_frontend_context() {
    return OriginContext{parse("https://chat.example.com/?utm_source=x&utm_term="),
                         parse(kLocalAssetOrigin),
                         {"myproto", "127"}};
}

struct OriginCase {
    std::string_view url;
    bool local;
};

void expect_classified(const OriginContext& context, std::initializer_list<OriginCase> cases) {
    for (const OriginCase& c : cases) {
        const Url page = parse(c.url);
        const CallOrigin origin = classify_origin(page, context);
        EXPECT_EQ(origin.is_local(), c.local) << c.url;
        if (origin.is_remote()) {
            ASSERT_NE(origin.remote_url(), nullptr) << c.url;
            EXPECT_EQ(origin.remote_url()->href(), page.href());
        } else {
            EXPECT_EQ(origin.remote_url(), nullptr);
        }
    }
}

TEST(ClassifyOriginTest, FrontEndSchemeHostAndPortAreLocal) {
    expect_classified(remote_frontend_context(),
                      {
                          {"https://chat.example.com/?utm_source=x&utm_term=", true},
                          {"https://chat.example.com", true},
                          {"https://chat.example.com:443/", true},  // the default port is no port
                          {"https://CHAT.example.com/other/path?q=1#frag", true},
                          {"https://user:secret@chat.example.com/", true},
                          {"https://chat.example.com:8443/", false},  // another port
                          {"http://chat.example.com/", false},        // another scheme
                          {"http://chat.example.com:443/", false},
                          {"wss://chat.example.com/", false},
                          {"https://evil.example.com/", false},
                          {"https://chat.example.com.evil.net/", false},
                          {"https://sub.chat.example.com/", false},
                          {"https://example.com/", false},
                          {"about:blank", false},
                          {"data:text/html,hello", false},
                          {"file:///C:/Users/x/index.html", false},
                      });
}

TEST(ClassifyOriginTest, AssetOriginIsLocalOnItsSchemeAndDomainWithoutAPortOfItsOwn) {
    expect_classified(remote_frontend_context(),
                      {
                          {"http://quillstone.localhost/", true},
                          {"http://quillstone.localhost/index.html?x", true},
                          {"http://QuillStone.LOCALHOST/", true},
                          {"http://quillstone.localhost:80/", true},  // the default port is no port
                          // Any other port is whatever listens there on the loopback address.
                          {"http://quillstone.localhost:8080/", false},
                          {"http://quillstone.localhost:1/", false},
                          {"https://quillstone.localhost/", false},
                          {"http://sub.quillstone.localhost/", false},
                          {"http://quillstone.localhost.example.com/", false},
                          {"http://localhost/", false},
                          {"http://127.0.0.1/", false},
                      });
}

TEST(ClassifyOriginTest, CustomProtocolHostsNeedTheirNameUnderLocalhost) {
    expect_classified(
        remote_frontend_context(),
        {
            {"http://myproto.localhost/", true},
            {"http://myproto.localhost/a/b?c", true},
            {"https://myproto.localhost/", false},  // only over http
            {"http://myproto/", false},             // dotless domain: empty name
            {"http://127.0.0.1/", false},           // IP host: empty name, even though "127" is registered
            {"http://[::1]/", false},
            {"http://myproto.example.com/", false},   // a remote site choosing its first label
            {"http://otherproto.localhost/", false},  // not registered
            {"http://.localhost/", false},
        });
}

TEST(ClassifyOriginTest, WithoutAFrontEndUrlTheAssetOriginIsTheBase) {
    const OriginContext context{std::nullopt, parse(kLocalAssetOrigin), {}};
    expect_classified(context, {
                                   {"http://quillstone.localhost:80/", true},
                                   {"https://chat.example.com/", false},
                                   {"http://myproto.localhost/", false},
                               });
}

// Two URLs with no host and no port must not count as the same origin through a base that is
// not hierarchical.
TEST(ClassifyOriginTest, OpaqueFrontEndIsNoBase) {
    const OriginContext context{parse("mailto:someone@example.com"), parse(kLocalAssetOrigin), {}};
    expect_classified(context, {
                                   {"mailto:other@example.com", false},
                                   {"mailto:someone@example.com", false},
                                   {"http://quillstone.localhost/", true},
                               });
    const OriginContext file_context{parse("file:///app/index.html"), parse(kLocalAssetOrigin), {}};
    expect_classified(file_context, {{"file:///other/page.html", true}, {"file://host/page.html", false}});
}

TEST(ClassifyOriginTest, TextThatDoesNotParseIsRemoteWithoutUrl) {
    const OriginContext context = remote_frontend_context();
    const CallOrigin bad = classify_origin(std::string_view("not a url"), context);
    EXPECT_TRUE(bad.is_remote());
    EXPECT_EQ(bad.remote_url(), nullptr);
    EXPECT_TRUE(classify_origin(std::string_view("https://chat.example.com/x"), context).is_local());
    EXPECT_TRUE(classify_origin(std::string_view("https://evil.example.com/"), context).is_remote());
}

TEST(ClassifyOriginTest, LocalAssetOriginParses) {
    Result<Url> asset = parse_local_asset_origin();
    ASSERT_TRUE(asset.ok()) << asset.error();
    EXPECT_EQ(asset->scheme(), kLocalAssetScheme);
    EXPECT_EQ(asset->host(), kLocalAssetHost);
    EXPECT_TRUE(kLocalAssetHost.ends_with(".localhost"));
}

}  // namespace
}  // namespace qs
