#include "platform/gtk/webkit_view.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/gtk/external_links.hpp"
#include "platform/gtk/idle.hpp"
#include "platform/gtk/webkit_scripts.hpp"
#include "platform/guarded_entry.hpp"
#include "platform/page_transport.hpp"
#include "support/fnv_hash.hpp"
#include "support/os_random.hpp"

// How the engine command line maps onto WebKitGTK. The text is computed by the shell for every
// engine alike and kept with the web view; here each switch it may hold is honoured where WebKitGTK
// has a counterpart:
//   --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection
//       no counterpart: WebKitGTK has none of these features (no out-of-process UI overlays, no
//       built-in PDF viewer UI, no reputation service), so there is nothing to switch off.
//   --autoplay-policy=no-user-gesture-required
//       the web view's website policies allow autoplay (WEBKIT_AUTOPLAY_ALLOW).
//   --proxy-server=<url>
//       custom network proxy settings on the web view's data manager.
// Any other switch has no WebKitGTK counterpart and is ignored.
//
// The settings list maps as follows:
//   status bar                 no counterpart (WebKitGTK shows no status bar)
//   default context menus      on: no "context-menu" handler, so WebKitGTK shows its own menu
//   zoom control               WebKitGTK has no built-in zoom keys; off means none are added
//   developer tools            "enable-developer-extras"
//   user agent                 "user-agent", only when set
//   pinch zoom                 no setting; WebKitGTK only zooms by touch pinch, which needs a
//                              touch screen the program does not enable it for
//   swipe navigation           "enable-back-forward-navigation-gestures"
//   non-client region support  no counterpart (the window manager draws the frame)

namespace qs::gtk {
namespace {

constexpr const char* kMessageHandlerName = "quillstone";
// The script world that holds the native channel. Page scripts run in the default world, so they
// never see the channel; only the relay script, added to the top frame alone, runs here.
constexpr const char* kChannelWorld = "quillstone";
// The scheme of the program's built-in pages (the failure page). Neither the shell's page scripts
// nor the relay are added to its documents, so they have no bridge and no channel; as a local
// scheme, no web page can load or link it.
constexpr const char* kBuiltinScheme = "quillstone-builtin";
constexpr const char* kBuiltinPageUrl = "quillstone-builtin://page/";
const char* const kBuiltinPagePatterns[] = {"quillstone-builtin://*/*", nullptr};

// The engine's reasons for a failed load, as the platform interface names them.
LoadFailure load_failure(const GError* error) {
    if (error == nullptr) return LoadFailure::ConnectionFailed;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::HostNotFound;
    if (error->domain == G_TLS_ERROR) return LoadFailure::Tls;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED:
                return LoadFailure::Cancelled;
            case G_IO_ERROR_CONNECTION_REFUSED:
                return LoadFailure::ConnectionRefused;
            case G_IO_ERROR_TIMED_OUT:
                return LoadFailure::TimedOut;
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_UNREACHABLE:
                return LoadFailure::NoNetwork;
            default:
                return LoadFailure::ConnectionFailed;
        }
    }
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED:
                return LoadFailure::Cancelled;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
                return LoadFailure::NotNetwork;
            default:
                return LoadFailure::ConnectionFailed;
        }
    }
    // Policy decisions (a download, a refused navigation), plug-ins and downloads.
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR) {
        return LoadFailure::NotNetwork;
    }
    return LoadFailure::ConnectionFailed;
}

// Serves the built-in page scheme: its one page, and nothing else.
void serve_builtin_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto& page = *static_cast<std::shared_ptr<std::string>*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!page || page->empty() || path == nullptr || std::string_view(path) != "/") {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such built-in page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(page->data(), page->size()),
                                                               static_cast<gssize>(page->size()), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page->size()), "text/html");
    g_object_unref(stream);
}

