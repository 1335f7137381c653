/*
 * Answers a page's requests for the microphone, camera, screen, location, clipboard and
 * notifications, from remembered answers where there is one and otherwise by asking the user. A
 * request becomes a pair of page origin and permission name, which is looked up in the store;
 * without an answer it joins a queue that shows one dialog at a time. The user's choice goes to
 * the store, which rewrites its JSON file, before the next queued request is looked at. State
 * queries and the engine's initial notification lists read the same store, so what they report
 * agrees with what a request would get. Page notifications are passed on to the desktop, with a
 * click leading back to the window and the page.
 */
#include "platform/gtk/permissions.hpp"

#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/gtk/desktop_notices.hpp"
#include "support/stderr.hpp"

namespace qs::gtk {
namespace {

// Both a request and the notification lists given to the engine use this key, so the two must stay
// the same string.
constexpr const char* kNotifications = "notifications";

// The origin of `uri` as the store keys it; empty for one that is opaque.
std::string origin_of(const char* uri) {
    if (uri == nullptr) return {};
    // Path and query fall away here, so two pages of one site share their answers, while another
    // scheme, host or port is asked about separately.
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
    std::string text;
    if (origin != nullptr) {
        // An opaque origin has no string form and gives null, which leaves the result empty;
        // on_request refuses such a page.
        if (gchar* shown = webkit_security_origin_to_string(origin)) {
            text = shown;
            g_free(shown);
        }
        webkit_security_origin_unref(origin);
    }
    return text;
}

// The permission a request is for, as the store names it; empty for those this program refuses
// without asking.
std::string permission_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Screen capture arrives as the same request type as microphone and camera, so it is told
        // apart first; otherwise it could end up stored as "microphone", the fallback below.
        if (webkit_user_media_permission_is_for_display_device(media)) return "screen";
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        // Asking for both devices at once has a key of its own: a stored yes for "camera" alone
        // does not answer it, and the user is asked once for the pair.
        if (audio && video) return "microphone+camera";
        return video ? "camera" : "microphone";
    }
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return kNotifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return "location";
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return "clipboard";
    return {};
}

// What the question says the site wants.
std::string wanted(const std::string& permission, bool chinese) {
    struct Text {
        const char* permission;
        const char* english;
        const char* chinese;
    };
    static constexpr Text kTexts[] = {
        {"microphone", "use your microphone", "使用您的麦克风"},
        {"camera", "use your camera", "使用您的摄像头"},
        {"microphone+camera", "use your microphone and camera", "使用您的麦克风和摄像头"},
        {"screen", "share your screen", "共享您的屏幕"},
        {"notifications", "show notifications", "显示通知"},
        {"location", "know your location", "获取您的位置"},
        {"clipboard", "read text you copied", "读取您复制的内容"},
    };
    for (const Text& text : kTexts) {
        if (permission == text.permission) return chinese ? text.chinese : text.english;
    }
    // A name missing from the table is shown as it is, so a new permission in permission_of needs
    // a row here to read as a sentence.
    return permission;
}

// Names a stored permission by a query's name (navigator.permissions.query).
std::string permission_for_query(const char* name) {
    std::string query = name != nullptr ? name : "";
    // Queries use the web's names, and the store uses those of permission_of; without this mapping
    // a remembered "location" would never be found for "geolocation".
    if (query == "geolocation") return "location";
    if (query == "clipboard-read") return "clipboard";
    return query;  // "microphone", "camera", "notifications"
}

}  // namespace

// Without a file the answers live in memory only, for as long as this object does. A file that
// can't be opened, as on a first run, counts as no answers.
PermissionStore::PermissionStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    if (!file_) return;
    std::ifstream in(*file_);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, malformed text gives a discarded value, which is no object and
    // so takes the branch below.
    const nlohmann::json stored = nlohmann::json::parse(text.str(), nullptr, false);
    if (!stored.is_object()) {
        // A damaged file is set aside, not trusted: every permission is asked about again.
        write_stderr_line("permissions: " + file_->string() + " is not readable; asking again");
        // The file stays on disk until the next remember() replaces it with the answers held in
        // memory.
        return;
    }
    for (const auto& [origin, permissions] : stored.items()) {
        if (!permissions.is_object()) continue;
        for (const auto& [permission, allowed] : permissions.items()) {
            // Entries of another type are skipped one by one, so a single bad value costs only its
            // own answer.
            if (allowed.is_boolean()) answers_[origin][permission] = allowed.get<bool>();
        }
    }
}

// Three outcomes: true for allowed, false for refused, and nothing when the user was never asked
// or only closed the question. Callers must keep the last two apart, since a stored refusal is not
// asked about again.
std::optional<bool> PermissionStore::answer(const std::string& origin, const std::string& permission) const {
    const auto site = answers_.find(origin);
    if (site == answers_.end()) return std::nullopt;
    const auto found = site->second.find(permission);
    if (found == site->second.end()) return std::nullopt;
    return found->second;
}

