#include "shell/application.hpp"

#include <utility>

#include "shell/commands/sets.hpp"
#include "shell/document_gate.hpp"
#include "shell/geometry_json.hpp"
#include "shell/load_recovery.hpp"
#include "shell/local_assets.hpp"
#include "shell/page_scripts.hpp"
#include "support/fatal_stop.hpp"
#include "support/file_path.hpp"
#include "support/stderr.hpp"

namespace qs {
namespace {

// How long a closing window waits for its page to take the close events.
constexpr std::chrono::milliseconds kCloseEventsWait{1000};

std::string_view too_many_calls_text() {
    static const std::string text = "too many calls in flight: a page may wait for the answers of at most " +
                                    std::to_string(DocumentGate::kCallsInFlight) + " calls at a time";
    return text;
}

}  // namespace

// One open window: the native window plus the shell's handlers for it and its web view.
class Application::WindowSlot final : public WindowEvents, public WebViewEvents {
public:
    WindowSlot(Application& app, std::string label, const WebViewSpec& view_spec, std::string product_name)
        : app_(app),
          label_(std::move(label)),
          view_spec_(view_spec),
          product_name_(std::move(product_name)),
          recovery_(app.recovery_timing_) {}

    void attach(std::unique_ptr<NativeWindow> window) { window_ = std::move(window); }
    [[nodiscard]] NativeWindow* window() const noexcept { return closed_ ? nullptr : window_.get(); }
    [[nodiscard]] NativeWebView* webview() const noexcept {
        NativeWindow* native = window();
        return native != nullptr ? native->webview() : nullptr;
    }

    // The system reports that the network is back.
    void network_available() { carry_out(recovery_.network_available()); }

    // WindowEvents
    bool on_close_requested() override;
    void on_destroyed() override {
        closed_ = true;
        documents_->new_document();
        forget_page();
        app_.on_window_destroyed(label_);
    }
    void on_resized(PhysicalSize size) override { emit("window:resized", size_json(size)); }
    void on_moved(PhysicalPosition at) override { emit("window:moved", position_json(at)); }
    void on_focus_changed(bool focused) override { emit(focused ? "window:focus" : "window:blur", nullptr); }
    void on_scale_changed(double scale_factor, PhysicalSize size) override {
        emit("window:scale-change", {{"scaleFactor", scale_factor}, {"size", size_json(size)}});
    }
    void on_theme_changed(Theme theme) override { emit("window:theme-changed", theme_json(theme)); }
    void on_menu_command(std::uint64_t command) override { app_.menus_.activate(label_, command); }