// The context a message arrived in and its reply, kept alive for as long as the reply can be sent.
class PendingReply {
public:
    PendingReply(JSCContext* context, WebKitScriptMessageReply* reply)
        : context_(JSC_CONTEXT(g_object_ref(context))), reply_(webkit_script_message_reply_ref(reply)) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The reply goes to the page as a string holding the JSON text; the page parses it as data.
    void send(const std::string& json) const {
        GObjectPtr<JSCValue> value =
            GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context_, json.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

private:
    JSCContext* context_;
    WebKitScriptMessageReply* reply_;
};

struct ArgumentMapping {
    bool autoplay = false;
    std::optional<std::string> proxy;
};

ArgumentMapping map_browser_arguments(std::string_view args) {
    ArgumentMapping mapping;
    while (!args.empty()) {
        const auto start = args.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        args.remove_prefix(start);
        const auto end = args.find(' ');
        const std::string_view arg = args.substr(0, end);
        args.remove_prefix(end == std::string_view::npos ? args.size() : end);
        if (arg == "--autoplay-policy=no-user-gesture-required") mapping.autoplay = true;
        constexpr std::string_view kProxy = "--proxy-server=";
        if (arg.starts_with(kProxy)) mapping.proxy = std::string(arg.substr(kProxy.size()));
    }
    return mapping;
}

void apply_settings(WebKitSettings* settings, const std::vector<WebViewSetting>& list) {
    for (const WebViewSetting& s : list) {
        switch (s.id) {
            case WebViewSettingId::DevTools:
                webkit_settings_set_enable_developer_extras(settings, s.enabled);
                break;
            case WebViewSettingId::UserAgent:
                if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
                break;
            case WebViewSettingId::SwipeNavigation:
                webkit_settings_set_enable_back_forward_navigation_gestures(settings, s.enabled);
                break;
            case WebViewSettingId::StatusBar:
            case WebViewSettingId::DefaultContextMenus:
            case WebViewSettingId::ZoomControl:
            case WebViewSettingId::PinchZoom:
            case WebViewSettingId::NonClientRegionSupport:
                break;
        }
    }
}

GObjectPtr<WebKitWebContext> make_context(const WebViewSpec& view_spec, const ArgumentMapping& args) {
    GObjectPtr<WebKitWebsiteDataManager> data;
    if (view_spec.incognito || !view_spec.data_folder) {
        data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    } else {
        const std::string folder = view_spec.data_folder->string();
        data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", folder.c_str(), "base-cache-directory", folder.c_str(), nullptr));
    }
    if (args.proxy) {
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(args.proxy->c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(data.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                               proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    auto context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
    if (!view_spec.incognito && view_spec.data_folder) {
        // The data directories alone keep local storage but not cookies: those need a persistent store.
        const std::string cookies = (*view_spec.data_folder / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                                     cookies.c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    return context;
}

// A content rule that blocks, in the web process and before the network, every request for the
// local asset origin: sub-resources and frame loads, which the navigation policy does not all see.
// A URL with a port of its own is not that origin and is left alone.
std::string asset_origin_rules(std::string_view origin) {
    std::string pattern = "^";
    for (const char c : origin) {
        if (std::strchr(".+*?^$()[]{}|\\", c) != nullptr) pattern += '\\';
        pattern += c;
    }
    pattern += "/";
    const nlohmann::json rules =
        nlohmann::json::array({{{"trigger", {{"url-filter", pattern}}}, {"action", {{"type", "block"}}}}});
    return rules.dump();
}

// What a content rule store hands back: the rules, or why there are none.
struct StoredRules {
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;
    std::string error;
};

// The store's answer to a save (which compiles) or a load, through `Finish`, the matching finish
// function.
template <WebKitUserContentFilter* (*Finish)(WebKitUserContentFilterStore*, GAsyncResult*, GError**)>
void on_rules_ready(GObject* object, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<StoredRules*>(data);
    GError* failure = nullptr;
    out->filter = Finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &failure);
    if (failure) out->error = failure->message;
    g_clear_error(&failure);
    out->done = true;
}

// The name the compiled `rules` are kept under: the rules' own hash, so that other rules (another
// version of the program) are compiled anew rather than taken for these.
std::string rules_identifier(const std::string& rules) { return "local-asset-origin-" + fnv1a_hex(rules); }

// Adds `rules` to `manager`. WebKitGTK compiles content rules into a store on disk, which takes
// tens of milliseconds; with a `folder` of the profile's they are compiled once and loaded from
// there at later starts (rules the engine cannot load, from another engine version or damaged,
// are compiled again). Without one, a private temporary store serves and is removed once the
// rules are loaded.
Result<void> add_content_rules(WebKitUserContentManager* manager, const std::string& rules,
                               const std::optional<std::filesystem::path>& folder) {
    std::string store_folder;
    bool temporary = false;
    if (folder) {
        store_folder = folder->string();
    } else {
        GError* error = nullptr;
        char* made = g_dir_make_tmp("quillstone-rules-XXXXXX", &error);
        if (!made) {
            std::string message = error ? error->message : "unknown error";
            g_clear_error(&error);
            return make_error(ErrorKind::kPlatform, "no folder for the content rules: " + message);
        }
        store_folder = made;
        g_free(made);
        temporary = true;
    }
    const std::string identifier = rules_identifier(rules);
    auto store = GObjectPtr<WebKitUserContentFilterStore>::adopt(
        webkit_user_content_filter_store_new(store_folder.c_str()));
    StoredRules stored;
    if (!temporary) {
        webkit_user_content_filter_store_load(store.get(), identifier.c_str(), nullptr,
                                              &on_rules_ready<webkit_user_content_filter_store_load_finish>,
                                              &stored);
        while (!stored.done) g_main_context_iteration(nullptr, TRUE);
    }
    if (stored.filter == nullptr) {
        stored = StoredRules{};
        GBytes* source = g_bytes_new(rules.data(), rules.size());
        webkit_user_content_filter_store_save(store.get(), identifier.c_str(), source, nullptr,
                                              &on_rules_ready<webkit_user_content_filter_store_save_finish>,
                                              &stored);
        g_bytes_unref(source);
        while (!stored.done) g_main_context_iteration(nullptr, TRUE);
    }
    if (temporary) {
        std::error_code ignored;
        std::filesystem::remove_all(store_folder, ignored);
    }
    if (!stored.filter)
        return make_error(ErrorKind::kPlatform, "the content rules did not compile: " + stored.error);
    webkit_user_content_manager_add_filter(manager, stored.filter);
    webkit_user_content_filter_unref(stored.filter);
    return {};
}

}  // namespace

Result<std::unique_ptr<WebKitView>> WebKitView::create(const WebViewSpec& view_spec, WebViewEvents& events) {
    std::unique_ptr<WebKitView> self(new WebKitView(events));
    const ArgumentMapping args = map_browser_arguments(view_spec.browser_arguments);

    self->content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* ucm = self->content_manager_.get();
    const std::string relay(kWebKitMessageRelayScript);
    WebKitUserScript* relay_script = webkit_user_script_new_for_world(
        relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kChannelWorld, nullptr, kBuiltinPagePatterns);
    webkit_user_content_manager_add_script(ucm, relay_script);
    webkit_user_script_unref(relay_script);
    for (const std::string& page_script : view_spec.page_scripts) {
        const std::string source = with_page_transport(page_script, kWebKitPageTransport);
        WebKitUserScript* script = webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            nullptr, kBuiltinPagePatterns);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
    }
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kMessageHandlerName,
                                                                                kChannelWorld)) {
        return make_error(ErrorKind::kPlatform, "the page message channel could not be registered");
    }
    connect(self->connections_, ucm, "script-message-with-reply-received::quillstone",
            &WebKitView::on_message, self.get());
    if (!view_spec.local_asset_origin.empty()) {
        std::optional<std::filesystem::path> rules_folder;
        if (!view_spec.incognito && view_spec.data_folder)
            rules_folder = *view_spec.data_folder / "content-rules";
        if (auto added =
                add_content_rules(ucm, asset_origin_rules(view_spec.local_asset_origin), rules_folder);
            !added) {
            return added.forward_error();
        }
    }

    std::array<std::byte, 16> key_bytes{};
    QS_TRY(fill_os_random(key_bytes));
    for (const std::byte b : key_bytes) {
        static constexpr char kHex[] = "0123456789abcdef";
        self->channel_key_ += kHex[std::to_integer<unsigned>(b) >> 4U];
        self->channel_key_ += kHex[std::to_integer<unsigned>(b) & 0xFU];
    }
    self->context_ = make_context(view_spec, args);
    webkit_security_manager_register_uri_scheme_as_local(
        webkit_web_context_get_security_manager(self->context_.get()), kBuiltinScheme);
    webkit_web_context_register_uri_scheme(
        self->context_.get(), kBuiltinScheme, &serve_builtin_page,
        new std::shared_ptr<std::string>(self->builtin_page_),
        [](gpointer data) { delete static_cast<std::shared_ptr<std::string>*>(data); });
    GObjectPtr<WebKitWebsitePolicies> policies =
        GObjectPtr<WebKitWebsitePolicies>::adopt(webkit_website_policies_new_with_policies(
            "autoplay", args.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
            nullptr));
    GtkWidget* widget =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, "web-context",
                                self->context_.get(), "website-policies", policies.get(), nullptr));
    if (!widget) return make_error(ErrorKind::kPlatform, "WebKitGTK returned no web view");
    self->view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    g_object_unref(widget);  // drop the sink reference; view_ holds its own
    WebKitWebView* view = self->view_.get();

    apply_settings(webkit_web_view_get_settings(view), view_spec.settings);
    // Voice input and calls: what the Windows engine offers a page, once the user allows it.
    g_object_set(webkit_web_view_get_settings(view), "enable-media-stream", TRUE, "enable-webrtc", TRUE,
                 nullptr);
    if (view_spec.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }

    self->downloads_ = std::make_unique<Downloads>(self->context_.get(), view);
    self->keys_ = std::make_unique<BrowserKeys>(view, [raw = self.get()] { raw->reload(); });
    std::optional<std::filesystem::path> answers;
    if (!view_spec.incognito && view_spec.data_folder) answers = *view_spec.data_folder / "permissions.json";
    self->permissions_ = std::make_unique<Permissions>(self->context_.get(), view, std::move(answers));
    connect(self->connections_, view, "decide-policy", &WebKitView::on_decide_policy, self.get());
    connect(self->connections_, view, "close", &WebKitView::on_close, self.get());
    connect(self->connections_, view, "create", &WebKitView::on_create, self.get());
    connect(self->connections_, view, "load-changed", &WebKitView::on_load_changed, self.get());
    connect(self->connections_, view, "load-failed", &WebKitView::on_load_failed, self.get());
    connect(self->connections_, view, "load-failed-with-tls-errors", &WebKitView::on_tls_failed, self.get());
    connect(self->connections_, view, "web-process-terminated", &WebKitView::on_web_process_terminated,
            self.get());
    connect(self->connections_, view, "notify::is-web-process-responsive", &WebKitView::on_responsive_changed,
            self.get());

    if (view_spec.drag_drop_enabled) {
        // Seen before the engine's own handling, which still takes place: the page's own drop
        // handlers get the files as well.
        connect(self->connections_, view, "drag-motion", &WebKitView::on_drag_motion, self.get());
        connect(self->connections_, view, "drag-data-received", &WebKitView::on_drag_data, self.get());
        connect(self->connections_, view, "drag-leave", &WebKitView::on_drag_leave, self.get());
        connect(self->connections_, view, "drag-drop", &WebKitView::on_drag_drop, self.get());
    }

    webkit_web_view_load_uri(view, view_spec.start_url.href().c_str());
    return self;
}

