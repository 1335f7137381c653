/*
 * Checks Url::parse, resolve and the accessors, first against a shared JSON data file and then
 * with small cases of its own. For the data file, compare_case parses an input, with its base if
 * it has one, and describes the differences as text. The driving test counts the empty
 * descriptions as passes and collects the others, except that inputs in expected_differences must
 * differ, and must do so because refused_for_idna confirms the refusal. The later tests cover what
 * the data's string fields do not show, such as an absent part against an empty one, and the error
 * texts.
 */
#include "support/url.hpp"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qs {
namespace {

using nlohmann::json;

constexpr const char* kNeedsIdna = "host needs IDNA (UTS 46) processing";

// Cases of the shared URL test data that this parser answers differently on purpose: their hosts
// need IDNA mapping, which the parser refuses. Keyed by the case's input text.
const std::map<std::string, std::string>& expected_differences() {
    // The key is the input alone, so an entry covers each data case with that input, whatever its
    // base.
    static const std::map<std::string, std::string> cases = {
        {"http://\u00e9@\u00e9", kNeedsIdna},
        {"http://GOO\u200b\u2060\ufeffgoo.com", kNeedsIdna},
        {"http://www.foo\u3002bar.com", kNeedsIdna},
        {"http://a.b.c.xn--pokxncvks", kNeedsIdna},
        {"http://10.0.0.xn--pokxncvks", kNeedsIdna},
        {"http://a.b.c.XN--pokxncvks", kNeedsIdna},
        {"http://a.b.c.Xn--pokxncvks", kNeedsIdna},
        {"http://10.0.0.XN--pokxncvks", kNeedsIdna},
        {"http://10.0.0.xN--pokxncvks", kNeedsIdna},
        {"http://\uff27\uff4f.com", kNeedsIdna},
        {"http://\u4f60\u597d\u4f60\u597d", kNeedsIdna},
        {"https://fa\u00df.ExAmPlE/", kNeedsIdna},
        {"http://\uff10\uff38\uff43\uff10\uff0e\uff10\uff12\uff15\uff10\uff0e\uff10\uff11", kNeedsIdna},
        {"ftp://%e2%98%83", kNeedsIdna},
        {"https://%e2%98%83", kNeedsIdna},
        {"file://a\u00adb/p", kNeedsIdna},
        {"file://a%C2%ADb/p", kNeedsIdna},
        {"file://loC\U0001d400\U0001d40b\U0001d407\U0001d428\U0001d42c\U0001d42d/usr/bin", kNeedsIdna},
        {"file://xn--/p", kNeedsIdna},
        {"https://a%C2%ADb/", kNeedsIdna},
        {"https://xn--/", kNeedsIdna},
    };
    return cases;
}

std::string port_text(const Url& url) { return url.port() ? std::to_string(*url.port()) : std::string(); }

std::string with_prefix(char prefix, std::optional<std::string_view> part) {
    if (!part || part->empty()) return "";
    return prefix + std::string(*part);
}

// Compares the parse of one data case with its expectation; returns what differed, or "" on a match.
std::string compare_case(const json& c) {
    const std::string input = c.at("input").get<std::string>();
    // Declared outside the block because its address is handed to Url::parse below; parsed_base is
    // gone by then.
    std::optional<Url> base;
    if (c.contains("base") && !c.at("base").is_null()) {
        auto parsed_base = Url::parse(c.at("base").get<std::string>());
        // Comes before the failure flag is read, so a base that does not parse is a difference
        // even in a case that expects failure.
        if (!parsed_base) return "base failed to parse: " + parsed_base.error();
        base = *parsed_base;
    }
    auto url = Url::parse(input, base ? &*base : nullptr);
    const bool expect_failure = c.value("failure", false);
    // Either kind of failure will do here; the data's flag says nothing of the reason.
    if (expect_failure) return url ? "expected failure, got " + url->href() : "";
    if (!url) return "unexpected failure: " + url.error();

    std::string host = std::string(url->host());
    if (url->port()) {
        host += ':';
        host += port_text(*url);
    }
    // The field names are the keys used in the data. They follow the browser's URL API, so the
    // colon is put back after the scheme, and "host" has the port while "hostname" does not.
    const std::vector<std::pair<const char*, std::string>> actual = {
        {"href", url->href()},
        {"protocol", std::string(url->scheme()) + ":"},
        {"username", std::string(url->username())},
        {"password", std::string(url->password())},
        {"host", host},
        {"hostname", std::string(url->host())},
        {"port", port_text(*url)},
        {"pathname", std::string(url->pathname())},
        {"search", with_prefix('?', url->query())},
        {"hash", with_prefix('#', url->fragment())},
    };
    std::string diff;
    for (const auto& [field, value] : actual) {
        // A field that the case leaves out is not compared.
        if (!c.contains(field)) continue;
        const std::string expected = c.at(field).get<std::string>();
        if (expected != value)
            diff += std::string(field) + ": expected \"" + expected + "\", got \"" + value + "\"; ";
    }
    return diff;
}

// Whether parsing the case (or its base) is refused because a host would need IDNA mapping.
bool refused_for_idna(const json& c) {
    std::optional<Url> base;
    if (c.contains("base") && !c.at("base").is_null()) {
        auto parsed_base = Url::parse(c.at("base").get<std::string>());
        // A base that needs IDNA mapping counts too, since the input is then never parsed.
        if (!parsed_base)
            return parsed_base.error().find("IDNA hosts are not supported") != std::string::npos;
        base = *parsed_base;
    }
    auto url = Url::parse(c.at("input").get<std::string>(), base ? &*base : nullptr);
    return !url && url.error().find("IDNA hosts are not supported") != std::string::npos;
}

TEST(UrlData, EveryCaseOfTheSharedTestDataMatchesApartFromListedIdnaHosts) {
    // QS_TEST_DATA_DIR has to be a string literal, as it is joined to the path at compile time.
    std::ifstream file(QS_TEST_DATA_DIR "/wpt-url/urltestdata.json", std::ios::binary);
    ASSERT_TRUE(file) << "cannot open the URL test data";
    const json data = json::parse(file);
    ASSERT_TRUE(data.is_array());

    std::size_t run = 0, passed = 0, allowed = 0;
    std::set<std::string> allowed_seen;
    std::ostringstream problems;
    for (const json& c : data) {
        if (!c.is_object()) continue;  // comments between the cases
        ++run;
        const std::string input = c.at("input").get<std::string>();
        const std::string diff = compare_case(c);
        const auto listed = expected_differences().find(input);
        if (listed != expected_differences().end()) {
            allowed_seen.insert(input);
            // A listed input has to differ. An empty diff also arises when the data expects
            // failure and the parser refuses the host, so such a case does not belong in the list
            // and is reported here.
            if (diff.empty()) {
                problems << "listed as differing but passes: " << json(input).dump() << "\n";
            } else if (!refused_for_idna(c)) {
                // A listed input that fails for some other reason, or parses to other parts, is
                // still a problem; the list excuses the IDNA refusal alone.
                problems << "listed for IDNA but not refused for it: " << json(input).dump() << " -- " << diff
                         << "\n";
            } else {
                ++allowed;
            }
            continue;
        }
        if (diff.empty()) {
            ++passed;
        } else {
            // dump() escapes line breaks and other control characters in the input, so they show
            // up readably in the report.
            problems << json(input).dump() << " (base " << c.value("base", json()).dump() << "): " << diff
                     << "\n";
        }
    }
    for (const auto& [input, reason] : expected_differences()) {
        EXPECT_EQ(reason, kNeedsIdna) << input;
        // Catches entries left behind when the data changes, which would otherwise go unnoticed.
        if (allowed_seen.count(input) == 0)
            problems << "listed input not in the data: " << json(input).dump() << "\n";
    }
    std::cout << "URL data cases: " << run << " run, " << passed << " passed, " << allowed
              << " allow-listed (IDNA hosts)\n";
    // Guards against a data file that is empty or cut down, with which the problem list would be
    // empty too.
    EXPECT_GT(run, 800u);
    EXPECT_TRUE(problems.str().empty()) << problems.str();
}

TEST(Url, ExposesSchemeHostAndNonDefaultPort) {
    // The scheme and host are lowercased, and 443 is dropped as the default port of https, from
    // both port() and href().
    auto url = Url::parse("HTTPS://A.b:443/x");
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "a.b");
    EXPECT_TRUE(url->has_host());
    EXPECT_TRUE(url->is_special());
    EXPECT_EQ(url->port(), std::nullopt);
    EXPECT_EQ(url->href(), "https://a.b/x");

