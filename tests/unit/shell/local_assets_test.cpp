// The local asset origin is answered by the program from its table; other URLs are left alone.
#include "shell/local_assets.hpp"

#include <array>

#include <gtest/gtest.h>

namespace qs {
namespace {

constexpr std::array<std::byte, 3> kScript = {std::byte{'x'}, std::byte{'='}, std::byte{'1'}};
constexpr std::array<std::byte, 2> kIndex = {std::byte{'h'}, std::byte{'i'}};
// Names in the table have no leading slash while request paths do, so `/app/main.js` is looked up
// as `app/main.js`.
constexpr std::array<AssetFile, 2> kFiles = {{{"app/main.js", kScript}, {"index.html", kIndex}}};

TEST(LocalAssetsTest, TheAssetOriginIsAnsweredFromTheTableAndNothingElseIsTouched) {
    const Url origin = Url::parse("http://quillstone.localhost").value();
    const AssetTable table(kFiles, {}, {});
    struct Case {
        const char* url;
        int status;  // 0: not the asset origin, left to the engine
        const char* content_type;
        const char* body;
    };
    // The origin must match in scheme, host and port: letter case in the host does not matter and
    // port 80 is the default for http, but https, port 8080 and a subdomain are other origins.
    // Query and fragment play no part in the lookup. Only the root falls back to index.html, so
    // `/app/` is a 404.
    const Case cases[] = {
        {"http://quillstone.localhost/app/main.js", 200, "text/javascript; charset=utf-8", "x=1"},
        {"http://quillstone.localhost/app/main.js?v=2#top", 200, "text/javascript; charset=utf-8", "x=1"},
        {"http://quillstone.localhost/", 200, "text/html; charset=utf-8", "hi"},
        {"http://QUILLSTONE.localhost:80/index.html", 200, "text/html; charset=utf-8", "hi"},
        {"http://quillstone.localhost/missing.png", 404, "text/html; charset=utf-8", nullptr},
        {"http://quillstone.localhost/app/", 404, "text/html; charset=utf-8", nullptr},
        {"http://quillstone.localhost:8080/app/main.js", 0, nullptr, nullptr},
        {"https://quillstone.localhost/app/main.js", 0, nullptr, nullptr},
        {"http://evil.quillstone.localhost/app/main.js", 0, nullptr, nullptr},
        {"http://127.0.0.1/app/main.js", 0, nullptr, nullptr},
        {"not a url", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto answer = answer_local_asset_request(c.url, origin, table);
        if (c.status == 0) {
            // No answer differs from a 404: it leaves the request to the engine, while a 404 ends
            // it here.
            EXPECT_FALSE(answer);
            continue;
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->content_type, c.content_type);
        // Rows for a 404 leave the body open; comparing a string with a null pointer would be
        // undefined.
        if (c.body) {
            EXPECT_EQ(answer->body, c.body);
        }
        if (c.status == 404) {
            EXPECT_EQ(answer->reason, "Not Found");
        }
    }
}

}  // namespace
}  // namespace qs
