// Menus and tray icons end to end, in a real window under Xvfb: a page builds a window menu bar and
// the test chooses its entries with the keyboard and the pointer (XTEST), as a user would; context
// menus open where the page asks; a tray icon shows on a private D-Bus bus, where the test plays
// the desktop's tray (a StatusNotifierWatcher) and reads and clicks the icon as a tray host does.
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bus_service.hpp"
#include "e2e_fixture.hpp"
#include "manifest/app_manifest.hpp"
#include "private_bus.hpp"

namespace qs::e2e {
namespace {

using nlohmann::json;

// The page runs the actions the test serves at /do/<step> ({"name", "args"}), one after another,
// and reports each one's outcome as "step<step>"; the menu and tray events it hears it reports as
// "ev", synchronously, in the order they came; an action may leave something to do once its outcome
// is reported (afterReport). Besides the page's own actions: "geometry"; "focused",
// whether the page has the keyboard focus; and "fence", a call the program answers after asking the
// X server where the pointer is.
constexpr const char* kActionsScript = R"(<script>
const bridge = window.QuillstoneBridge;
const M = c => 'plugin:menu|' + c;
const T = c => 'plugin:tray|' + c;
const rids = {};
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
function record(value) {
  const request = new XMLHttpRequest();
  request.open('GET', '/report?name=ev&value=' + encodeURIComponent(JSON.stringify(value)), false);
  request.send();
}
async function entry(args) {
  const made = await bridge.invoke(M('new'), args);
  rids[made.id] = made.rid;
  return made.rid;
}
const ridsOf = ids => ids.map(id => rids[id]);
let afterReport = null;
async function image(width, height, rgba) {
  return bridge.invoke('plugin:image|new', {width, height, rgba});
}
async function geometry() {
  return {
    position: await bridge.invoke('plugin:webview|webview_position'),
    size: await bridge.invoke('plugin:webview|webview_size'),
    inner: await bridge.invoke('plugin:window|inner_size'),
  };
}
async function fetchJson(path) {
  for (;;) {
    const response = await fetch(path);
    if (response.ok) return response.json();
    await sleep(50);
  }
}
async function run(actions) {
  actions.geometry = geometry;
  actions.focused = async () => document.hasFocus();
  actions.fence = () => bridge.invoke('plugin:window|cursor_position');
  await bridge.listen('menu:activated', e => record({event: 'menu:activated', payload: e.payload}));
  await bridge.listen('tray:click', e => record({event: 'tray:click', payload: e.payload}));
  for (let step = 1; ; step++) {
    const {name, args} = await fetchJson('/do/' + step);
    let outcome;
    try {
      outcome = {ok: true, v: await actions[name](args)};
    } catch (e) {
      outcome = {ok: false, v: e};
    }
    await report('step' + step, JSON.stringify(outcome));
    // An action that leaves the page goes once its outcome is in, which its leaving could cut off.
    if (afterReport) {
      const leave = afterReport;
      afterReport = null;
      leave();
    }
  }
}
</script>)";

// One line of a screen rectangle, for messages.
std::string describe(const WindowInfo& w) {
    std::ostringstream out;
    out << w.width << "x" << w.height << "+" << w.x << "+" << w.y;
    return out.str();
}

class MenuTest : public ProgramTest {
protected:
    // Starts the program on the context-menu page, in a 640 × 480 window that has the focus, with
    // the menu built; the window, or nullopt (and a failure) when none came.
    std::optional<WindowInfo> start_on_popup_page(std::unique_ptr<HostProcess>& program);
    // Serves the page's next action and returns its outcome ({"ok", "v"}).
    json act(const std::string& name, json args = json::object()) {
        ++step_;
        server_.page("/do/" + std::to_string(step_), json{{"name", name}, {"args", std::move(args)}}.dump(),
                     "application/json");
        const std::string text = wait_report("step" + std::to_string(step_));
        if (!json::accept(text)) {
            ADD_FAILURE() << "action " << name << ": " << text;
            return {{"ok", false}, {"v", text}};
        }
        return json::parse(text);
    }
    // The value of an action that must succeed.
    json value_of(const std::string& name, json args = json::object()) {
        json outcome = act(name, std::move(args));
        EXPECT_EQ(outcome.value("ok", false), true) << name << ": " << outcome.dump();
        return outcome.value("v", json());
    }
    // The next event the page heard; none within `timeout`.
    std::optional<json> next_event(std::chrono::milliseconds timeout = 10s) {
        auto request = server_.wait_for("/report?name=ev&", timeout);
        if (!request) return std::nullopt;
        return json::parse(query_value(request->target, "value").value_or("null"));
    }
    // The page's "fence" call. Its reply reaches the page after every event the program had sent
    // the page before it took the call, and the program asks the X server before it answers: by
    // then the server has carried out every request the program made before, such as mapping a menu.
    void fence() { EXPECT_TRUE(value_of("fence").is_object()); }
    // Nothing reached the page as an event so far: none came before a fence.
    void expect_no_event_so_far() {
        fence();
        EXPECT_EQ(next_event(0ms), std::nullopt);
    }
    // Clicks at `x`, `y` (in the web view) and waits until the page has the keyboard focus.
    void click_into_page(int x, int y) {
        x_.click(x, y);
        const json focused = read_until([&] { return value_of("focused"); },
                                        [](const json& value) { return value == true; }, 10s);
        EXPECT_EQ(focused, true) << "the page never had the keyboard focus";
    }
    // Polls the page's geometry until `done` accepts it.
    json geometry_until(const std::function<bool(const json&)>& done,
                        std::chrono::milliseconds timeout = 15s) {
        const auto accepted = [&](const json& g) { return g.is_object() && done(g); };
        json seen = read_until([&] { return value_of("geometry"); }, accepted, timeout);
        if (!accepted(seen)) ADD_FAILURE() << "the geometry never came; last seen " << seen.dump();
        return seen;
    }
    // The one override-redirect window (a menu) mapped within `timeout`.
    std::optional<WindowInfo> wait_for_popup(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto shown = x_.popups();
            if (shown.size() == 1) return shown.front();
            std::this_thread::sleep_for(30ms);
        }
        std::string seen;
        for (const WindowInfo& popup : x_.popups()) {
            seen += ' ';
            seen += describe(popup);
        }
        ADD_FAILURE() << "not one menu open; popups:" << seen;
        return std::nullopt;
    }
    bool wait_for_no_popup(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (x_.popups().empty()) return true;
            std::this_thread::sleep_for(30ms);
        }
        return false;
    }
    // Clicks entry `index` of the open menu `menu`, which shows `count` entries of one height.
    void click_entry(const WindowInfo& menu, int index, int count) {
        x_.click(menu.x + menu.width / 2, menu.y + menu.height * (2 * index + 1) / (2 * count));
    }
    void expect_activated(const std::string& id, std::optional<bool> checked = std::nullopt) {
        const auto event = next_event();
        ASSERT_TRUE(event) << "no menu:activated for " << id;
        EXPECT_EQ((*event)["event"], "menu:activated") << event->dump();
        EXPECT_EQ((*event)["payload"]["id"], id) << event->dump();
        EXPECT_TRUE((*event)["payload"]["rid"].is_number_integer()) << event->dump();
        if (checked) {
            EXPECT_EQ((*event)["payload"]["checked"], *checked) << event->dump();
        } else {
            EXPECT_FALSE((*event)["payload"].contains("checked")) << event->dump();
        }
    }

    int step_ = 0;
};