    auto other = Url::parse("https://a.b:444/");
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(other->port(), std::optional<std::uint16_t>(444));
    EXPECT_EQ(other->href(), "https://a.b:444/");
    EXPECT_EQ(Url::default_port("wss"), std::optional<std::uint16_t>(443));
    EXPECT_EQ(Url::default_port("file"), std::nullopt);
}

// The delimiter alone decides: "?#" gives a query and a fragment that are present but empty, while
// without the delimiters both are nullopt. Callers must not treat the two alike when they rebuild
// a URL.
TEST(Url, TellsAnEmptyQueryOrFragmentFromAMissingOne) {
    auto empty = Url::parse("http://a/?#");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->query(), std::optional<std::string_view>(""));
    EXPECT_EQ(empty->fragment(), std::optional<std::string_view>(""));

    auto none = Url::parse("http://a/");
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(none->query(), std::nullopt);
    EXPECT_EQ(none->fragment(), std::nullopt);

    auto full = Url::parse("http://u:p@a/p?q=1#frag");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->username(), "u");
    EXPECT_EQ(full->password(), "p");
    EXPECT_EQ(full->pathname(), "/p");
    EXPECT_EQ(full->query(), std::optional<std::string_view>("q=1"));
    EXPECT_EQ(full->fragment(), std::optional<std::string_view>("frag"));
}