WebKitView::~WebKitView() {
    connections_.clear();
    popups_.clear();
    stop_unresponsive_reports();
    if (content_manager_) {
        webkit_user_content_manager_unregister_script_message_handler_in_world(
            content_manager_.get(), kMessageHandlerName, kChannelWorld);
    }
}

std::string WebKitView::current_url() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
    return uri ? uri : "";
}

gboolean WebKitView::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    // The page posts one string: the call, as JSON text. Anything else is passed on as empty text
    // so that the bridge reports it.
    // The whole text is taken, by its length: a NUL character inside is the bridge's to refuse,
    // not the end of the message.
    std::string body;
    if (jsc_value_is_string(value)) {
        if (GBytes* bytes = jsc_value_to_string_as_bytes(value)) {
            gsize size = 0;
            const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            if (text != nullptr) body.assign(text, size);
            g_bytes_unref(bytes);
        }
    }
    // Windows the page opened post through this channel too (they share its scripts); only a
    // message with this view's key, which only this view's relay was given, is this view's.
    if (!body.starts_with(self->channel_key_)) return TRUE;  // dropped: the reply settles empty
    body.erase(0, self->channel_key_.size());
    // The caller's origin is the web view's URL now, as the message arrives. Only the top frame can
    // post: the channel exists in the relay's script world alone, and the relay runs in no other frame.
    const std::string origin = self->current_url();

    // The sender may be kept and called after this callback has returned; it holds what it needs.
    auto pending = std::make_shared<const PendingReply>(jsc_value_get_context(value), reply);
    self->events_.on_page_message(body, origin, [pending](const std::string& json) { pending->send(json); });
    // A message that is never answered settles the page's promise without a value when the last
    // holder of its reply lets go.
    return TRUE;
}