void PermissionStore::remember(const std::string& origin, const std::string& permission, bool allowed) {
    // Memory is updated first, so the answer holds for this run even when the file can't be
    // written.
    answers_[origin][permission] = allowed;
    if (!file_) return;
    // Written whole to a new file that then takes the old one's place: a crash leaves one or the other.
    const std::filesystem::path fresh = file_->string() + ".new";
    {
        // The inner block closes the stream, and with it flushes what is buffered, before the
        // rename. The new file sits beside the old one, so the rename stays within one directory.
        std::ofstream out(fresh, std::ios::trunc);
        out << nlohmann::json(answers_).dump(2) << "\n";
        if (!out) {
            write_stderr_line("permissions: " + fresh.string() + " could not be written");
            return;
        }
    }
    std::error_code error;
    // The overload with an error code reports failure without throwing, which matters as this runs
    // below a GTK signal handler.
    std::filesystem::rename(fresh, *file_, error);
    if (error)
        write_stderr_line("permissions: " + file_->string() + " could not be written: " + error.message());
}

// Sites without an answer for the permission appear neither in the allowed nor in the refused
// list.
std::vector<std::string> PermissionStore::origins(const std::string& permission, bool allowed) const {
    std::vector<std::string> found;
    for (const auto& [origin, permissions] : answers_) {
        const auto answer = permissions.find(permission);
        if (answer != permissions.end() && answer->second == allowed) found.push_back(origin);
    }
    return found;
}

Permissions::Permissions(WebKitWebContext* context, WebKitWebView* view,
                         std::optional<std::filesystem::path> store_file)
    : context_(context), view_(view), store_(std::move(store_file)) {
    connect(connections_, view, "permission-request", &Permissions::on_request, this);
    connect(connections_, view, "query-permission-state", &Permissions::on_query, this);
    connect(connections_, view, "show-notification", &Permissions::on_notification, this);
    connect(connections_, context, "initialize-notification-permissions",
            &Permissions::on_initialize_notifications, this);
}

Permissions::~Permissions() {
    // Signals are cut off first, so nothing done below can call back into an object that is being
    // destroyed.
    connections_.clear();
    if (dialog_ != nullptr) gtk_widget_destroy(dialog_);
    // Includes the request whose dialog was just destroyed, since it stays at the front of the
    // queue until answered. Each page thus gets a decision.
    for (Asked& asked : waiting_) webkit_permission_request_deny(asked.request.get());
}

// Decides at once when it can and otherwise queues the request. Returning TRUE tells WebKit the
// request is handled, now or later, so its default refusal does not run.
gboolean Permissions::on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* self = static_cast<Permissions*>(data);
    const std::string permission = permission_of(request);
    // The page's own address names the site: what a frame inside it asks for, it asks for the page.
    const std::string origin = origin_of(webkit_web_view_get_uri(view));
    // Must come before the check for an empty permission: permission_of has no name for this type,
    // so it would be refused there. It is never asked about; one remembered yes for either device
    // or the pair is enough.
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        // Device names, for a site that may use the microphone or the camera.
        const bool known = self->store_.answer(origin, "microphone").value_or(false) ||
                           self->store_.answer(origin, "camera").value_or(false) ||
                           self->store_.answer(origin, "microphone+camera").value_or(false);
        known ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
        return TRUE;
    }
    if (permission.empty() || origin.empty()) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    if (const auto answer = self->store_.answer(origin, permission)) {
        *answer ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
        return TRUE;
    }
    // The request is retained because the decision comes after this handler has returned.
    self->waiting_.push_back({GObjectPtr<WebKitPermissionRequest>::retain(request), origin, permission});
    // With a dialog open the request just waits; on_answer moves on to it.
    if (self->dialog_ == nullptr) self->ask_next();
    return TRUE;
}

// Settles waiting requests from the front until one needs the user, then shows its dialog and
// returns. That request stays at the front, where on_answer expects it, so nothing else may pop
// the queue while dialog_ is set.
void Permissions::ask_next() {
    while (!waiting_.empty()) {
        // Say a page asks for the camera twice before the user answers: Allow on the first is
        // stored, and the second is then granted here without a dialog. Had the first been closed,
        // nothing would be stored and the second would be asked.
        const Asked& next = waiting_.front();
        // Answered while it waited (the same question twice): no need to ask.
        if (const auto answer = store_.answer(next.origin, next.permission)) {
            *answer ? webkit_permission_request_allow(next.request.get())
                    : webkit_permission_request_deny(next.request.get());
            waiting_.pop_front();
            continue;
        }
        const bool chinese = user_prefers_chinese();
        // For a view outside any window this gives the topmost widget it has, which need not be a
        // window, hence the check before it is used as the parent.
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
        // The origin comes from the page's address, so it is passed as an argument to "%s"; a
        // percent sign in it is then not read as a format.
        dialog_ = gtk_message_dialog_new(
            GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
            GTK_BUTTONS_NONE, "%s",
            (next.origin + (chinese ? " 想要" : " wants to ") + wanted(next.permission, chinese)).c_str());
        gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(dialog_), "%s",
            chinese ? "您的选择会被记住。" : "Your answer is remembered for this site.");
        gtk_window_set_title(GTK_WINDOW(dialog_), chinese ? "权限请求" : "Permission request");
        // No default: a key pressed for the page must not answer the question.
        gtk_dialog_add_buttons(GTK_DIALOG(dialog_), chinese ? "阻止(_B)" : "_Block", GTK_RESPONSE_REJECT,
                               chinese ? "允许(_A)" : "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
        connect(connections_, dialog_, "response", &Permissions::on_answer, this);
        gtk_widget_show(dialog_);
        return;
    }
}