// Nothing after "mailto:" starts with a slash, so the rest is one opaque text and pathname() is
// "x", without a leading slash.
TEST(Url, MarksOpaquePaths) {
    auto mail = Url::parse("mailto:x");
    ASSERT_TRUE(mail) << mail.error();
    EXPECT_TRUE(mail->has_opaque_path());
    EXPECT_FALSE(mail->has_host());
    EXPECT_FALSE(mail->is_special());
    EXPECT_EQ(mail->pathname(), "x");

    auto web = Url::parse("http://a/b");
    ASSERT_TRUE(web) << web.error();
    EXPECT_FALSE(web->has_opaque_path());
}

TEST(Url, ResolvesAReferenceReplacingTheQuery) {
    auto base = Url::parse("https://h.example/dir/index.html?old=1#top");
    ASSERT_TRUE(base) << base.error();
    // The reference replaces the last path segment, index.html, and keeps /dir/. The base's query
    // and fragment are not carried over, so fragment() is nullopt and not "top".
    auto resolved = base->resolve("index2.html?x=1");
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->href(), "https://h.example/dir/index2.html?x=1");
    EXPECT_EQ(resolved->query(), std::optional<std::string_view>("x=1"));
    EXPECT_EQ(resolved->fragment(), std::nullopt);
}

TEST(Url, RoundTripsRealAddressesByteForByte) {
    // The first three literals join into one address, so the loop runs twice. Parameters with
    // empty values, such as the "utm_term=" at the end, have to stay as written.
    for (const std::string text : {
             "https://www.velkai.com/"
             "?data_source=tracer&data_industry=ocpc_ps_convert&utm_campaign=TR_ZoMlbqgl"
             "&utm_content=&utm_medium=360&utm_source=360_pc_search&utm_term=",
             "http://localhost:1420/",
         }) {
        auto url = Url::parse(text);
        ASSERT_TRUE(url) << text << ": " << url.error();
        EXPECT_EQ(url->href(), text);
        auto again = Url::parse(url->href());
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(*again, *url);
    }
    auto local = Url::parse("http://localhost:1420/");
    ASSERT_TRUE(local) << local.error();
    EXPECT_EQ(local->port(), std::optional<std::uint16_t>(1420));
    EXPECT_EQ(local->host(), "localhost");
}

// E0 A0 is a valid start cut short by 'x', so it gives one replacement. C0 can never start a
// sequence and ED cannot be followed by A0, so their bytes are replaced one by one: two for C0 80,
// three for ED A0 80. F4 90 80 80 lies beyond U+10FFFF and gives four. In C3 A9 80 the first two
// bytes are a valid character and only the stray 80 is replaced.
TEST(Url, ReplacesMalformedUtf8BeforeEncoding) {
    // Each maximal malformed sequence becomes one U+FFFD (EF BF BD), as a browser decodes it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://a/\xFF", "http://a/%EF%BF%BD"},
        {"http://a/\xE0\xA0x", "http://a/%EF%BF%BDx"},
        {"http://a/\xC0\x80", "http://a/%EF%BF%BD%EF%BF%BD"},
        {"http://a/\xED\xA0\x80", "http://a/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"http://a/?\xF0\x9F\x98", "http://a/?%EF%BF%BD"},
        {"http://a/#\xC3\xA9\x80", "http://a/#%C3%A9%EF%BF%BD"},
        {"x:\xF4\x90\x80\x80", "x:%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
    };
    for (const auto& [input, href] : cases) {
        auto url = Url::parse(input);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(url->href(), href);
    }
}

// Compares whole messages. refused_for_idna searches for the IDNA wording, so a change to that
// text has to be made there too. Hosts with raw non-ASCII letters and hosts already in "xn--" form
// get the same message.
TEST(Url, ReportsErrorsAsShortInvalidUrlTexts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"index.html", "invalid URL: relative URL without a base"},
        {"http://a:99999/", "invalid URL: invalid port number"},
        {"https://b\u00fccher.example/", "invalid URL: IDNA hosts are not supported"},
        {"https://xn--bcher-kva.example/", "invalid URL: IDNA hosts are not supported"},
        {"http://[1::2::3]/", "invalid URL: invalid IPv6 address"},
    };
    for (const auto& [input, message] : cases) {
        auto url = Url::parse(input);
        ASSERT_FALSE(url) << input << " parsed as " << url->href();
        EXPECT_EQ(url.error(), message) << input;
    }
}

}  // namespace
}  // namespace qs