gboolean WebKitView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // engine default
    auto* self = static_cast<WebKitView*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // WebKitGTK cannot answer an http request itself, and the policy decision does not say which
    // frame navigates, so a navigation of any frame to the local asset origin is refused before it
    // reaches the network.
    if (self->is_dropped_file(uri ? uri : "") || self->events_.on_local_asset_request(uri ? uri : "") ||
        !self->events_.on_navigation_starting(uri ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // mailto:, tel: and the like would replace the page with the engine's "can't be shown": they go
    // to their own program, if the user agrees, and the page stays.
    if (uri != nullptr && !engine_shows(uri, kBuiltinScheme)) {
        webkit_policy_decision_ignore(decision);
        offer_to_open_elsewhere(self->widget(), uri);
        return TRUE;
    }
    return FALSE;
}

void WebKitView::post_to_page(const std::string& document, std::string message) {
    // The message is an argument of a fixed body, never part of the script's text. The relay's
    // world runs it, so the page's own scripts cannot stand in the way; the relay hands it to the
    // page only if the document shown when it runs is still the one it is for.
    static constexpr char kBody[] =
        "return typeof quillstoneDeliver === 'function' && quillstoneDeliver(to, message);";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "to", g_variant_new_string(document.c_str()));
    g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(message.c_str()));
    webkit_web_view_call_async_javascript_function(view_.get(), kBody, -1, g_variant_dict_end(&arguments),
                                                   kChannelWorld, nullptr, nullptr, nullptr, nullptr);
}

