/*
 * Parses one window's JSON object into a WindowDefinition. from_json starts from the struct's
 * defaults, and FieldReader overwrites a field only when its key is present. The reader keeps the
 * first error and turns later reads into no-ops, so from_json can list its reads in a straight
 * line and test for failure once, after the unknown-key check. The label's characters are checked
 * last, whether the label was given or defaulted.
 */
#include "manifest/window_definition.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace qs {
namespace {

using Json = nlohmann::json;

// Reads the keys of one JSON object into typed fields; the first problem wins and is reported with
// the key it concerns.
class FieldReader {
public:
    // Keeps a reference, so the JSON object must outlive the reader.
    explicit FieldReader(const Json& object) : object_(object) {}

    // An absent key leaves the default in place, but an explicit null is an error here, unlike in
    // the overloads that fill an optional.
    void flag(std::string_view key, bool& out) {
        if (const Json* v = find(key)) {
            if (!v->is_boolean()) return fail(key, "a boolean");
            out = v->get<bool>();
        }
    }
    // Integers count as numbers, so 800 is stored as 800.0. No range is checked, so negative sizes
    // pass too.
    void number(std::string_view key, double& out) {
        if (const Json* v = find(key)) {
            if (!v->is_number()) return fail(key, "a number");
            out = v->get<double>();
        }
    }
    // Null does the same as a missing key: the field keeps what it held, which is empty in a fresh
    // definition.
    void number(std::string_view key, std::optional<double>& out) {
        if (const Json* v = find(key); v && !v->is_null()) {
            if (!v->is_number()) return fail(key, "a number or null");
            out = v->get<double>();
        }
    }
    void text(std::string_view key, std::string& out) {
        if (const Json* v = find(key)) {
            if (!v->is_string()) return fail(key, "a string");
            out = v->get<std::string>();
        }
    }
    void text(std::string_view key, std::optional<std::string>& out) {
        if (const Json* v = find(key); v && !v->is_null()) {
            if (!v->is_string()) return fail(key, "a string or null");
            out = v->get<std::string>();
        }
    }
    void location(std::string_view key, WindowLocation& out) {
        if (const Json* v = find(key)) {
            if (!v->is_string()) return fail(key, "a string");
            // Classifying cannot reject a string: text that does not parse as an absolute URL
            // becomes an application path.
            out = WindowLocation::classify(v->get_ref<const std::string&>());
        }
    }
    void url(std::string_view key, std::optional<Url>& out) {
        if (const Json* v = find(key); v && !v->is_null()) {
            if (!v->is_string()) return fail(key, "an absolute URL string or null");
            auto parsed = Url::parse(v->get_ref<const std::string&>());
            // Unlike a location, there is no fallback to a path here, so the parser's reason goes
            // into the message.
            if (!parsed) return fail(key, "an absolute URL (" + parsed.error() + ")");
            out = std::move(parsed).value();
        }
    }
    void theme(std::string_view key, std::optional<Theme>& out) {
        if (const Json* v = find(key); v && !v->is_null()) {
            // A JSON value of another type compares unequal to these strings, so a number or
            // object ends in the error branch without a separate type check.
            if (*v == "Light" || *v == "light") {
                out = Theme::Light;
            } else if (*v == "Dark" || *v == "dark") {
                out = Theme::Dark;
            } else {
                fail(key, "\"Light\", \"Dark\" or null");
            }
        }
    }
    void title_bar_style(std::string_view key, TitleBarStyle& out) {
        if (const Json* v = find(key)) {
            // Only this exact spelling is taken, without the lower-case forms that theme allows,
            // and null is an error.
            if (*v == "Visible") {
                out = TitleBarStyle::Visible;
            } else if (*v == "Transparent") {
                out = TitleBarStyle::Transparent;
            } else if (*v == "Overlay") {
                out = TitleBarStyle::Overlay;
            } else {
                fail(key, "\"Visible\", \"Transparent\" or \"Overlay\"");
            }
        }
    }
    void effects(std::string_view key, std::optional<WindowEffects>& out) {
        const Json* v = find(key);
        if (!v || v->is_null()) return;
        if (!v->is_object()) return fail(key, "an object or null");
        // Filled apart from the output, so a bad member leaves the caller's field unchanged.
        WindowEffects fx;
        for (const auto& [name, value] : v->items()) {
            // Each condition tests name and type together, so an unknown name and a wrongly typed
            // value share the final error branch. The empty branch for a null color is needed to
            // keep null out of that error.
            if (name == "effects" && value.is_array() &&
                std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_string(); })) {
                fx.effects = value.get<std::vector<std::string>>();
            } else if (name == "state" && (value.is_string() || value.is_null())) {
                if (value.is_string()) fx.state = value.get<std::string>();
            } else if (name == "radius" && (value.is_number() || value.is_null())) {
                if (value.is_number()) fx.radius = value.get<double>();
            } else if (name == "color" && value.is_null()) {
            } else if (name == "color" && value.is_array() && value.size() == 4 &&
                       std::all_of(value.begin(), value.end(), [](const Json& c) {
                           return c.is_number_integer() && c.get<std::int64_t>() >= 0 &&
                                  c.get<std::int64_t>() <= 255;
                       })) {
                // The elements are known to be integers from 0 to 255 by now, so narrowing to
                // bytes loses nothing: [255, 0, 0, 128] gets here, while 256 or 1.5 in it is an
                // error.
                fx.color = value.get<std::array<std::uint8_t, 4>>();
            } else {
                return fail(key,
                            "an object with \"effects\" (strings), \"state\", \"radius\" and \"color\" "
                            "(four bytes)");
            }
        }
        out = std::move(fx);
    }

    // Reports the first key of the object that no field took.
    void reject_unknown_keys() {
        // An earlier error about a known key takes precedence.
        if (!error_.empty()) return;
        // Keys are compared with kWindowDefinitionKeys, not with the reads that were made. A new
        // field therefore needs both an entry there and a read in from_json: without the entry its
        // key is refused, and without the read its value is silently ignored. The JSON object
        // iterates in sorted order, so of "foo" and "bar" it is "bar" that gets reported.
        for (const auto& [name, value] : object_.items()) {
            if (std::find(kWindowDefinitionKeys.begin(), kWindowDefinitionKeys.end(), name) ==
                kWindowDefinitionKeys.end()) {
                error_ = "unknown window definition key `" + name + "`";
                return;
            }
        }
    }

    [[nodiscard]] const std::string& error() const { return error_; }