json size(int width, int height) { return {{"width", width}, {"height", height}}; }
json position(int x, int y) { return {{"x", x}, {"y", y}}; }

// The bar's "File" menu, top to bottom.
constexpr int kFileEntries = 5;
enum FileEntry { kOpen, kWrap, kKeyed, kGone, kZoom };

TEST_F(MenuTest, TheMenuBarSitsAboveTheWebViewAndItsEntriesAnswerKeysAndClicks) {
    server_.page("/", std::string(kCallScript) + kActionsScript + R"(<body><script>
run({
  async buildBar() {
    await entry({kind: 'item', id: 'open', text: 'Open'});
    await entry({kind: 'check', id: 'wrap', text: 'Word Wrap', checked: false});
    await entry({kind: 'item', id: 'keyed', text: 'Keyed', accelerator: 'CmdOrCtrl+Shift+K'});
    await entry({kind: 'item', id: 'gone', text: 'Gone', enabled: false});
    const pixels = await image(2, 2, [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 128]);
    await entry({kind: 'icon', id: 'zoom', text: 'Zoom', icon: pixels});
    await entry({kind: 'submenu', id: 'file', text: 'File', items: ridsOf(['open', 'wrap', 'keyed', 'gone', 'zoom'])});
    await entry({kind: 'submenu', id: 'help', text: 'Help', items: []});
    await entry({kind: 'menu', id: 'bar', items: ridsOf(['file', 'help'])});
    return bridge.invoke(M('set_as_window_menu'), {rid: rids.bar});
  },
  async isChecked() { return bridge.invoke(M('is_checked'), {rid: rids.wrap}); },
  async closeBar() { return bridge.invoke('plugin:resources|close', {rid: rids.bar}); },
});
</script></body>)");
    auto program = start();
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    x_.move_resize(window->id, 40, 30, 640, 480);
    x_.focus(window->id);
    const json before = geometry_until([](const json& g) { return g["inner"] == size(640, 480); });
    EXPECT_EQ(before["position"], position(0, 0));
    EXPECT_EQ(before["size"], size(640, 480));

    EXPECT_EQ(act("buildBar"), json({{"ok", true}, {"v", nullptr}}));
    // The web view moves down by the bar's height; the client area keeps its size.
    const json with_bar = geometry_until([](const json& g) { return g["position"]["y"].get<int>() > 0; });
    const int bar = with_bar["position"]["y"].get<int>();
    EXPECT_GT(bar, 10);
    EXPECT_LT(bar, 80);
    EXPECT_EQ(with_bar["position"]["x"], 0);
    EXPECT_EQ(with_bar["size"], size(640, 480 - bar));
    EXPECT_EQ(with_bar["inner"], size(640, 480));

    // The accelerator, with the keyboard in the web view's page (a click there gives it the focus).
    click_into_page(40 + 320, 30 + 300);
    x_.press_keys({"Control_L", "Shift_L", "k"});
    expect_activated("keyed");

    // Each entry by the pointer: the bar's first title opens "File", then the entry is clicked.
    auto choose = [&](FileEntry which) -> bool {
        x_.click(40 + 12, 30 + bar / 2);
        const auto menu = wait_for_popup();
        if (!menu) return false;
        // "File" opens below the bar, at the window's left edge.
        EXPECT_NEAR(menu->x, 40, 8) << describe(*menu);
        EXPECT_NEAR(menu->y, 30 + bar, 8) << describe(*menu);
        click_entry(*menu, which, kFileEntries);
        return true;
    };
    ASSERT_TRUE(choose(kWrap));
    expect_activated("wrap", true);
    EXPECT_TRUE(wait_for_no_popup());
    ASSERT_TRUE(choose(kOpen));
    expect_activated("open");
    ASSERT_TRUE(choose(kZoom));
    expect_activated("zoom");
    // A disabled entry reports nothing; Escape closes the menu. The X server hands the program the
    // click before the key, so once the menu has gone the click has been dealt with.
    ASSERT_TRUE(choose(kGone));
    x_.press_keys({"Escape"});
    EXPECT_TRUE(wait_for_no_popup());
    expect_no_event_so_far();
    // The check mark the core turned over comes back in the rebuilt bar, and turns over again.
    ASSERT_TRUE(choose(kWrap));
    expect_activated("wrap", false);
    EXPECT_EQ(value_of("isChecked"), false);
    // The rebuilt bars kept one accelerator: one key press, one event.
    click_into_page(40 + 320, 30 + 300);
    x_.press_keys({"Control_L", "Shift_L", "k"});
    expect_activated("keyed");
    expect_no_event_so_far();

    // Without its menu the bar goes, and the web view fills the client area again.
    EXPECT_EQ(act("closeBar"), json({{"ok", true}, {"v", nullptr}}));
    const json after = geometry_until([](const json& g) { return g["position"]["y"] == 0; });
    EXPECT_EQ(after["size"], size(640, 480));

    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

// The context menu, top to bottom.
constexpr int kContextEntries = 6;
enum ContextEntry { kAlpha, kBeta, kSelectAll, kCopy, kPaste, kAbout };

TEST_F(MenuTest, AContextMenuOpensWhereThePageAsksAndItsEntriesReachThePageOrEditIt) {
    server_.page("/", std::string(kCallScript) + kActionsScript + R"(<body>
<input id="a" value="hello"> <input id="b" value="">
<script>
run({
  async buildMenu() {
    await entry({kind: 'item', id: 'alpha', text: 'Alpha'});
    await entry({kind: 'item', id: 'beta', text: 'Beta', accelerator: 'F5'});
    for (const item of ['select_all', 'copy', 'paste', 'about']) await entry({kind: 'predefined', id: item, item});
    await entry({kind: 'menu', id: 'context', items: ridsOf(['alpha', 'beta', 'select_all', 'copy', 'paste', 'about'])});
    return null;
  },
  async popup(at) { return bridge.invoke(M('popup'), {rid: rids.context, at}); },
  async focus(id) { document.getElementById(id).focus(); return document.activeElement.id; },
  async valueOf(id) { return document.getElementById(id).value; },
  async selection(id) { const e = document.getElementById(id); return [e.selectionStart, e.selectionEnd]; },
});
</script></body>)");
    auto program = start();
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    x_.move_resize(window->id, 40, 30, 640, 480);
    x_.focus(window->id);
    geometry_until([](const json& g) { return g["inner"] == size(640, 480); });
    EXPECT_EQ(value_of("buildMenu"), nullptr);

    // Opens at the point asked, relative to the client area's corner.
    auto open_at = [&](int x, int y) -> std::optional<WindowInfo> {
        EXPECT_EQ(act("popup", position(x, y)), json({{"ok", true}, {"v", nullptr}}));
        auto menu = wait_for_popup();
        if (menu) {
            EXPECT_EQ(std::make_pair(menu->x, menu->y), std::make_pair(40 + x, 30 + y)) << describe(*menu);
        }
        return menu;
    };
    auto menu = open_at(100, 80);
    ASSERT_TRUE(menu);
    click_entry(*menu, kBeta, kContextEntries);
    expect_activated("beta");
    EXPECT_TRUE(wait_for_no_popup());

    // The editing entries act on the page's focused field: Select All selects all of "a", Copy puts
    // it on the X clipboard, where any program can read it, and Paste puts it into "b".
    EXPECT_EQ(value_of("focus", "a"), "a");
    menu = open_at(200, 120);
    ASSERT_TRUE(menu);
    click_entry(*menu, kSelectAll, kContextEntries);
    ASSERT_TRUE(wait_for_no_popup());
    EXPECT_EQ(value_of("selection", "a"), json::array({0, 5}));
    menu = open_at(210, 60);
    ASSERT_TRUE(menu);
    click_entry(*menu, kCopy, kContextEntries);
    ASSERT_TRUE(wait_for_no_popup());
    // A chosen entry does its work at the program's next loop turn: moving the focus before the copy
    // is on the clipboard would copy the other field's empty selection, so the test waits for it.
    const auto copied = read_until([&] { return x_.clipboard_text(500ms); },
                                   [](const auto& text) { return text == "hello"; }, 10s);
    EXPECT_EQ(copied, "hello");
    EXPECT_EQ(value_of("focus", "b"), "b");
    menu = open_at(30, 40);
    ASSERT_TRUE(menu);
    click_entry(*menu, kPaste, kContextEntries);
    ASSERT_TRUE(wait_for_no_popup());
    const auto pasted = read_until([&] { return value_of("valueOf", "b").get<std::string>(); },
                                   [](const std::string& text) { return text == "hello"; }, 10s);
    EXPECT_EQ(pasted, "hello") << "the clipboard holds " << x_.clipboard_text(2s).value_or("nothing");
    // Predefined entries do their work without telling the page.
    expect_no_event_so_far();

    // "About" opens a box of the window's, titled with the program's name.
    menu = open_at(300, 200);
    ASSERT_TRUE(menu);
    click_entry(*menu, kAbout, kContextEntries);
    EXPECT_TRUE(wait_for_no_popup());
    const auto boxes = read_until([&] { return x_.transients_of(window->id); },
                                  [](const std::vector<WindowInfo>& found) { return !found.empty(); }, 10s);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].title, build_app_manifest().config.product_name.value_or("?"));

    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// The desktop's tray as far as an item sees it: a StatusNotifierWatcher that has a host, on its own