void Permissions::on_answer(GtkDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<Permissions*>(data);
    if (self->waiting_.empty()) return;
    // The request is taken out of the queue, and dialog_ cleared, before the dialog is destroyed
    // and ask_next runs, which may set dialog_ anew.
    Asked asked = std::move(self->waiting_.front());
    self->waiting_.pop_front();
    self->dialog_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Closing the question is no answer: the page is refused this time and asks again next time.
    if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
        const bool allowed = response == GTK_RESPONSE_ACCEPT;
        // Stored before ask_next, which looks here for an answer to the same question further back
        // in the queue.
        self->store_.remember(asked.origin, asked.permission, allowed);
        allowed ? webkit_permission_request_allow(asked.request.get())
                : webkit_permission_request_deny(asked.request.get());
    } else {
        webkit_permission_request_deny(asked.request.get());
    }
    self->ask_next();
}

gboolean Permissions::on_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    auto* self = static_cast<Permissions*>(data);
    // The query brings its own origin, which is used in place of the page's address.
    WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
    gchar* shown = origin != nullptr ? webkit_security_origin_to_string(origin) : nullptr;
    const std::string site = shown != nullptr ? shown : "";
    g_free(shown);
    const auto answer =
        self->store_.answer(site, permission_for_query(webkit_permission_state_query_get_name(query)));
    // A missing answer becomes "prompt", a stored true "granted" and a stored false "denied". The
    // query is finished in this call, and asking never opens a dialog.
    webkit_permission_state_query_finish(query, !answer   ? WEBKIT_PERMISSION_STATE_PROMPT
                                                : *answer ? WEBKIT_PERMISSION_STATE_GRANTED
                                                          : WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
}

// Hands the engine the remembered notification answers when it asks for them, so a page can see
// its permission without a new request.
void Permissions::on_initialize_notifications(WebKitWebContext* context, gpointer data) {
    auto* self = static_cast<Permissions*>(data);
    const auto origin_list = [](const std::vector<std::string>& origins) {
        GList* list = nullptr;
        for (const std::string& origin : origins) {
            // An origin that can't be made from its stored text is left out of the list.
            if (WebKitSecurityOrigin* made = webkit_security_origin_new_for_uri(origin.c_str()))
                list = g_list_prepend(list, made);
        }
        return list;
    };
    GList* allowed = origin_list(self->store_.origins(kNotifications, true));
    GList* refused = origin_list(self->store_.origins(kNotifications, false));
    webkit_web_context_initialize_notification_permissions(context, allowed, refused);
    // Frees the lists together with the origins made for them, once the engine has been given
    // both.
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(refused, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

gboolean Permissions::on_notification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
    // Shown on the desktop; a click on it brings the window forward and tells the page.
    auto held =
        std::shared_ptr<WebKitNotification>(WEBKIT_NOTIFICATION(g_object_ref(notification)), g_object_unref);
    // Held weakly, so a notice left on the desktop does not keep a closed window alive. The
    // reference lives on the heap because GLib tracks it by address, and it must be cleared before
    // its memory is freed.
    auto window = std::shared_ptr<GWeakRef>(new GWeakRef{}, [](GWeakRef* weak) {
        g_weak_ref_clear(weak);
        delete weak;
    });
    g_weak_ref_init(window.get(), gtk_widget_get_toplevel(GTK_WIDGET(view)));
    auto shown = std::make_shared<DesktopNotice>([held, window](const std::string& key) {
        if (key != "default") return;
        // Gives a strong reference or null, so the window can't go away while it is presented; the
        // reference is given back right after.
        if (gpointer top = g_weak_ref_get(window.get())) {
            if (GTK_IS_WINDOW(top)) gtk_window_present(GTK_WINDOW(top));
            g_object_unref(top);
        }
        // The page is told of the click even when the window is already gone.
        webkit_notification_clicked(held.get());
    });
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    shown->show({title != nullptr ? title : "",
                 body != nullptr ? body : "",
                 {{"default", user_prefers_chinese() ? "打开" : "Open"}},
                 -1});
    // The notice on the desktop keeps its button working; the engine's object is held by it.
    return TRUE;
}

}  // namespace qs::gtk