    // WebViewEvents
    void on_page_message(std::string_view body, std::string_view origin_url, ReplySender reply) override {
        // A window on its way out runs nothing more of its page: the close does not wait for a
        // flood of calls queued before it.
        if (closing_ || closed_) {
            app_.dropped_on_close_.dropped();
            return;
        }
        if (documents_->arrive(body) != DocumentGate::Arrival::kCall) return;
        std::shared_ptr<DocumentGate::CallTicket> ticket = documents_->start_call();
        const bool busy = ticket == nullptr;
        auto batch = std::make_shared<ReplyBatch>(ReplyBatch{documents_->current(), {}, true});
        // The reply goes to the calling document, or nowhere once that document has gone.
        ReplySender to_caller = [gate = std::weak_ptr<DocumentGate>(documents_), batch,
                                 reply = std::move(reply), ticket = std::move(ticket)](std::string json) {
            if (ticket) ticket->end();
            const auto alive = gate.lock();
            if (!alive) return;
            DocumentGate* documents = alive.get();  // the gate calls the sender itself
            alive->deliver(batch->document, std::move(json),
                           [reply, batch, documents](const std::string&, std::string message) {
                               reply(with_batched_events(*documents, *batch, std::move(message)));
                           });
        };
        // The web view carries the window's label.
        const std::shared_ptr<ReplyBatch> outer = std::exchange(batch_, batch);
        app_.bridge_.handle_message(body, origin_url, label_, label_, to_caller,
                                    busy ? too_many_calls_text() : std::string_view());
        batch_ = outer;
        send_batched_events(*batch);
    }
    bool on_navigation_starting(std::string_view url) override {
        if (!app_.allow_navigation(url)) return false;
        // The failure page retrying: the service has a while to start answering, as at the start.
        if (recovery_.showing_failure_page()) await_answer(url);
        return true;
    }
    bool on_popup_navigation(std::string_view url) override { return app_.allow_navigation(url); }
    void on_document_may_end() override { documents_->navigation_started(); }
    void on_document_stayed() override { documents_->navigation_ended(); }
    std::optional<LocalAssetResponse> on_local_asset_request(std::string_view url) override {
        return answer_local_asset_request(url, local_asset_origin(), app_.manifest_.assets);
    }
    void on_script_close_requested() override {
        documents_->new_document();
        forget_page();
        if (window_) window_->destroy_webview();
    }
    void on_new_document() override {
        documents_->new_document();
        recovery_.answer_arrived();
        if (window_) window_->hide_notice();
        // A context menu the page opened goes with the page.
        if (window_) window_->close_popup();
        forget_page();
    }
    void on_drag(const DragEvent& drag) override {
        const nlohmann::json position = position_json(drag.position);
        switch (drag.phase) {
            case DragEvent::Phase::kEnter:
                emit("window:drag-enter", {{"paths", drag.paths}, {"position", position}});
                break;
            case DragEvent::Phase::kOver:
                emit("window:drag-over", {{"position", position}});
                break;
            case DragEvent::Phase::kDrop:
                emit("window:drag-drop", {{"paths", drag.paths}, {"position", position}});
                break;
            case DragEvent::Phase::kLeave:
                emit("window:drag-leave", nullptr);
                break;
        }
    }
    bool on_load_failed(std::string_view url, LoadFailure failure) override {
        const RecoveryStep step = recovery_.load_failed(url, failure);
        carry_out(step);
        return step.action != RecoveryStep::Action::Nothing;
    }
    void on_load_finished(std::string_view url) override {
        recovery_.load_finished(url, LoadRecovery::Clock::now());
    }
    void on_process_failed(ProcessFailure failure, std::string_view url) override {
        carry_out(recovery_.process_failed(failure, url, LoadRecovery::Clock::now()));
    }
    void on_process_responsive() override { recovery_.process_responsive(); }

    // The web view started to load `url`: the failure page says so when the service has not started
    // to answer within the wait, and the load goes on meanwhile.
    void await_answer(std::string_view url) {
        const auto wait = recovery_.navigation_started(url);
        if (!wait) return;
        app_.platform_->run_after(recovery_.timing().first_answer_wait,
                                  lifetime_.guard([wait = *wait](WindowSlot& slot) {
                                      slot.carry_out(slot.recovery_.answer_overdue(wait));
                                  }));
    }

    // An event for the page shown now: it goes to that document alone.
    void post_event(std::string message) {
        // An event for the page whose call is being handled goes with that call's reply. Should the
        // handling not come back soon (a modal loop runs inside it), the event goes on its own at
        // the loop's next turn.
        if (batch_ && batch_->open && batch_->document == documents_->current() &&
            !documents_->navigating()) {
            if (batch_->events.empty()) {
                app_.platform_->post(
                    lifetime_.guard([batch = std::weak_ptr<ReplyBatch>(batch_)](WindowSlot& slot) {
                        if (const auto held = batch.lock()) slot.send_batched_events(*held);
                    }));
            }
            batch_->events.push_back(std::move(message));
            return;
        }
        deliver_event(documents_->current(), std::move(message));
    }

private:
    // The events for the document whose call is being handled, while they can still go with its
    // reply.
    struct ReplyBatch {
        std::string document;
        std::vector<std::string> events;
        bool open = true;
    };

    // The reply `message` of a call, with the events that wait in `batch` in front of it: one JSON
    // array that the page side takes in order, the reply last.
    static std::string with_batched_events(DocumentGate& documents, ReplyBatch& batch, std::string message) {
        if (!batch.open) return message;
        batch.open = false;
        if (batch.events.empty()) return message;
        std::string combined = "[";
        for (std::string& event : std::exchange(batch.events, {})) {
            documents.deliver(batch.document, std::move(event),
                              [&combined](const std::string&, const std::string& text) {
                                  combined += text;
                                  combined += ',';
                              });
        }
        combined += message;
        combined += ']';
        return combined;
    }