// thread and main context. Items register as "<bus name><object path>".
class Watcher : public BusService {
public:
    explicit Watcher(std::string address) {
        start(std::move(address), {kWatcherInterface,
                                   "/StatusNotifierWatcher",
                                   kWatcherXml,
                                   {&Watcher::method_call, &Watcher::get_property, nullptr, {}},
                                   this});
    }
    ~Watcher() { stop(); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // The first item that registered, once one has.
    std::optional<std::string> wait_for_item(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [this] { return !items_.empty(); })) return std::nullopt;
        return items_.front();
    }
    // A method call to `name` on the bus; the reply, or the error's text in `error`.
    GVariant* call(const std::string& name, const std::string& path, const char* interface,
                   const char* method, GVariant* args, const char* reply_type,
                   std::string* error_text = nullptr) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection_, name.c_str(), path.c_str(), interface, method, args,
                                        reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (error != nullptr) {
            if (error_text != nullptr) *error_text = error->message;
            g_error_free(error);
        }
        return reply;
    }

    // A method call whose reply does not matter; fails the test when the call fails.
    void send(const std::string& name, const std::string& path, const char* interface, const char* method,
              GVariant* args) {
        std::string error;
        GVariant* reply = call(name, path, interface, method, args, nullptr, &error);
        if (reply == nullptr) {
            ADD_FAILURE() << method << " failed: " << error;
            return;
        }
        g_variant_unref(reply);
    }

