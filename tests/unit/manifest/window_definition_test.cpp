/*
 * Tests how a window definition is read from JSON and what is worked out from it: the start
 * address, the browser arguments, the webview settings and the profile folder. The table in
 * field_cases() drives the main test, which parses one key at a time and then runs the default
 * check of every other row on the result, so a value stored in the wrong field shows up twice. The
 * other tests give literal inputs and compare exact results or error texts. Functions that can
 * fail return a result that is tested before its value or error is read.
 */
#include "manifest/window_definition.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "manifest/webview_creation.hpp"
#include "manifest/window_location.hpp"

namespace qs {
namespace {

using nlohmann::json;
using Check = std::function<bool(const WindowDefinition&)>;

// One row per key: the default, a value that differs from it, and where that value must land.
struct FieldCase {
    // The JSON key as written in the input, also used to tell a row from the others.
    std::string_view key;
    Check holds_default;
    // Must differ from the default, or a parser that ignored the key would still pass.
    json other_value;
    Check holds_other;
};

// Built on the first call and kept until the program ends, so references to its rows stay valid.
const std::vector<FieldCase>& field_cases() {
    using D = const WindowDefinition&;
    // Rows stand in the order of kWindowDefinitionKeys, since the test compares the two by index;
    // a new key needs its row at the same position. Some numbers are JSON integers (20, 1024) and
    // one is 10.5, so the parser has to take both forms for fields compared as doubles.
    static const std::vector<FieldCase> cases = {
        {"label", [](D d) { return d.label == "main"; }, "side/panel:2_x-y",
         [](D d) { return d.label == "side/panel:2_x-y"; }},
        {"create", [](D d) { return d.create; }, false, [](D d) { return !d.create; }},
        {"url",
         [](D d) { return d.url.kind() == WindowLocation::Kind::AppPath && d.url.text() == "index.html"; },
         "https://example.com/x", [](D d) { return d.url.kind() == WindowLocation::Kind::External; }},
        {"userAgent", [](D d) { return !d.user_agent; }, "UA/1", [](D d) { return d.user_agent == "UA/1"; }},
        {"dragDropEnabled", [](D d) { return d.drag_drop_enabled; }, false,
         [](D d) { return !d.drag_drop_enabled; }},
        {"center", [](D d) { return !d.center; }, true, [](D d) { return d.center; }},
        {"x", [](D d) { return !d.x; }, 10.5, [](D d) { return d.x == 10.5; }},
        {"y", [](D d) { return !d.y; }, 20, [](D d) { return d.y == 20.0; }},
        {"width", [](D d) { return d.width == 800.0; }, 1024, [](D d) { return d.width == 1024.0; }},
        {"height", [](D d) { return d.height == 600.0; }, 768, [](D d) { return d.height == 768.0; }},
        {"minWidth", [](D d) { return !d.min_width; }, 100, [](D d) { return d.min_width == 100.0; }},
        {"minHeight", [](D d) { return !d.min_height; }, 101, [](D d) { return d.min_height == 101.0; }},
        {"maxWidth", [](D d) { return !d.max_width; }, 2000, [](D d) { return d.max_width == 2000.0; }},
        {"maxHeight", [](D d) { return !d.max_height; }, 2001, [](D d) { return d.max_height == 2001.0; }},
        {"resizable", [](D d) { return d.resizable; }, false, [](D d) { return !d.resizable; }},
        {"maximizable", [](D d) { return d.maximizable; }, false, [](D d) { return !d.maximizable; }},
        {"minimizable", [](D d) { return d.minimizable; }, false, [](D d) { return !d.minimizable; }},
        {"closable", [](D d) { return d.closable; }, false, [](D d) { return !d.closable; }},
        {"title", [](D d) { return d.title == WindowDefinition::kDefaultTitle; }, "T",
         [](D d) { return d.title == "T"; }},
        {"fullscreen", [](D d) { return !d.fullscreen; }, true, [](D d) { return d.fullscreen; }},
        {"focus", [](D d) { return d.focus; }, false, [](D d) { return !d.focus; }},
        {"transparent", [](D d) { return !d.transparent; }, true, [](D d) { return d.transparent; }},
        {"maximized", [](D d) { return !d.maximized; }, true, [](D d) { return d.maximized; }},
        {"visible", [](D d) { return d.visible; }, false, [](D d) { return !d.visible; }},
        {"decorations", [](D d) { return d.decorations; }, false, [](D d) { return !d.decorations; }},
        {"alwaysOnBottom", [](D d) { return !d.always_on_bottom; }, true,
         [](D d) { return d.always_on_bottom; }},
        {"alwaysOnTop", [](D d) { return !d.always_on_top; }, true, [](D d) { return d.always_on_top; }},
        {"visibleOnAllWorkspaces", [](D d) { return !d.visible_on_all_workspaces; }, true,
         [](D d) { return d.visible_on_all_workspaces; }},
        {"contentProtected", [](D d) { return !d.content_protected; }, true,
         [](D d) { return d.content_protected; }},
        {"skipTaskbar", [](D d) { return !d.skip_taskbar; }, true, [](D d) { return d.skip_taskbar; }},
        {"theme", [](D d) { return !d.theme; }, "Dark", [](D d) { return d.theme == Theme::Dark; }},
        {"titleBarStyle", [](D d) { return d.title_bar_style == TitleBarStyle::Visible; }, "Overlay",
         [](D d) { return d.title_bar_style == TitleBarStyle::Overlay; }},
        {"hiddenTitle", [](D d) { return !d.hidden_title; }, true, [](D d) { return d.hidden_title; }},
        {"acceptFirstMouse", [](D d) { return !d.accept_first_mouse; }, true,
         [](D d) { return d.accept_first_mouse; }},
        {"tabbingIdentifier", [](D d) { return !d.tabbing_identifier; }, "tabs",
         [](D d) { return d.tabbing_identifier == "tabs"; }},
        {"additionalBrowserArgs", [](D d) { return !d.additional_browser_args; }, "--x",
         [](D d) { return d.additional_browser_args == "--x"; }},
        {"shadow", [](D d) { return d.shadow; }, false, [](D d) { return !d.shadow; }},
        {"windowEffects", [](D d) { return !d.window_effects; },
         json{
             {"effects", json::array({"mica"})}, {"state", "active"}, {"radius", 4}, {"color", {1, 2, 3, 4}}},
         [](D d) {
             // The presence test comes first because the other clauses reach through it. All four
             // parts are compared, so an object that was read only in part fails.
             return d.window_effects && d.window_effects->effects == std::vector<std::string>{"mica"} &&
                    d.window_effects->state == "active" && d.window_effects->radius == 4.0 &&
                    d.window_effects->color == std::array<std::uint8_t, 4>{1, 2, 3, 4};
         }},
        {"incognito", [](D d) { return !d.incognito; }, true, [](D d) { return d.incognito; }},
        {"parent", [](D d) { return !d.parent; }, "main", [](D d) { return d.parent == "main"; }},
        {"proxyUrl", [](D d) { return !d.proxy_url; }, "http://127.0.0.1:3128/",
         [](D d) { return d.proxy_url && d.proxy_url->href() == "http://127.0.0.1:3128/"; }},
        {"zoomHotkeysEnabled", [](D d) { return !d.zoom_hotkeys_enabled; }, true,
         [](D d) { return d.zoom_hotkeys_enabled; }},
        {"browserExtensionsEnabled", [](D d) { return !d.browser_extensions_enabled; }, true,
         [](D d) { return d.browser_extensions_enabled; }},
    };
    return cases;
}

TEST(WindowDefinition, EveryKeyHasItsDefaultAndLandsInItsOwnField) {
    // Stops here when a key was added on one side only; the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(field_cases().size(), kWindowDefinitionKeys.size());
    const WindowDefinition defaults;
    // An empty object must give the same definition as the default constructor, so the two sources
    // of defaults cannot drift apart.
    auto from_empty = WindowDefinition::from_json(json::object());
    ASSERT_TRUE(from_empty) << from_empty.error();
    EXPECT_EQ(*from_empty, defaults);

    for (std::size_t i = 0; i < field_cases().size(); ++i) {
        const FieldCase& c = field_cases()[i];
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(c.key, kWindowDefinitionKeys[i]) << "keys out of order";
        EXPECT_TRUE(c.holds_default(defaults));
        // A list of one pair whose first item is a string becomes a JSON object, for example
        // {"width": 1024}.
        auto parsed = WindowDefinition::from_json(json{{std::string(c.key), c.other_value}});
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_TRUE(c.holds_other(*parsed));
        // No other field moved.
        for (const FieldCase& other : field_cases()) {
            // With only `width` given, `height` must still be 600, `center` still false, and so on
            // through the table.
            if (other.key != c.key) {
                EXPECT_TRUE(other.holds_default(*parsed)) << "also changed: " << other.key;
            }
        }
    }
}

// Nothing is converted or skipped: the text "800" is no number, 1 is no boolean, and the misspelt
// key `widht` is an error rather than ignored.
TEST(WindowDefinition, BadInputIsRefusedWithTheKeyNamed) {
    struct Case {
        json input;
        // A piece of the error text, not all of it, so the wording around it may change.
        std::string_view expected;
    };
    const Case cases[] = {
        {json::array(), "must be a JSON object"},
        {json{{"widht", 5}}, "unknown window definition key `widht`"},
        {json{{"width", "800"}}, "`width` must be a number"},
        {json{{"resizable", 1}}, "`resizable` must be a boolean"},
        {json{{"theme", "Blue"}}, "`theme`"},
        {json{{"proxyUrl", "not a url"}}, "`proxyUrl` must be an absolute URL"},
        {json{{"windowEffects", {{"color", {1, 2, 3}}}}}, "`windowEffects`"},
        {json{{"label", "main window"}}, kInvalidLabelText},
    };
    for (const Case& c : cases) {
        auto parsed = WindowDefinition::from_json(c.input);
        ASSERT_FALSE(parsed) << c.input.dump();
        EXPECT_NE(parsed.error().find(c.expected), std::string::npos) << parsed.error();
    }
}

TEST(WindowDefinition, PositionNeedsBothCoordinates) {
    WindowDefinition d;
    d.x = 10;
    EXPECT_FALSE(d.has_position());
    // Zero is a real coordinate: what counts is that y is set, not its value.
    d.y = 0;
    EXPECT_TRUE(d.has_position());
}

TEST(WindowLabel, OnlyLettersDigitsAndFourMarks) {
    // The empty label passes, because the check looks only at which characters occur, not at the
    // length.
    for (std::string_view ok : {"main", "Main2", "a-b/c:d_e", "0", ""})
        EXPECT_TRUE(is_valid_window_label(ok)) << ok;
    // Letters outside ASCII are refused too, as "mäin" shows.
    for (std::string_view bad : {"main ", "mäin", "a.b", "a|b", "a*b"}) {
        EXPECT_FALSE(is_valid_window_label(bad)) << bad;
        auto r = validate_window_label(bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(),
                  "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    EXPECT_EQ(duplicate_window_label_text("main"), "a window with label `main` already exists");
}

// Text without a scheme is a path inside the app, with or without a query. http and https are
// external, and another scheme is custom whether or not slashes follow it, as in "mailto:someone".
TEST(WindowLocation, ClassifiesText) {
    EXPECT_EQ(WindowLocation::classify("index.html").kind(), WindowLocation::Kind::AppPath);
    EXPECT_EQ(WindowLocation::classify("sub/page.html?x=1").kind(), WindowLocation::Kind::AppPath);
    EXPECT_EQ(WindowLocation::classify("https://example.com").kind(), WindowLocation::Kind::External);
    EXPECT_EQ(WindowLocation::classify("http://127.0.0.1:8080/").kind(), WindowLocation::Kind::External);
    EXPECT_EQ(WindowLocation::classify("custom://thing/").kind(), WindowLocation::Kind::CustomScheme);
    EXPECT_EQ(WindowLocation::classify("mailto:someone").kind(), WindowLocation::Kind::CustomScheme);
}

// A path is joined to the front-end address when there is one and to the asset address otherwise.
// "index.html" stands for the start page itself, so it leaves the front end's address and query
// untouched, while "other.html" replaces the path and drops the query. Absolute addresses ignore
// both bases.
TEST(StartUrl, ResolvesAgainstTheFrontEnd) {
    const Url front = Url::parse("https://app.example/?a=1&b=").value();
    const Url assets = Url::parse("http://quillstone.localhost").value();
    struct Case {
        WindowLocation location;
        // With nullopt the asset address becomes the base.
        std::optional<Url> frontend;
        std::string_view expected;
    };
    const Case cases[] = {
        {WindowLocation::app_path("index.html"), front, "https://app.example/?a=1&b="},
        {WindowLocation::app_path("other.html"), front, "https://app.example/other.html"},
        {WindowLocation::app_path("page.html?x=2"), front, "https://app.example/page.html?x=2"},
        {WindowLocation::app_path("index.html"), std::nullopt, "http://quillstone.localhost/"},
        {WindowLocation::app_path("sub/a.html"), std::nullopt, "http://quillstone.localhost/sub/a.html"},
        {WindowLocation::classify("https://other.example/p?q"), front, "https://other.example/p?q"},
        {WindowLocation::classify("custom://x/y"), front, "custom://x/y"},
    };
    for (const Case& c : cases) {
        auto url = resolve_start_url(c.location, c.frontend, assets);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(url->href(), c.expected) << c.location.text();
    }
}

TEST(WebViewOptions, BrowserArguments) {
    WindowDefinition d;
    EXPECT_EQ(browser_arguments(d),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required");
    // The proxy is added at the end in its parsed form, hence the closing slash that the text
    // given here lacks.
    d.proxy_url = Url::parse("http://127.0.0.1:3128").value();
    EXPECT_EQ(browser_arguments(d),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required --proxy-server=http://127.0.0.1:3128/");
    // Arguments from the definition replace the whole list: the defaults go, and so does the proxy
    // set above.
    d.additional_browser_args = "--lang=de";
    EXPECT_EQ(browser_arguments(d), "--lang=de");
    // An empty text still counts as given, so the defaults do not come back; only an unset value
    // brings them in.
    d.additional_browser_args = "";
    EXPECT_EQ(browser_arguments(d), "");
}

TEST(WebViewOptions, SettingsInOrder) {
    WindowDefinition d;
    using S = WebViewSettingId;
    // The comparison covers the order as well as the values. The last member is the text of a
    // setting and stays empty for plain switches.
    std::vector<WebViewSetting> expected = {
        {S::StatusBar, false, {}},
        {S::DefaultContextMenus, true, {}},
        {S::ZoomControl, false, {}},
        {S::DevTools, false, {}},
        {S::PinchZoom, false, {}},
        {S::SwipeNavigation, false, {}},
        {S::NonClientRegionSupport, true, {}},
    };
    EXPECT_EQ(webview_settings(d), expected);

    d.user_agent = "UA/2";
    // One flag turns on two settings, ZoomControl at index 2 and PinchZoom at index 4.
    d.zoom_hotkeys_enabled = true;
    expected[2].enabled = true;
    expected[4].enabled = true;
    // The user agent has an entry only when it is set, and it goes between DevTools and PinchZoom.
    // The insertion comes after the line that uses index 4, because it moves PinchZoom to index 5.
    expected.insert(expected.begin() + 4, WebViewSetting{S::UserAgent, true, "UA/2"});
    EXPECT_EQ(webview_settings(d), expected);
}

TEST(WebViewOptions, ProfileFolder) {
    // The expected paths are joined with the platform's own separator, while the slashes inside
    // the base folder stay as given.
    const std::string sep(1, static_cast<char>(FilePath::preferred_separator));
    EXPECT_EQ(profile_folder(path_from_utf8("/home/u/.local/share"), "com.quillstone.app"),
              path_from_utf8("/home/u/.local/share" + sep + "com.quillstone.app"));
    // The identifier is UTF-8 whatever the system's own encoding.
    EXPECT_EQ(profile_folder(path_from_utf8("/home/u"), "\u6587\u4ef6.\U0001F600"),
              path_from_utf8("/home/u" + sep + "\u6587\u4ef6.\U0001F600"));
    // Without a base folder, whether unset or empty, there is no profile folder; joining to an
    // empty base would give a path relative to the working directory.
    EXPECT_EQ(profile_folder(std::nullopt, "com.quillstone.app"), std::nullopt);
    EXPECT_EQ(profile_folder(FilePath(), "com.quillstone.app"), std::nullopt);
}

}  // namespace
}  // namespace qs
