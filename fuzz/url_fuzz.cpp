// The URL parser, alone and resolving against bases of each kind. Whatever it accepts must read back
// as itself: a serialised URL that parses differently would make two checks of "the same" URL disagree.
#include <array>

#include "check.hpp"
#include "support/url.hpp"

namespace {

using qs::Url;

const std::array<Url, 4>& bases() {
    static const std::array<Url, 4> list = [] {
        const auto must = [](std::string_view text) {
            auto url = Url::parse(text);
            QS_FUZZ_CHECK(url.ok());
            return std::move(url).value();
        };
        return std::array<Url, 4>{must("https://user:pw@example.com:8080/a/b/c?q=1#f"),
                                  must("file:///C:/dir/file.txt"), must("mailto:someone@example.com"),
                                  must("web+demo://host/p/q")};
    }();
    return list;
}

void check_reads_back(const Url& url) {
    auto again = Url::parse(url.href());
    QS_FUZZ_CHECK(again.ok());
    QS_FUZZ_CHECK(again->href() == url.href());
    // The parts are offsets into the text; a second parse must find the same ones.
    QS_FUZZ_CHECK(again->scheme() == url.scheme());
    QS_FUZZ_CHECK(again->username() == url.username());
    QS_FUZZ_CHECK(again->password() == url.password());
    QS_FUZZ_CHECK(again->host() == url.host());
    QS_FUZZ_CHECK(again->has_host() == url.has_host());
    QS_FUZZ_CHECK(again->port() == url.port());
    QS_FUZZ_CHECK(again->pathname() == url.pathname());
    QS_FUZZ_CHECK(again->query() == url.query());
    QS_FUZZ_CHECK(again->fragment() == url.fragment());
    QS_FUZZ_CHECK(again->has_opaque_path() == url.has_opaque_path());
    QS_FUZZ_CHECK(url.scheme() == url.href().substr(0, url.scheme().size()));
    if (url.port()) QS_FUZZ_CHECK(Url::default_port(url.scheme()) != url.port());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qs::fuzz::as_text(data, size);
    if (auto url = Url::parse(input)) {
        check_reads_back(*url);
        // A base of another scheme plays no part in an absolute URL (one of the same scheme may:
        // "http:x" against an http base is relative).
        for (const Url& base : bases()) {
            if (base.scheme() == url->scheme()) continue;
            auto resolved = base.resolve(input);
            QS_FUZZ_CHECK(resolved.ok());
            QS_FUZZ_CHECK(resolved->href() == url->href());
        }
    } else {
        for (const Url& base : bases()) {
            if (auto resolved = base.resolve(input)) check_reads_back(*resolved);
        }
    }
    return 0;
}