private:
    static void method_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                            const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer data) {
        auto* self = static_cast<Watcher*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // Items give their object path (then the caller's bus name goes in front) or a bus name.
            const std::string item = service[0] == '/' ? std::string(sender) + service : std::string(service);
            {
                std::lock_guard lock(self->mutex_);
                self->items_.push_back(item);
            }
            self->changed_.notify_all();
            g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", kWatcherInterface,
                                          "StatusNotifierItemRegistered", g_variant_new("(s)", item.c_str()),
                                          nullptr);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* name, GError**, gpointer data) {
        auto* self = static_cast<Watcher*>(data);
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->mutex_);
        for (const std::string& item : self->items_) g_variant_builder_add(&items, "s", item.c_str());
        return g_variant_builder_end(&items);
    }

    std::vector<std::string> items_;
};

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// A StatusNotifierItem's text properties, as a host reads them; none when the item does not answer.
std::optional<std::map<std::string, std::string>> item_properties(Watcher& watcher, const std::string& name,
                                                                  const std::string& path,
                                                                  std::string* error = nullptr) {
    GVariant* reply = watcher.call(name, path, kPropertiesInterface, "GetAll",
                                   g_variant_new("(s)", kItemInterface), "(a{sv})", error);
    if (reply == nullptr) return std::nullopt;
    std::map<std::string, std::string> properties;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a{sv})", &iter);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(iter, "{&sv}", &key, &value)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
            properties[key] = g_variant_get_string(value, nullptr);
        }
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return properties;
}

// One entry of a dbusmenu layout: its id, label and check state.
struct DbusMenuEntry {
    int id = 0;
    std::string label;
    int toggle_state = -1;
};

// The entries below the root of a dbusmenu layout (ia{sv}av), depth first.
void collect_entries(GVariant* layout, std::vector<DbusMenuEntry>& into) {
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        DbusMenuEntry entry;
        g_variant_get_child(child, 0, "i", &entry.id);
        GVariant* properties = g_variant_get_child_value(child, 1);
        const gchar* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
        gint32 toggle = -1;
        if (g_variant_lookup(properties, "toggle-state", "i", &toggle)) entry.toggle_state = toggle;
        g_variant_unref(properties);
        into.push_back(entry);
        collect_entries(child, into);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
}

std::vector<DbusMenuEntry> menu_entries(Watcher& watcher, const std::string& name, const std::string& path) {
    std::vector<DbusMenuEntry> entries;
    GVariant* reply =
        watcher.call(name, path, kMenuInterface, "GetLayout",
                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (reply == nullptr) return entries;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    collect_entries(layout, entries);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

std::optional<DbusMenuEntry> menu_entry(Watcher& watcher, const std::string& name, const std::string& path,
                                        const std::string& label) {
    for (const DbusMenuEntry& entry : menu_entries(watcher, name, path)) {
        if (entry.label == label) return entry;
    }
    return std::nullopt;
}

// The PNG file's pixels as RGBA rows; none when it does not decode.
std::optional<std::vector<int>> png_pixels(const std::filesystem::path& file, int& width, int& height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
    if (pixbuf == nullptr) return std::nullopt;
    width = gdk_pixbuf_get_width(pixbuf);
    height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<int> rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* pixel = data + y * stride + x * channels;
            for (int c = 0; c < 4; ++c) rgba.push_back(c < channels ? pixel[c] : 255);
        }
    }
    g_object_unref(pixbuf);
    return rgba;
}

template <typename Check>
bool eventually(Check check, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return check();
}

// What the bus answers a call to a tray item that has gone; which one depends on how far the
// removal got when the call arrived.
constexpr const char* kGoneErrors[] = {
    "No such interface",     "Error.UnknownInterface", "Error.UnknownObject", "Error.UnknownMethod",
    "Object does not exist", "Error.ServiceUnknown",   "Error.NameHasNoOwner"};