private:
    const Json* find(std::string_view key) const {
        // Pretending the key is absent after an error is what stops the later reads from changing
        // fields or replacing the message.
        if (!error_.empty()) return nullptr;
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    void fail(std::string_view key, const std::string& expected) {
        // For a width given as "800" in quotes, this yields: window definition key `width` must be
        // a number.
        if (error_.empty()) error_ = "window definition key `" + std::string(key) + "` must be " + expected;
    }

    const Json& object_;
    std::string error_;
};

}  // namespace

Result<WindowDefinition> WindowDefinition::from_json(const nlohmann::json& object) {
    // Needed because null or an empty array has no keys to find or refuse, and would pass as a
    // window with all defaults.
    if (!object.is_object()) return make_error("a window definition must be a JSON object");
    WindowDefinition d;
    FieldReader r(object);
    // When several values are bad, the order of these reads decides which one is reported.
    r.text("label", d.label);
    r.flag("create", d.create);
    r.location("url", d.url);
    r.text("userAgent", d.user_agent);
    r.flag("dragDropEnabled", d.drag_drop_enabled);
    r.flag("center", d.center);
    // The coordinates are read independently. One without the other is accepted, but
    // has_position() is then false.
    r.number("x", d.x);
    r.number("y", d.y);
    r.number("width", d.width);
    r.number("height", d.height);
    r.number("minWidth", d.min_width);
    r.number("minHeight", d.min_height);
    r.number("maxWidth", d.max_width);
    r.number("maxHeight", d.max_height);
    r.flag("resizable", d.resizable);
    r.flag("maximizable", d.maximizable);
    r.flag("minimizable", d.minimizable);
    r.flag("closable", d.closable);
    r.text("title", d.title);
    r.flag("fullscreen", d.fullscreen);
    r.flag("focus", d.focus);
    r.flag("transparent", d.transparent);
    r.flag("maximized", d.maximized);
    r.flag("visible", d.visible);
    r.flag("decorations", d.decorations);
    r.flag("alwaysOnBottom", d.always_on_bottom);
    r.flag("alwaysOnTop", d.always_on_top);
    r.flag("visibleOnAllWorkspaces", d.visible_on_all_workspaces);
    r.flag("contentProtected", d.content_protected);
    r.flag("skipTaskbar", d.skip_taskbar);
    r.theme("theme", d.theme);
    r.title_bar_style("titleBarStyle", d.title_bar_style);
    r.flag("hiddenTitle", d.hidden_title);
    r.flag("acceptFirstMouse", d.accept_first_mouse);
    r.text("tabbingIdentifier", d.tabbing_identifier);
    r.text("additionalBrowserArgs", d.additional_browser_args);
    r.flag("shadow", d.shadow);
    r.effects("windowEffects", d.window_effects);
    r.flag("incognito", d.incognito);
    r.text("parent", d.parent);
    r.url("proxyUrl", d.proxy_url);
    r.flag("zoomHotkeysEnabled", d.zoom_hotkeys_enabled);
    r.flag("browserExtensionsEnabled", d.browser_extensions_enabled);
    r.reject_unknown_keys();
    if (!r.error().empty()) return make_error(r.error());
    QS_TRY(validate_window_label(d.label));
    return d;
}

bool is_valid_window_label(std::string_view label) noexcept {
    // An empty label passes, since all_of holds for an empty range. The explicit ranges do not
    // depend on the locale, and the bytes of a non-ASCII UTF-8 character fall outside them, so
    // "main-2" passes and "é" does not.
    return std::all_of(label.begin(), label.end(), [](char c) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        return alnum || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

Result<void> validate_window_label(std::string_view label) {
    if (is_valid_window_label(label)) return {};
    return make_error(std::string(kInvalidLabelText));
}

std::string duplicate_window_label_text(std::string_view label) {
    return "a window with label `" + std::string(label) + "` already exists";
}

}  // namespace qs