void WebKitView::admit_document() {
    // Into this view's relay world alone: the key is the proof that a message comes from this view.
    static constexpr char kBody[] =
        "if (typeof quillstoneAdmit === 'function') return quillstoneAdmit(key);"
        "window.quillstoneEarlyKey = key; return false;";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "key", g_variant_new_string(channel_key_.c_str()));
    webkit_web_view_call_async_javascript_function(view_.get(), kBody, -1, g_variant_dict_end(&arguments),
                                                   kChannelWorld, nullptr, nullptr, nullptr, nullptr);
}

void WebKitView::after_posted_messages(std::function<void()> task) {
    // Calls into the page run in the order they were made, so this one's end follows the others.
    auto* held = new std::function<void()>(std::move(task));
    webkit_web_view_call_async_javascript_function(
        view_.get(), "return 0;", -1, nullptr, kChannelWorld, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
            // A page that went away in between is as good as one that took the messages.
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                                        result, nullptr)) {
                g_object_unref(value);
            }
            guarded_entry([&done] { (*done)(); });
        },
        held);
}

void WebKitView::navigate(const std::string& url) {
    if (view_) webkit_web_view_load_uri(view_.get(), url.c_str());
}

void WebKitView::reload() {
    if (!view_) return;
    // A web process that does not respond would never take the reload: it is ended first (which
    // is reported as the program's own doing, not as a failure), and the page loads in a new one.
    if (!webkit_web_view_get_is_web_process_responsive(view_.get())) {
        stop_unresponsive_reports();
        webkit_web_view_terminate_web_process(view_.get());
    }
    webkit_web_view_reload(view_.get());
}