TEST_F(MenuTest, ATrayIconRegistersWithTheDesktopsTrayAndLeavesWithItsFiles) {
    PrivateBus bus(home_.path());
    const std::vector<int> first_pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 128};
    const std::vector<int> second_pixels = {1, 2, 3, 255, 4, 5, 6, 200, 7, 8, 9, 0};
    server_.page("/", std::string(kCallScript) + kActionsScript + "<body><script>const firstPixels = " +
                          json(first_pixels).dump() + ", secondPixels = " + json(second_pixels).dump() + R"(;
run({
  async newTray() {
    await entry({kind: 'item', id: 'open', text: 'Open'});
    await entry({kind: 'check', id: 'mute', text: 'Mute'});
    await entry({kind: 'menu', id: 'trayMenu', items: ridsOf(['open', 'mute'])});
    const icon = await image(2, 2, firstPixels);
    const made = await bridge.invoke(T('new'), {id: 'main', icon, menu: rids.trayMenu, title: 'Tray title', tooltip: 'Tray tip'});
    rids.tray = made.rid;
    return made;
  },
  async set(args) { return bridge.invoke(T(args.command), Object.assign({rid: rids.tray}, args.with)); },
  async setIcon() { return bridge.invoke(T('set_icon'), {rid: rids.tray, icon: await image(3, 1, secondPixels)}); },
  async remove() { return bridge.invoke(T('remove_by_id'), {id: 'main'}); },
});
</script></body>)");
    // What a killed run left in the runtime folder: its folder of pictures, its lock free.
    const auto stale = home_.path() / "quillstone_test_host-tray-run-killed";
    std::filesystem::create_directory(stale);
    std::ofstream(stale / ".lock") << "";
    std::ofstream(stale / "icon-1.png") << "png";
    auto program = start({}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(stale); }))
        << "the killed run's pictures stayed";

    // No tray on the desktop yet: the icon is made all the same, and shows once a tray comes.
    const json made = value_of("newTray");
    ASSERT_TRUE(made.is_object()) << made.dump();
    EXPECT_EQ(made["id"], "main");
    Watcher watcher(bus.address());
    ASSERT_TRUE(watcher.owns_name());
    const auto item = watcher.wait_for_item(15s);
    ASSERT_TRUE(item) << program->stderr_text();
    const auto slash = item->find('/');
    ASSERT_NE(slash, std::string::npos) << *item;
    const std::string name = item->substr(0, slash);
    const std::string path = item->substr(slash);

    // One property as the host reads it now; empty when the item does not answer.
    auto property = [&](const std::string& key) {
        const auto now = item_properties(watcher, name, path);
        return now && now->count(key) != 0 ? now->at(key) : std::string();
    };
    auto properties = item_properties(watcher, name, path);
    ASSERT_TRUE(properties);
    EXPECT_EQ((*properties)["Title"], "Tray title");
    EXPECT_EQ((*properties)["XAyatanaLabel"], "Tray title");
    EXPECT_EQ((*properties)["IconAccessibleDesc"], "Tray tip");
    EXPECT_EQ((*properties)["Status"], "Active");
    // The picture is a PNG file in a private folder of the run's folder in the runtime folder,
    // holding the page's pixels.
    const std::filesystem::path folder = (*properties)["IconThemePath"];
    const std::filesystem::path first_file = folder / ((*properties)["IconName"] + ".png");
    const std::filesystem::path run_folder = folder.parent_path();
    EXPECT_EQ(run_folder.parent_path(), home_.path()) << folder;
    EXPECT_EQ(run_folder.filename().string().rfind("quillstone_test_host-tray-run-", 0), 0U) << folder;
    for (const auto& private_folder : {folder, run_folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(private_folder.c_str(), &info), 0) << private_folder;
        EXPECT_EQ(info.st_mode & 0777, 0700U) << private_folder;
    }
    int width = 0;
    int height = 0;
    EXPECT_EQ(png_pixels(first_file, width, height), first_pixels) << first_file;
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(2, 2));

    // The host shows the menu over dbusmenu and sends the user's click back.
    const std::string menu_path = (*properties)["Menu"];
    auto open = menu_entry(watcher, name, menu_path, "Open");
    ASSERT_TRUE(open) << "no Open in the tray's menu";
    watcher.send(name, menu_path, kMenuInterface, "Event",
                 g_variant_new("(isvu)", open->id, "clicked", g_variant_new_int32(0), 0U));
    expect_activated("open");
    auto mute = menu_entry(watcher, name, menu_path, "Mute");
    ASSERT_TRUE(mute);
    EXPECT_EQ(mute->toggle_state, 0);
    watcher.send(name, menu_path, kMenuInterface, "Event",
                 g_variant_new("(isvu)", mute->id, "clicked", g_variant_new_int32(0), 0U));
    expect_activated("mute", true);
    // The core's new check state comes back in the rebuilt menu.
    EXPECT_TRUE(eventually([&] {
        const auto now = menu_entry(watcher, name, menu_path, "Mute");
        return now && now->toggle_state == 1;
    }));

    // A middle click is the one click the host reports.
    watcher.send(name, path, kItemInterface, "SecondaryActivate", g_variant_new("(ii)", 12, 34));
    const auto click = next_event();
    ASSERT_TRUE(click);
    EXPECT_EQ((*click)["event"], "tray:click");
    EXPECT_EQ((*click)["payload"]["id"], "main");
    EXPECT_EQ((*click)["payload"]["button"], "middle");
    EXPECT_EQ((*click)["payload"]["position"], position(12, 34));

    // Changes reach the bus.
    value_of("set", {{"command", "set_title"}, {"with", {{"title", "Second"}}}});
    EXPECT_TRUE(eventually([&] { return property("Title") == "Second"; }));
    value_of("set", {{"command", "set_title"}, {"with", {{"title", nullptr}}}});
    EXPECT_TRUE(eventually([&] { return property("Title") == "Tray tip"; }));
    value_of("setIcon");
    std::filesystem::path second_file;
    EXPECT_TRUE(eventually([&] {
        second_file = std::filesystem::path(property("IconThemePath")) / (property("IconName") + ".png");
        return second_file != first_file;
    }));
    EXPECT_EQ(png_pixels(second_file, width, height), second_pixels) << second_file;
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(3, 1));
    EXPECT_FALSE(std::filesystem::exists(first_file));
    // A folder of the page's choice takes the picture's private folder; the old one goes. The
    // folder must be there and the user's alone: none is made.
    const auto chosen = home_.path() / "chosen" / "icons";
    const json missing =
        act("set", {{"command", "set_temp_dir_path"}, {"with", {{"path", chosen.string()}}}});
    EXPECT_EQ(missing.value("ok", true), false) << missing.dump();
    EXPECT_FALSE(std::filesystem::exists(chosen.parent_path()));
    std::filesystem::create_directories(chosen);
    ::chmod(chosen.c_str(), 0700);
    value_of("set", {{"command", "set_temp_dir_path"}, {"with", {{"path", chosen.string()}}}});
    std::filesystem::path folder_now;
    EXPECT_TRUE(eventually([&] {
        folder_now = property("IconThemePath");
        return folder_now.parent_path() == chosen;
    })) << folder_now;
    EXPECT_TRUE(std::filesystem::exists(folder_now / (property("IconName") + ".png")));
    EXPECT_FALSE(std::filesystem::exists(folder));
    value_of("set", {{"command", "set_visible"}, {"with", {{"visible", false}}}});
    EXPECT_TRUE(eventually([&] { return property("Status") == "Passive"; }));

    // Removed: the item and its menu leave the bus, and the files go.
    EXPECT_EQ(value_of("remove"), nullptr);
    std::string error;
    // The object goes; so does the program's bus name when no other icon keeps the connection.
    EXPECT_TRUE(eventually([&] { return !item_properties(watcher, name, path, &error); }))
        << "still answering";
    // Gone, in whichever form the bus reports it: the interface, the object or the whole connection
    // is no longer there. A time-out (NoReply) would be a program that stopped answering instead.
    const bool gone = std::any_of(std::begin(kGoneErrors), std::end(kGoneErrors),
                                  [&](const char* form) { return error.find(form) != std::string::npos; });
    EXPECT_TRUE(gone) << error;
    EXPECT_TRUE(menu_entries(watcher, name, menu_path).empty());
    EXPECT_FALSE(std::filesystem::exists(folder_now));
    EXPECT_TRUE(std::filesystem::exists(chosen));  // the page's own folder stays

    // The run's folder goes when the program ends.
    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
    EXPECT_FALSE(std::filesystem::exists(run_folder));
}