    // The batch's events on their own, once they can no longer go with the reply.
    void send_batched_events(ReplyBatch& batch) {
        batch.open = false;
        for (std::string& event : std::exchange(batch.events, {}))
            deliver_event(batch.document, std::move(event));
    }

    void deliver_event(const std::string& document, std::string message) {
        NativeWebView* view = webview();
        if (!view) return;
        documents_->deliver(document, std::move(message), [view](const std::string& to, std::string text) {
            view->post_to_page(to, std::move(text));
        });
    }

    // What the web view's page registered (listeners, resources) goes with the page.
    void forget_page() {
        app_.events_.forget_webview(label_);
        app_.resources_.forget_webview(label_);
        // Its menu bars go from the windows; its tray icons went with its resources.
        app_.menus_.refresh_soon();
    }

    void emit(std::string_view event, const nlohmann::json& payload) {
        // After "destroyed" the page hears nothing more of the window (it loses the focus on the way).
        if (destroyed_sent_) return;
        app_.events_.emit_to(EventTarget::window(label_), event, payload);
    }

    void carry_out(const RecoveryStep& step) {
        NativeWindow* native = window();
        if (!native) return;
        // A notice about a load belongs to that load; whatever comes next replaces it.
        if (step.action != RecoveryStep::Action::Nothing &&
            step.action != RecoveryStep::Action::AskWaitOrReload)
            native->hide_notice();
        switch (step.action) {
            case RecoveryStep::Action::Nothing:
                break;
            case RecoveryStep::Action::Reload:
                if (NativeWebView* view = native->webview()) view->reload();
                break;
            case RecoveryStep::Action::Navigate:
                if (NativeWebView* view = native->webview()) view->navigate(step.url);
                break;
            case RecoveryStep::Action::ShowFailurePage:
                if (NativeWebView* view = native->webview())
                    view->show_builtin_page(
                        failure_page_html(product_name_, step.url, step.reason, step.retry_in));
                break;
            case RecoveryStep::Action::ShowNotice:
                native->show_notice(not_answering_notice(),
                                    lifetime_.guard([url = step.url](WindowSlot& slot) {
                                        // Hiding the notice destroys this function: the address is
                                        // copied first.
                                        slot.retry_load(std::string(url));
                                    }));
                break;
            case RecoveryStep::Action::AskWaitOrReload:
                // Asked from a task of its own: the box may be modal, and the report came from the engine.
                app_.platform_->post(lifetime_.guard([](WindowSlot& slot) { slot.ask_wait_or_reload(); }));
                break;
            case RecoveryStep::Action::RecreateWebView:
                // The report comes from inside the dead web view; it is replaced once that has returned.
                app_.platform_->post(
                    lifetime_.guard([url = step.url](WindowSlot& slot) { slot.recreate_webview(url); }));
                break;
        }
    }

    // The user's Retry on the notice: the load starts afresh, with a wait of its own.
    void retry_load(const std::string& url) {
        NativeWindow* native = window();
        if (!native) return;
        native->hide_notice();
        if (NativeWebView* view = native->webview()) view->navigate(url);
        await_answer(url);
    }

    void ask_wait_or_reload() {
        NativeWindow* native = window();
        if (!native) return;
        native->ask_wait_or_reload(
            wait_or_reload_question(product_name_),
            lifetime_.guard([](WindowSlot& slot, WaitOrReload answer) {
                slot.carry_out(slot.recovery_.wait_or_reload_answered(answer, LoadRecovery::Clock::now()));
            }));
    }

    // A new web view in the same window, at the page the old one showed. A window that cannot have
    // one any more cannot show the service: that ends the program.
    void recreate_webview(const std::string& url) {
        NativeWindow* native = window();
        if (!native) return;
        WebViewSpec view_spec = view_spec_;
        if (auto page = Url::parse(url)) view_spec.start_url = std::move(page).value();
        native->destroy_webview();
        if (auto made = native->create_webview(view_spec, *this); !made) {
            fatal_stop("the web engine ended and the web view could not be made again", made.forward_error());
        }
        await_answer(view_spec.start_url.href());
    }