void WebKitView::show_builtin_page(const std::string& html) {
    *builtin_page_ = html;
    if (view_) webkit_web_view_load_uri(view_.get(), kBuiltinPageUrl);
}

void WebKitView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->load_committed_ = false;
            self->load_failed_ = false;
            break;
        case WEBKIT_LOAD_COMMITTED:
            self->load_committed_ = true;
            self->admit_document();
            self->events_.on_new_document();
            break;
        case WEBKIT_LOAD_FINISHED:
            self->admit_document();  // again, for a document that came without a commit of its own
            // A failed load finishes too; only one that brought a page counts.
            if (self->load_committed_ && !self->load_failed_)
                self->events_.on_load_finished(self->current_url());
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
    }
}

gboolean WebKitView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                    gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->load_failed_ = true;
    // The signal is the top frame's own: WebKitGTK reports failed sub-resources and frames elsewhere.
    return self->events_.on_load_failed(uri ? uri : "", load_failure(error)) ? TRUE : FALSE;
}

gboolean WebKitView::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                   gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    self->load_failed_ = true;
    return self->events_.on_load_failed(uri ? uri : "", LoadFailure::Tls) ? TRUE : FALSE;
}

void WebKitView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
    // Ended on request of the program itself is not a failure; the program never asks.
    auto* self = static_cast<WebKitView*>(data);
    self->stop_unresponsive_reports();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    self->events_.on_process_failed(ProcessFailure::ContentEnded, self->current_url());
}

// WebKitGTK tells when the web process stops and starts responding; the interface reports, as the
// other engine does, every few seconds for as long as it does not respond.
constexpr guint kUnresponsiveReportSeconds = 3;

void WebKitView::on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (webkit_web_view_get_is_web_process_responsive(view)) {
        self->stop_unresponsive_reports();
        self->events_.on_process_responsive();
        return;
    }
    if (self->unresponsive_timer_ == 0) {
        self->unresponsive_timer_ =
            g_timeout_add_seconds(kUnresponsiveReportSeconds, &WebKitView::on_still_unresponsive, self);
    }
    self->events_.on_process_failed(ProcessFailure::ContentUnresponsive, self->current_url());
}

gboolean WebKitView::on_still_unresponsive(gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    guarded_entry([self] {
        self->events_.on_process_failed(ProcessFailure::ContentUnresponsive, self->current_url());
    });
    return G_SOURCE_CONTINUE;
}

void WebKitView::stop_unresponsive_reports() {
    if (unresponsive_timer_ != 0) g_source_remove(std::exchange(unresponsive_timer_, 0));
}

PhysicalPosition WebKitView::physical(gint x, gint y) const {
    const int scale = gtk_widget_get_scale_factor(widget());
    return {x * scale, y * scale};
}

bool WebKitView::is_dropped_file(std::string_view uri) const {
    constexpr gint64 kDropWindowUs = gint64{5} * G_USEC_PER_SEC;
    if (dropped_uris_.empty() || g_get_monotonic_time() - dropped_at_ > kDropWindowUs) return false;
    return std::find(dropped_uris_.begin(), dropped_uris_.end(), uri) != dropped_uris_.end();
}

gboolean WebKitView::on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (!self->drag_) self->drag_.emplace();
    DragState& drag = *self->drag_;
    drag.position = self->physical(x, y);
    // Enter waits for the files, which the engine asks the source for as the drag comes in.
    if (drag.entered) self->events_.on_drag({DragEvent::Phase::kOver, {}, drag.position});
    return FALSE;
}