TEST_F(MenuTest, AHugeMenuBarAnEmptyContextMenuAndAClosedTrayPictureAreSurvived) {
    const auto timing_log = home_.path() / "menu-timing.txt";
    server_.page("/", std::string(kCallScript) + kActionsScript + R"(<body><script>
run({
  async bigBar({count}) {
    const started = performance.now();
    const made = await Promise.all(Array.from({length: count},
        (_, i) => bridge.invoke(M('new'), {kind: 'item', id: 'i' + i, text: 'Item ' + i,
                                            accelerator: i === count - 1 ? 'Ctrl+Alt+L' : null})));
    const built = performance.now();
    rids.first = made[0].rid;
    const bar = await bridge.invoke(M('new'), {kind: 'menu', id: 'big', items: made.map(m => m.rid)});
    await bridge.invoke(M('set_as_window_menu'), {rid: bar.rid});
    for (;;) {
      const at = await bridge.invoke('plugin:webview|webview_position');
      if (at.y > 0) break;
      await sleep(5);
    }
    return {itemsMs: built - started, shownMs: performance.now() - built};
  },
  async rename(text) { return bridge.invoke(M('set_text'), {rid: rids.first, text}); },
  async emptyPopup() {
    const menu = await bridge.invoke(M('new'), {kind: 'menu', id: 'empty'});
    return bridge.invoke(M('popup'), {rid: menu.rid, at: {x: 20, y: 20}});
  },
  async closedPicture() {
    const icon = await image(1, 1, [1, 2, 3, 4]);
    await bridge.invoke('plugin:resources|close', {rid: icon});
    return bridge.invoke(T('new'), {id: 'late', icon}).catch(e => ({rid: icon, error: e}));
  },
});
</script></body>)");
    auto program = start({"--menu-timing", timing_log.string()});
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    x_.move_resize(window->id, 40, 30, 640, 480);
    geometry_until([](const json& g) { return g["inner"] == size(640, 480); });

    // As many entries as a page's menus may show, all in the bar (far wider than the window): built,
    // shown, and built again after changes.
    constexpr int kCount = 500;
    const json big = value_of("bigBar", {{"count", kCount}});
    ASSERT_TRUE(big.is_object()) << big.dump();
    std::cout << kCount << " bar entries: made by the page in " << big.value("itemsMs", -1.0)
              << " ms, bar shown " << big.value("shownMs", -1.0) << " ms later\n";
    // The builds of the full bar the program logged so far, in microseconds.
    std::vector<long> builds;
    auto logged = [&](std::size_t count) {
        return eventually(
            [&] {
                builds.clear();
                std::ifstream in(timing_log);
                long entries = 0;
                long micros = 0;
                while (in >> entries >> micros) {
                    if (entries == kCount) builds.push_back(micros);
                }
                return builds.size() >= count;
            },
            30s);
    };
    // Each change is shown before the next is made, so that each makes a build of its own.
    EXPECT_TRUE(logged(1));
    value_of("rename", "Renamed once");
    EXPECT_TRUE(logged(2));
    value_of("rename", "Renamed twice");
    EXPECT_TRUE(logged(3)) << builds.size() << " bar builds logged";
    ASSERT_GE(builds.size(), 3U);
    std::vector<long> sorted = builds;
    std::sort(sorted.begin(), sorted.end());
    std::cout << kCount << "-entry bar builds (set_menu_bar), microseconds:";
    for (const long micros : builds) std::cout << ' ' << micros;
    std::cout << "; median " << sorted[sorted.size() / 2] << "\n";
    RecordProperty("bar_build_median_us", std::to_string(sorted[sorted.size() / 2]));
    for (const long micros : builds) EXPECT_LT(micros, 5'000'000) << "a bar build took " << micros << " µs";
    // The bar is cut off at the window's edge rather than widening the window.
    const json g = value_of("geometry");
    EXPECT_EQ(g["inner"], size(640, 480));
    EXPECT_GT(g["position"]["y"].get<int>(), 0);
    const auto shown = x_.inspect(window->id);
    ASSERT_TRUE(shown);
    EXPECT_EQ(std::make_pair(shown->width, shown->height), std::make_pair(640, 480));

    // The last entry lies far beyond the window's edge; its accelerator works all the same.
    x_.focus(window->id);
    click_into_page(40 + 320, 30 + 300);
    x_.press_keys({"Control_L", "Alt_L", "l"});
    expect_activated("i" + std::to_string(kCount - 1));

    // A context menu with no entries opens nothing, and the program goes on.
    EXPECT_EQ(act("emptyPopup"), json({{"ok", true}, {"v", nullptr}}));
    fence();
    EXPECT_TRUE(x_.popups().empty());

    // A tray icon from a closed picture is refused by the core, and the page hears why.
    const json refused = value_of("closedPicture");
    EXPECT_EQ(refused["error"], "invalid args `icon` for command `new`: there is no resource with id " +
                                    std::to_string(refused["rid"].get<long>()))
        << refused.dump();

    x_.request_close(window->id);
    EXPECT_EQ(program->wait(30s), 0) << program->stderr_text();
}