    Application& app_;
    std::string label_;
    WebViewSpec view_spec_;
    std::string product_name_;
    LoadRecovery recovery_;
    std::unique_ptr<NativeWindow> window_;
    // Held by the replies in flight too, which may outlive the slot.
    std::shared_ptr<DocumentGate> documents_ = std::make_shared<DocumentGate>();
    // The batch of the call being handled now; none between calls.
    std::shared_ptr<ReplyBatch> batch_;
    bool closing_ = false;
    bool destroyed_sent_ = false;
    bool closed_ = false;
    // Callbacks that may outlive the slot hold this weakly.
    LifetimeToken<WindowSlot> lifetime_{this};
};

bool Application::WindowSlot::on_close_requested() {
    if (closing_) return false;
    const EventTarget target = EventTarget::window(label_);
    EventHub& hub = app_.events_;
    if (!window_ || (!hub.has_listeners(target, "window:close-requested") &&
                     !hub.has_listeners(target, "window:destroyed"))) {
        return true;
    }
    // The page hears both before the window goes: the window closes once the page has taken them,
    // or after a bounded wait for a page that does not answer.
    closing_ = true;
    emit("window:close-requested", nullptr);
    emit("window:destroyed", nullptr);
    destroyed_sent_ = true;
    auto close = lifetime_.guard([](WindowSlot& slot) {
        if (!slot.window_ || !slot.closing_) return;
        slot.closing_ = false;
        slot.window_->close();
    });
    after_posted_messages(window_.get(), close);
    app_.platform_->run_after(kCloseEventsWait, close);
    return false;
}

Application::Application(ShellBuilder builder, AppManifest manifest, std::unique_ptr<Platform> platform)
    : manifest_(std::move(manifest)),
      platform_(std::move(platform)),
      facilities_(builder.take_facilities()),
      events_([this](std::string_view webview_label, std::string message) {
          // The web view carries its window's label.
          const auto slot = windows_.find(webview_label);
          if (slot != windows_.end()) slot->second->post_event(std::move(message));
      }),
      product_icon_(manifest_.default_window_icon
                        ? std::make_shared<const DecodedImage>(DecodedImage{
                              manifest_.default_window_icon->width, manifest_.default_window_icon->height,
                              std::vector<std::uint8_t>(manifest_.default_window_icon->rgba.begin(),
                                                        manifest_.default_window_icon->rgba.end())})
                        : nullptr),
      menus_(resources_, window_access(), events_, *platform_,
             {manifest_.config.product_name.value_or(manifest_.package.name),
              manifest_.package.version.to_string(), product_icon_}),
      trays_(menus_, events_, *platform_),
      recovery_timing_(builder.recovery_timing()),
      commands_(make_command_registry(
          BuiltinServices{manifest_, window_access(), events_, resources_, menus_, trays_,
                          [this](KnownFolder folder) { return platform_->known_folder(folder); }},
          facilities_)),
      bridge_(builder.invocation_key(), commands_, builder.command_handler(), manifest_) {}

Application::~Application() = default;

Result<int> Application::run() {
    QS_TRY(platform_->initialize());
    for (auto& facility : facilities_) {
        const nlohmann::json* settings = manifest_.config.plugins.find(facility->name());
        QS_TRY(facility->initialize(settings, *platform_));
    }

    // One process per profile: the engine's stores drift apart when two processes share them.
    // A profile folder that cannot be made is reported where the window that needs it is made.
    const auto profile = profile_folder(platform_->local_app_data_folder(), manifest_.config.identifier);
    if (profile && platform_->create_folder(*profile)) {
        switch (platform_->claim_profile(*profile)) {
            case InstanceClaim::kFirst:
                break;
            case InstanceClaim::kAnotherBroughtForward:
                return 0;
            case InstanceClaim::kAnotherRunning:
                write_stderr_line(manifest_.config.product_name.value_or(manifest_.package.name) +
                                  " is already running with this profile (" + path_to_utf8(*profile) + ")");
                return 0;
        }
    }

    platform_->at_first_turn([this] {
        for (const WindowDefinition& definition : manifest_.config.windows) {
            if (!definition.create) continue;
            if (auto created = create_window(definition); !created) {
                fatal_stop("Failed to setup app", created.forward_error());
            }
        }
        if (windows_.empty()) platform_->quit(0);
        platform_->watch_network([this] {
            for (auto& [label, slot] : windows_) slot->network_available();
        });
    });

    const int exit_code = platform_->run();
    for (auto& facility : facilities_) facility->on_exit();
    return exit_code;
}

Result<void> Application::create_window(const WindowDefinition& definition) {
    if (windows_.contains(definition.label)) return make_error(duplicate_window_label_text(definition.label));
    QS_TRY(validate_window_label(definition.label));

    QS_TRY_ASSIGN(start_url, resolve_start_url(definition.url, manifest_.config.frontend_location,
                                               local_asset_origin()));

    WebViewSpec view_spec{std::move(start_url)};
    // The profile folder is made before anything is shown, so that a failure leaves nothing behind.
    view_spec.data_folder = profile_folder(platform_->local_app_data_folder(), manifest_.config.identifier);
    if (view_spec.data_folder) {
        if (auto made = platform_->create_folder(*view_spec.data_folder); !made) return made;
    }
    view_spec.browser_arguments = browser_arguments(definition);
    view_spec.settings = webview_settings(definition);
    view_spec.page_scripts = page_scripts(definition);
    view_spec.local_asset_origin = std::string(kLocalAssetOrigin);
    view_spec.incognito = definition.incognito;
    view_spec.focus = definition.focus;
    view_spec.drag_drop_enabled = definition.drag_drop_enabled;
    view_spec.transparent = definition.transparent;
    view_spec.extensions_enabled = definition.browser_extensions_enabled;

    auto slot = std::make_unique<WindowSlot>(*this, definition.label, view_spec,
                                             manifest_.config.product_name.value_or(definition.title));
    const RgbaImage* icon = manifest_.default_window_icon ? &*manifest_.default_window_icon : nullptr;
    QS_TRY_ASSIGN(window, platform_->create_window(definition, icon, *slot));
    slot->attach(std::move(window));
    WindowSlot& placed = *(windows_[definition.label] = std::move(slot));
    if (auto webview = placed.window()->create_webview(view_spec, placed); !webview) return webview;
    placed.await_answer(view_spec.start_url.href());
    return {};
}

WindowAccess Application::window_access() {
    return {[this](std::string_view label) { return window(std::string(label)); },
            [this] { return window_labels(); }, platform_.get(),
            [this](std::string_view label) { request_close(label); }};
}

void Application::request_close(std::string_view label) {
    const auto it = windows_.find(label);
    if (it == windows_.end() || it->second->window() == nullptr) return;
    if (it->second->on_close_requested()) it->second->window()->close();
}

NativeWindow* Application::window(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->window();
}

std::vector<std::string> Application::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, slot] : windows_) {
        if (slot->window() != nullptr) labels.push_back(label);
    }
    return labels;
}

void Application::on_window_destroyed(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // The slot is still on the call stack of this notification: it is freed by a task of its own,
    // which runs once the notification has returned.
    closed_windows_.push_back(std::move(it->second));
    windows_.erase(it);
    if (closed_windows_.size() == 1)
        platform_->post(lifetime_.guard([](Application& app) { app.closed_windows_.clear(); }));
    if (windows_.empty()) platform_->quit(0);
}

bool Application::allow_navigation(std::string_view url) {
    for (auto& facility : facilities_) {
        if (!facility->allow_navigation(url)) return false;
    }
    return true;
}

std::vector<std::string> Application::page_scripts(const WindowDefinition& definition) const {
    std::vector<std::string> scripts = bridge_page_scripts(bridge_.invocation_key(), definition.label,
                                                           definition.label, manifest_.config.bridge_pattern);
    for (const auto& facility : facilities_) {
        for (auto& script : facility->page_scripts()) scripts.push_back(std::move(script));
    }
    return scripts;
}

}  // namespace qs