void WebKitView::on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint,
                              guint, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (!self->drag_) self->drag_.emplace();
    DragState& drag = *self->drag_;
    if (!drag.entered) {
        gchar** uris = gtk_selection_data_get_uris(selection);
        for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
            // Only files of this system have a path; other addresses are no files.
            gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
            if (path == nullptr) continue;
            drag.uris.emplace_back(*uri);
            drag.paths.emplace_back(path);
            g_free(path);
        }
        g_strfreev(uris);
        if (drag.paths.empty()) return;
        drag.entered = true;
        self->events_.on_drag({DragEvent::Phase::kEnter, drag.paths, drag.position});
    }
}

void WebKitView::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    // GTK reports a leave just before a drop, too: whether it was one is known after this turn.
    auto* self = static_cast<WebKitView*>(data);
    run_when_idle(self->lifetime_.guard([](WebKitView& view) {
        if (!view.drag_) return;
        const bool left = view.drag_->entered && !view.drag_->dropped;
        view.drag_.reset();
        if (left) view.events_.on_drag({DragEvent::Phase::kLeave, {}, {}});
    }),
                  G_PRIORITY_DEFAULT);
}

gboolean WebKitView::on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    if (!self->drag_) return FALSE;  // a drag the view never saw move is the engine's alone
    DragState& drag = *self->drag_;
    if (drag.entered && !drag.dropped) {
        self->dropped_uris_ = drag.uris;
        self->dropped_at_ = g_get_monotonic_time();
        self->events_.on_drag({DragEvent::Phase::kDrop, drag.paths, self->physical(x, y)});
    }
    // The leave GTK reported just before is no leave; the drag ends with this turn.
    drag.dropped = true;
    return FALSE;
}

GtkWidget* WebKitView::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    return static_cast<WebKitView*>(data)->open_popup(view, action);
}

GtkWidget* WebKitView::open_popup(WebKitWebView* opener, WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (!popup_may_show(events_, GTK_WIDGET(opener), request ? webkit_uri_request_get_uri(request) : nullptr))
        return nullptr;
    PopupWindow::Owner owner;
    owner.open = [this](WebKitWebView* from, WebKitNavigationAction* asked) {
        return open_popup(from, asked);
    };
    // Let go at the next turn: the popup's own signal handler is still running.
    owner.closed = [this](PopupWindow* gone) {
        run_when_idle(lifetime_.guard([gone](WebKitView& view) {
            std::erase_if(view.popups_, [gone](const auto& popup) { return popup.get() == gone; });
        }));
    };
    popups_.push_back(std::make_unique<PopupWindow>(opener, events_, std::move(owner)));
    return popups_.back()->view_widget();
}

void WebKitView::on_close(WebKitWebView*, gpointer data) {
    // May destroy this object; nothing of it is touched afterwards.
    static_cast<WebKitView*>(data)->events_.on_script_close_requested();
}

void WebKitView::edit(EditCommand command) {
    const char* name = nullptr;
    switch (command) {
        case EditCommand::kCut:
            name = WEBKIT_EDITING_COMMAND_CUT;
            break;
        case EditCommand::kCopy:
            name = WEBKIT_EDITING_COMMAND_COPY;
            break;
        case EditCommand::kPaste:
            name = WEBKIT_EDITING_COMMAND_PASTE;
            break;
        case EditCommand::kSelectAll:
            name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
            break;
        case EditCommand::kUndo:
            name = WEBKIT_EDITING_COMMAND_UNDO;
            break;
        case EditCommand::kRedo:
            name = WEBKIT_EDITING_COMMAND_REDO;
            break;
    }
    if (name != nullptr) webkit_web_view_execute_editing_command(view_.get(), name);
}

PhysicalRect WebKitView::bounds() const {
    GtkWidget* view = widget();
    GtkWidget* window = gtk_widget_get_toplevel(view);
    const int scale = gtk_widget_get_scale_factor(view);
    int x = 0, y = 0;
    if (window != view) gtk_widget_translate_coordinates(view, window, 0, 0, &x, &y);
    return PhysicalRect{
        {x * scale, y * scale},
        {gtk_widget_get_allocated_width(view) * scale, gtk_widget_get_allocated_height(view) * scale}};
}

}  // namespace qs::gtk