// The lines of a file of numbers written by the program, each as its list of numbers.
std::vector<std::vector<long>> lines_in(const std::filesystem::path& file) {
    std::vector<std::vector<long>> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<long> numbers;
        for (long value = 0; fields >> value;) numbers.push_back(value);
        if (!numbers.empty()) lines.push_back(std::move(numbers));
    }
    return lines;
}

// A bar at the limit of what a page's menus show: a chain of submenus that each hold the next one
// twice (the shape that multiplies what a few resources show) and a long flat submenu. Each change
// rebuilds the bar; the UI thread's time for it is the longest task the program ran for it.
// QS_MENU_BENCH_SHAPE="<levels>,<flat items>" builds another shape and only reports the figures
// (scripts/bench_menus.sh runs the shapes found to freeze the window).
TEST_F(MenuTest, AMenuBarAtTheLimitChangesWithinTheBudgetAndTheWindowStillClosesWithinASecond) {
    const char* bench = std::getenv("QS_MENU_BENCH_SHAPE");
    // 2 + 4 + ... + 128 = 254 entries from the chain, the flat submenu and its 245 items: 500.
    int levels = 7;
    int flat = 245;
    if (bench != nullptr) {
        std::istringstream shape(bench);
        char comma = 0;
        shape >> levels >> comma >> flat;
    }
    const auto timing_log = home_.path() / "menu-timing.txt";
    const auto task_log = home_.path() / "menu-timing.txt.tasks";
    server_.page("/", std::string(kCallScript) + kActionsScript + R"(<body><script>
run({
  async build({levels, flat}) {
    const bar = await bridge.invoke(M('new'), {kind: 'menu', id: 'bar'});
    let parent = bar.rid;
    for (let level = 0; level < levels; level++) {
      const sub = await bridge.invoke(M('new'), {kind: 'submenu', id: 's' + level, text: 'Level ' + level});
      await bridge.invoke(M('append'), {rid: parent, items: [sub.rid, sub.rid]});
      rids['s' + level] = sub.rid;
      parent = sub.rid;
    }
    if (flat > 0) {
      const made = await Promise.all(Array.from({length: flat},
          (_, i) => bridge.invoke(M('new'), {kind: 'item', id: 'i' + i, text: 'Item ' + i})));
      const list = await bridge.invoke(M('new'), {kind: 'submenu', id: 'flat', text: 'Flat', items: made.map(m => m.rid)});
      await bridge.invoke(M('append'), {rid: bar.rid, items: [list.rid]});
      rids.item = made[0].rid;
    } else {
      rids.item = rids.s0;
    }
    await bridge.invoke(M('set_as_window_menu'), {rid: bar.rid});
    for (;;) {
      const at = await bridge.invoke('plugin:webview|webview_position');
      if (at.y > 0) return null;
      await sleep(5);
    }
  },
  async change(text) {
    const started = performance.now();
    await bridge.invoke(M('set_text'), {rid: rids.item, text});
    return performance.now() - started;
  },
});
</script></body>)");
    auto program = start({"--menu-timing", timing_log.string()});
    auto window = x_.wait_for_window(program->pid(), 30s);
    ASSERT_TRUE(window) << program->stderr_text();
    x_.move_resize(window->id, 40, 30, 640, 480);
    geometry_until([](const json& g) { return g["inner"] == size(640, 480); });

    const json built = act("build", {{"levels", levels}, {"flat", flat}});
    const long entries = ((2L << levels) - 2) + (flat > 0 ? flat + 1 : 0);
    std::cout << "menu bar of " << levels + 1 << " levels and " << entries
              << " shown entries: " << built.dump() << "\n";
    if (bench == nullptr) {
        ASSERT_EQ(built, json({{"ok", true}, {"v", nullptr}}));
    } else if (!built.value("ok", false)) {
        x_.request_close(window->id);
        EXPECT_TRUE(program->wait(20s)) << program->stderr_text();
        return;
    }

    // Five changes, each shown before the next is made.
    std::vector<long> wall_micros;
    std::vector<long> cpu_micros;
    std::vector<double> answers;
    for (int change = 1; change <= 5; ++change) {
        const std::size_t bars_before = lines_in(timing_log).size();
        const std::size_t tasks_before = lines_in(task_log).size();
        const json answered = value_of("change", "Renamed " + std::to_string(change));
        answers.push_back(answered.is_number() ? answered.get<double>() : -1);
        // The rebuild is the task in which the bar was built; its line follows the bar's.
        std::vector<long> rebuild;
        ASSERT_TRUE(eventually(
            [&] {
                const auto bars = lines_in(timing_log);
                if (bars.size() <= bars_before) return false;
                const long bar_micros = bars.back().back();
                const auto tasks = lines_in(task_log);
                for (std::size_t i = tasks_before; i < tasks.size(); ++i) {
                    if (tasks[i].size() == 2 && tasks[i][0] >= bar_micros) rebuild = tasks[i];
                }
                return !rebuild.empty();
            },
            120s))
            << "change " << change << " was never shown";
        wall_micros.push_back(rebuild[0]);
        cpu_micros.push_back(rebuild[1]);
    }
    const auto median_of = [](std::vector<long> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    // The thread's own time counts: on a machine shared with other work, how long a task holds
    // the thread depends on the others too.
    const long median = median_of(cpu_micros);
    std::cout << "UI-thread time of a change, microseconds: computing";
    for (const long micros : cpu_micros) std::cout << ' ' << micros;
    std::cout << " (median " << median << "); held";
    for (const long micros : wall_micros) std::cout << ' ' << micros;
    std::cout << " (median " << median_of(wall_micros) << "); set_text answered after (ms):";
    for (const double ms : answers) std::cout << ' ' << ms;
    std::cout << "\n";
    RecordProperty("change_median_us", std::to_string(median));

    const auto asked = std::chrono::steady_clock::now();
    x_.request_close(window->id);
    const auto exited = program->wait(60s);
    const auto close_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
            .count();
    std::cout << "close with the bar shown: " << close_ms << " ms\n";
    RecordProperty("close_ms", std::to_string(close_ms));
    EXPECT_EQ(exited, 0) << program->stderr_text();
    // The budget is the optimised program's; the sanitizers slow the same work a few times over,
    // so under them the figures are only printed.
#if !defined(__SANITIZE_ADDRESS__)
    if (bench == nullptr) {
        EXPECT_LT(median, 100'000) << "a change at the limit took the UI thread " << median
                                   << " µs (median of 5)";
        EXPECT_LT(close_ms, 1000) << "the close took " << close_ms << " ms";
    }
#endif
}

// A page with a context menu of two entries, which it opens where the test asks.
constexpr const char* kPopupPage = R"(<body><script>
run({
  async buildMenu() {
    await entry({kind: 'item', id: 'alpha', text: 'Alpha'});
    await entry({kind: 'item', id: 'beta', text: 'Beta'});
    await entry({kind: 'menu', id: 'context', items: ridsOf(['alpha', 'beta'])});
    return null;
  },
  async popup(at) { return bridge.invoke(M('popup'), {rid: rids.context, at}); },
  async leave() { afterReport = () => { location.href = '/elsewhere'; }; return null; },
});
</script></body>)";

std::optional<WindowInfo> MenuTest::start_on_popup_page(std::unique_ptr<HostProcess>& program) {
    server_.page("/", std::string(kCallScript) + kActionsScript + kPopupPage);
    program = start();
    auto window = x_.wait_for_window(program->pid(), 30s);
    if (!window) {
        ADD_FAILURE() << "no window: " << program->stderr_text();
        return std::nullopt;
    }
    x_.move_resize(window->id, 40, 30, 640, 480);
    x_.focus(window->id);
    geometry_until([](const json& g) { return g["inner"] == size(640, 480); });
    EXPECT_EQ(value_of("buildMenu"), nullptr);
    return window;
}

TEST_F(MenuTest, OneContextMenuIsOpenAtATimeAndItGoesWithItsPage) {
    server_.page("/elsewhere",
                 std::string(kCallScript) + "<body><script>report('elsewhere', 'here');</script></body>");
    std::unique_ptr<HostProcess> program;
    const auto window = start_on_popup_page(program);
    ASSERT_TRUE(window);

    EXPECT_EQ(act("popup", position(100, 80)), json({{"ok", true}, {"v", nullptr}}));
    ASSERT_TRUE(wait_for_popup());
    // A second call while it is open is refused, and opens nothing more.
    EXPECT_EQ(act("popup", position(300, 200)),
              json({{"ok", false},
                    {"v", "a context menu of window `main` is open; another opens once it has closed"}}));
    fence();
    EXPECT_EQ(x_.popups().size(), 1u);

    // The page goes: its menu goes too.
    EXPECT_EQ(act("leave"), json({{"ok", true}, {"v", nullptr}}));
    EXPECT_EQ(wait_report("elsewhere"), "here");
    EXPECT_TRUE(wait_for_no_popup(5s)) << x_.popups().size() << " menus still open after the page went";

    x_.request_close(window->id);
    EXPECT_EQ(program->wait(20s), 0) << program->stderr_text();
}

TEST_F(MenuTest, ACloseWhileAContextMenuIsOpenClosesTheMenuAndTheWindowWithinASecond) {
    std::unique_ptr<HostProcess> program;
    const auto window = start_on_popup_page(program);
    ASSERT_TRUE(window);
    EXPECT_EQ(act("popup", position(100, 80)), json({{"ok", true}, {"v", nullptr}}));
    ASSERT_TRUE(wait_for_popup());

    const auto asked = std::chrono::steady_clock::now();
    x_.request_close(window->id);
    const auto exited = program->wait(20s);
    const auto close_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
            .count();
    std::cout << "close with a context menu open: " << close_ms << " ms\n";
    EXPECT_EQ(exited, 0) << program->stderr_text();
    // The bound is the optimised program's; the sanitizers slow the same work a few times over.
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(close_ms, 4000);
#else
    EXPECT_LT(close_ms, 1000);
#endif
}

}  // namespace
}  // namespace qs::e2e
