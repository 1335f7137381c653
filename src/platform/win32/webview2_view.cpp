#include "platform/win32/webview2_view.hpp"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/page_transport.hpp"
#include "platform/win32/com_callback.hpp"
#include "platform/win32/file_drop_target.hpp"
#include "platform/win32/monitors.hpp"
#include "platform/win32/webview2_environment_options.hpp"
#include "platform/win32/webview2_loader.hpp"
#include "platform/win32/webview2_scripts.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_menu.hpp"
#include "platform/win32/win32_platform.hpp"
#include "support/fatal_stop.hpp"

namespace qs::win32 {
namespace {

using EnvironmentCompleted = ComCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted = ComCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                        HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    ComCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using WebMessageReceived =
    ComCallback<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
                ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting =
    ComCallback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
                ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using WindowCloseRequested =
    ComCallback<ICoreWebView2WindowCloseRequestedEventHandler,
                IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using ContentLoading =
    ComCallback<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
                ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using ScriptExecuted = ComCallback<ICoreWebView2ExecuteScriptCompletedHandler,
                                   IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using NavigationCompleted = ComCallback<ICoreWebView2NavigationCompletedEventHandler,
                                        IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                        ICoreWebView2NavigationCompletedEventArgs*>;
using ProcessFailed =
    ComCallback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using AcceleratorKeyPressed =
    ComCallback<ICoreWebView2AcceleratorKeyPressedEventHandler,
                IID_ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using ProtocolMethodCompleted =
    ComCallback<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
                IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR>;
using WebResourceRequested = ComCallback<ICoreWebView2WebResourceRequestedEventHandler,
                                         IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                         ICoreWebView2WebResourceRequestedEventArgs*>;

// The runtime version the SDK we build against was made for; the loader picks a runtime at least
// this new where it can.
constexpr wchar_t kTargetCompatibleBrowserVersion[] = L"" QS_WEBVIEW2_TARGET_VERSION;

// The platform interface puts "failed to create webview: " in front.
Error failure(std::string_view what) { return make_error(ErrorKind::kPlatform, std::string(what)); }
Error engine_missing(std::string_view what) {
    return make_error(ErrorKind::kEngineMissing, std::string(what));
}

// Text for the engine; text that does not convert fails the creation, naming `what` it was.
Result<std::wstring> engine_text(std::string_view text, std::string_view what) {
    auto wide = to_utf16(text);
    if (!wide) return failure(std::string(what) + " cannot be given to the engine: " + wide.error());
    return wide;
}

// The user's default UI language as a locale name; a neutral name ("de") where that is what the
// user has.
std::wstring user_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID locale = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (::LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) <= 0) return {};
    return name;
}

enum class Wait { Done, Abandoned };

// The engine answers through the message loop, so the loop runs here until it has. A quit message
// ends the wait and is put back for the main loop; a window that goes away ends it too.
Wait pump_until(const std::function<bool()>& done, const std::function<bool()>& abandoned) {
    MSG message{};
    while (!done()) {
        if (abandoned()) return Wait::Abandoned;
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
            return Wait::Abandoned;
        }
        dispatch_message(message);
    }
    return Wait::Done;
}

// Applies the settings in their order. Settings of newer interfaces are skipped where the runtime
// lacks the interface.
Result<void> apply_settings(const ComPtr<ICoreWebView2Settings>& settings,
                            const std::vector<WebViewSetting>& list) {
    const auto settings2 = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2);
    const auto settings5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5);
    const auto settings6 = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6);
    const auto settings9 = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9);
    for (const WebViewSetting& s : list) {
        const BOOL on = s.enabled ? TRUE : FALSE;
        HRESULT hr = S_OK;
        switch (s.id) {
            case WebViewSettingId::StatusBar:
                hr = settings->put_IsStatusBarEnabled(on);
                break;
            case WebViewSettingId::DefaultContextMenus:
                hr = settings->put_AreDefaultContextMenusEnabled(on);
                break;
            case WebViewSettingId::ZoomControl:
                hr = settings->put_IsZoomControlEnabled(on);
                break;
            case WebViewSettingId::DevTools:
                hr = settings->put_AreDevToolsEnabled(on);
                break;
            case WebViewSettingId::UserAgent:
                if (settings2 && s.user_agent) {
                    auto text = engine_text(*s.user_agent, "the user agent");
                    if (!text) return text.forward_error();
                    hr = settings2->put_UserAgent(text->c_str());
                }
                break;
            case WebViewSettingId::PinchZoom:
                if (settings5) hr = settings5->put_IsPinchZoomEnabled(on);
                break;
            case WebViewSettingId::SwipeNavigation:
                if (settings6) hr = settings6->put_IsSwipeNavigationEnabled(on);
                break;
            case WebViewSettingId::NonClientRegionSupport:
                if (settings9) hr = settings9->put_IsNonClientRegionSupportEnabled(on);
                break;
        }
        if (FAILED(hr)) {
            return failure("the setting " + std::string(setting_name(s.id)) +
                           " was refused: " + hresult_text(hr));
        }
    }
    return {};
}

// The engine's response for the program's answer: the body as a stream of its own, the content type
// as the one header.
HRESULT make_response(ICoreWebView2Environment& environment, const LocalAssetResponse& answer,
                      ComPtr<ICoreWebView2WebResourceResponse>& response) {
    if (answer.body.size() > std::numeric_limits<UINT>::max()) {
        return HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
    }
    const auto body = ComPtr<IStream>::adopt(::SHCreateMemStream(
        reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
    if (!body) return E_OUTOFMEMORY;
    // The program's answer is its own text, valid UTF-8; what is not cannot be handed on.
    const auto content_type = to_utf16(answer.content_type);
    const auto reason = to_utf16(answer.reason);
    if (!content_type || !reason) return E_INVALIDARG;
    const std::wstring headers = content_type->empty() ? std::wstring() : L"Content-Type: " + *content_type;
    HRESULT hr = environment.CreateWebResourceResponse(body.get(), answer.status, reason->c_str(),
                                                       headers.c_str(), response.put());
    if (SUCCEEDED(hr) && !response) hr = E_POINTER;
    return hr;
}

// The engine's reasons for a failed navigation, as the platform interface names them. A status the
// engine gives for an answer of the server (an HTTP error page) or for a stop is no network failure.
LoadFailure load_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return LoadFailure::HostNotFound;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
            return LoadFailure::ConnectionRefused;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
            return LoadFailure::TimedOut;
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
            return LoadFailure::NoNetwork;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
            return LoadFailure::Tls;
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
            return LoadFailure::ConnectionFailed;
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
            return LoadFailure::Cancelled;
        default:
            return LoadFailure::NotNetwork;
    }
}

// The verdict the backend's Alt script posts after each release of Alt ("left", "cancelled",
// "unseen"), when `message` is exactly one: an object with that one member, a string. The bridge's
// calls are strings, never this.
std::optional<std::string> alt_verdict(const nlohmann::json& message) {
    if (!message.is_object() || message.size() != 1) return std::nullopt;
    const auto verdict = message.find("altVerdict");
    if (verdict == message.end() || !verdict->is_string()) return std::nullopt;
    return verdict->get<std::string>();
}

// Hands `json` to the page as data; what the engine does not take is reported as `what` lost.
void post_json(ICoreWebView2& webview, const std::string& json, const char* what) {
    const auto text = to_utf16(json);
    const HRESULT hr = text ? webview.PostWebMessageAsJson(text->c_str()) : E_INVALIDARG;
    if (FAILED(hr)) {
        write_stderr_line(std::string("webview: ") + what +
                          " was lost: " + (text ? hresult_text(hr) : text.error()));
    }
}

// What the engine hands the completion handler of an object it creates. The handler may run after
// the creator has given up waiting, so the two share it.
template <typename Interface>
struct Completion {
    bool done = false;
    HRESULT result = E_PENDING;
    ComPtr<Interface> made;
};

// A completion handler that fills `completion`.
template <typename Handler, typename Interface>
auto fills(const std::shared_ptr<Completion<Interface>>& completion) {
    return Handler::make([completion](HRESULT result, Interface* created) {
        completion->done = true;
        completion->result = result;
        completion->made = ComPtr<Interface>(created);
        return S_OK;
    });
}

// The engine's environment for `view_spec`; none when the window went away while it started.
Result<ComPtr<ICoreWebView2Environment>> start_environment(const WebView2Loader& loader,
                                                           const WebViewSpec& view_spec,
                                                           std::wstring browser_arguments,
                                                           const std::function<bool()>& abandoned) {
    auto environment = std::make_shared<Completion<ICoreWebView2Environment>>();
    const auto created = fills<EnvironmentCompleted>(environment);
    const auto options =
        make_environment_options({std::move(browser_arguments), user_language(),
                                  kTargetCompatibleBrowserVersion, view_spec.extensions_enabled});
    const std::wstring data_folder = view_spec.data_folder ? view_spec.data_folder->native() : std::wstring();
    // No browser folder: the installed runtime serves.
    const HRESULT hr = loader.create_environment(nullptr, data_folder.c_str(), options.get(), created.get());
    // The loader's answer when no runtime, or none new enough, is installed: the user is told where
    // to get one should the program stop on it.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return engine_missing(hresult_text(hr));
    if (FAILED(hr)) return failure(hresult_text(hr));
    if (pump_until([&] { return environment->done; }, abandoned) == Wait::Abandoned)
        return ComPtr<ICoreWebView2Environment>();
    if (environment->result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return engine_missing(hresult_text(environment->result));
    if (FAILED(environment->result)) return failure(hresult_text(environment->result));
    if (!environment->made) return failure("the runtime created no environment");
    return environment->made;
}

// The controller of a web view filling `container`; none when the window went away meanwhile.
Result<ComPtr<ICoreWebView2Controller>> start_controller(const ComPtr<ICoreWebView2Environment>& environment,
                                                         HWND container, bool incognito,
                                                         const std::function<bool()>& abandoned) {
    auto controller = std::make_shared<Completion<ICoreWebView2Controller>>();
    const auto created = fills<ControllerCompleted>(controller);
    HRESULT hr = S_OK;
    if (const auto environment10 =
            environment.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10)) {
        // Private mode from the definition; no profile name, so the runtime's default profile in
        // the user-data folder holds the data.
        ComPtr<ICoreWebView2ControllerOptions> options;
        hr = environment10->CreateCoreWebView2ControllerOptions(options.put());
        if (SUCCEEDED(hr) && !options) hr = E_POINTER;
        if (SUCCEEDED(hr)) hr = options->put_IsInPrivateModeEnabled(incognito ? TRUE : FALSE);
        if (SUCCEEDED(hr))
            hr = environment10->CreateCoreWebView2ControllerWithOptions(container, options.get(),
                                                                        created.get());
    } else if (incognito) {
        return failure("the installed WebView2 runtime has no private mode");
    } else {
        hr = environment->CreateCoreWebView2Controller(container, created.get());
    }
    if (FAILED(hr)) return failure(hresult_text(hr));
    if (pump_until([&] { return controller->done; }, abandoned) == Wait::Abandoned) {
        if (controller->made) controller->made->Close();
        return ComPtr<ICoreWebView2Controller>();
    }
    if (FAILED(controller->result)) return failure(hresult_text(controller->result));
    if (!controller->made) return failure("the runtime created no controller");
    return controller->made;
}

}  // namespace

WebView2View::WebView2View(WebViewEvents& events) : events_(events) {}

WebView2View::~WebView2View() {
    for (HWND window : drop_windows_) {
        if (::IsWindow(window)) ::RevokeDragDrop(window);
    }
    if (webview_) {
        if (message_token_) webview_->remove_WebMessageReceived(*message_token_);
        if (navigation_token_) webview_->remove_NavigationStarting(*navigation_token_);
        if (close_token_) webview_->remove_WindowCloseRequested(*close_token_);
        if (content_token_) webview_->remove_ContentLoading(*content_token_);
        // The filter goes the way it came.
        if (resource_filter_ && resource_filter_->every_source) {
            resource_filter_->every_source->RemoveWebResourceRequestedFilterWithRequestSourceKinds(
                resource_filter_->uri.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
        } else if (resource_filter_) {
            webview_->RemoveWebResourceRequestedFilter(resource_filter_->uri.c_str(),
                                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        }
        if (resource_token_) webview_->remove_WebResourceRequested(*resource_token_);
        if (completed_token_) webview_->remove_NavigationCompleted(*completed_token_);
        if (process_token_) webview_->remove_ProcessFailed(*process_token_);
    }
    if (controller_ && accelerator_token_) controller_->remove_AcceleratorKeyPressed(*accelerator_token_);
    if (controller_) controller_->Close();
}

Result<std::unique_ptr<WebView2View>> WebView2View::create(HWND container, const WebViewSpec& view_spec,
                                                           WebViewEvents& events,
                                                           const std::function<bool()>& abandoned) {
    auto loader = load_webview2_loader();
    if (!loader) return failure(loader.error());
    auto browser_arguments = engine_text(view_spec.browser_arguments, "the browser arguments");
    if (!browser_arguments) return browser_arguments.forward_error();
    std::unique_ptr<WebView2View> self(new WebView2View(events));
    self->container_ = container;

    QS_TRY_ASSIGN(environment,
                  start_environment(*loader, view_spec, std::move(browser_arguments).value(), abandoned));
    if (!environment) return std::unique_ptr<WebView2View>();  // the window went meanwhile
    self->environment_ = std::move(environment);
    QS_TRY_ASSIGN(controller,
                  start_controller(self->environment_, container, view_spec.incognito, abandoned));
    if (!controller) return std::unique_ptr<WebView2View>();
    self->controller_ = std::move(controller);
    HRESULT hr = self->controller_->get_CoreWebView2(self->webview_.put());
    if (FAILED(hr) || !self->webview_) return failure("the controller has no web view: " + hresult_text(hr));

    auto configured = self->configure(view_spec, abandoned);
    if (!configured) return configured.forward_error();
    if (!*configured) return std::unique_ptr<WebView2View>();
    return self;
}

Result<bool> WebView2View::configure(const WebViewSpec& view_spec, const std::function<bool()>& abandoned) {
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT hr = webview_->get_Settings(settings.put());
    if (FAILED(hr) || !settings) return failure("the web view has no settings: " + hresult_text(hr));
    QS_TRY(apply_settings(settings, view_spec.settings));

    // The scripts must be in place before the first document starts, so the navigation waits for
    // the engine to confirm each of them.
    struct Scripts {
        std::size_t pending = 0;
        HRESULT result = S_OK;
    };
    // The shell's scripts first, in their order (the bridge's is the first of them), then the
    // backend's own, which reports the page's verdict on Alt.
    std::vector<std::string> sources;
    sources.reserve(view_spec.page_scripts.size() + 1);
    for (const std::string& source : view_spec.page_scripts)
        sources.push_back(with_page_transport(source, kWebView2PageTransport));
    sources.emplace_back(kWebView2AltVerdict);
    auto scripts = std::make_shared<Scripts>();
    scripts->pending = sources.size();
    for (const std::string& source : sources) {
        const auto added = ScriptAdded::make([scripts](HRESULT result, LPCWSTR) {
            if (FAILED(result) && SUCCEEDED(scripts->result)) scripts->result = result;
            --scripts->pending;
            return S_OK;
        });
        auto script = engine_text(source, "a page script");
        if (!script) return script.forward_error();
        hr = webview_->AddScriptToExecuteOnDocumentCreated(script->c_str(), added.get());
        if (FAILED(hr)) return failure("a page script was refused: " + hresult_text(hr));
    }
    if (pump_until([&] { return scripts->pending == 0; }, abandoned) == Wait::Abandoned) return false;
    if (FAILED(scripts->result))
        return failure("a page script was refused: " + hresult_text(scripts->result));

    EventRegistrationToken token{};
    const auto on_message =
        WebMessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            // The caller's origin is the document that posted, as the engine reports it now; it is
            // read before anything of the message. A message whose origin cannot be read is not
            // taken: the policy has nothing to judge it by.
            LPWSTR source = nullptr;
            std::string origin;
            if (SUCCEEDED(args->get_Source(&source))) {
                auto read = take_co_text(source);
                if (!read) {
                    write_stderr_line("webview: a page message was dropped, its origin is unreadable: " +
                                      read.error());
                    return S_OK;
                }
                origin = std::move(read).value();
            }
            // The page posts one string: the call as JSON text. It is read in the engine's JSON form
            // of the message, where a NUL character is escaped: the whole text arrives, and a NUL
            // inside is the bridge's to refuse, not the end of the message. Anything else, and a
            // string that is not valid text, reaches the bridge as empty text, which it reports.
            LPWSTR json = nullptr;
            std::string body;
            if (SUCCEEDED(args->get_WebMessageAsJson(&json))) {
                if (auto read = take_co_text(json)) {
                    const auto value = nlohmann::json::parse(read.value(), nullptr, false);
                    if (value.is_string()) {
                        body = value.get<std::string>();
                    } else if (const auto verdict = alt_verdict(value)) {
                        // The backend's own script, never a call: it stops here.
                        page_alt_verdict(*verdict);
                        return S_OK;
                    }
                }
            } else if (json != nullptr) {
                ::CoTaskMemFree(json);
            }
            events_.on_page_message(body, origin, reply_sender());
            return S_OK;
        });
    hr = webview_->add_WebMessageReceived(on_message.get(), &token);
    if (FAILED(hr)) return failure("the page message channel was refused: " + hresult_text(hr));
    message_token_ = token;

    const auto on_navigation =
        NavigationStarting::make([this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            std::string url;
            // A target that cannot be read is judged as no target at all.
            if (SUCCEEDED(args->get_Uri(&uri))) {
                if (auto read = take_co_text(uri)) url = std::move(read).value();
            }
            if (events_.on_navigation_starting(url)) {
                navigating_to_ = url;
                // The engine hands a posted message to whatever top document is shown when it
                // arrives, and any script of that document can read it: from here until the
                // navigation ends, what is meant for this document waits.
                UINT64 id = 0;
                if (SUCCEEDED(args->get_NavigationId(&id))) navigations_.insert(id);
                events_.on_document_may_end();
                return S_OK;
            }
            // A refusal the engine did not take lets the page go where the program said no.
            if (const HRESULT cancelled = args->put_Cancel(TRUE); FAILED(cancelled)) {
                write_stderr_line("webview: the refused navigation to " + url +
                                  " could not be stopped: " + hresult_text(cancelled));
            }
            return S_OK;
        });
    hr = webview_->add_NavigationStarting(on_navigation.get(), &token);
    if (FAILED(hr)) return failure("the navigation filter was refused: " + hresult_text(hr));
    navigation_token_ = token;

    const auto on_close = WindowCloseRequested::make([this](ICoreWebView2*, IUnknown*) {
        // May destroy this host; nothing of it is touched afterwards.
        events_.on_script_close_requested();
        return S_OK;
    });
    hr = webview_->add_WindowCloseRequested(on_close.get(), &token);
    if (FAILED(hr)) return failure("the close request handler was refused: " + hresult_text(hr));
    close_token_ = token;

    // A new document (never a move within one) leaves behind what the old page registered.
    const auto on_content =
        ContentLoading::make([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            // The engine may have made windows of its own since the last document.
            if (drop_target_) take_drops();
            // A verdict on Alt is the document's that saw the key; the new one saw none.
            alt_awaits_page_ = false;
            events_.on_new_document();
            // Another navigation still under way may replace this document in turn.
            if (!navigations_.empty()) events_.on_document_may_end();
            return S_OK;
        });
    hr = webview_->add_ContentLoading(on_content.get(), &token);
    if (FAILED(hr)) return failure("the document handler was refused: " + hresult_text(hr));
    content_token_ = token;

    if (!view_spec.local_asset_origin.empty()) {
        // Only a request that matches a filter reaches the handler, and the handler is there before
        // the filter. "/*" takes every path of the origin and leaves the same host on another port
        // alone. Both are in place before the first navigation, whose requests they must see.
        const auto on_resource = WebResourceRequested::make(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                answer_local_asset(args);
                return S_OK;
            });
        hr = webview_->add_WebResourceRequested(on_resource.get(), &token);
        if (FAILED(hr)) return failure("the local asset handler was refused: " + hresult_text(hr));
        resource_token_ = token;
        auto origin = engine_text(view_spec.local_asset_origin, "the local asset origin");
        if (!origin) return origin.forward_error();
        // The plain filter sees only what documents request; a runtime that can also show the
        // requests of workers (and of frames of other origins) gets a filter for every source.
        ResourceFilter filter{*origin + L"/*", webview_.query<ICoreWebView2_22>(IID_ICoreWebView2_22)};
        if (filter.every_source) {
            hr = filter.every_source->AddWebResourceRequestedFilterWithRequestSourceKinds(
                filter.uri.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
        } else {
            hr = webview_->AddWebResourceRequestedFilter(filter.uri.c_str(),
                                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        }
        if (FAILED(hr)) return failure("the local asset filter was refused: " + hresult_text(hr));
        resource_filter_ = std::move(filter);
    }

    QS_TRY(watch_loads_and_processes());

    // The engine's windows, in a process of their own, take the keys while the page has the focus;
    // the event loop's accelerator table never sees them, so the controller reports them here.
    const auto on_accelerator = AcceleratorKeyPressed::make(
        [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            accelerator_key_pressed(args);
            return S_OK;
        });
    hr = controller_->add_AcceleratorKeyPressed(on_accelerator.get(), &token);
    if (FAILED(hr)) return failure("the keyboard shortcut handler was refused: " + hresult_text(hr));
    accelerator_token_ = token;

    if (view_spec.transparent) {
        if (const auto controller2 =
                controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
            controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
        }
    }
    HWND container = nullptr;
    if (SUCCEEDED(controller_->get_ParentWindow(&container)) && container != nullptr) fit(container);
    if (view_spec.drag_drop_enabled && container != nullptr) {
        // The engine would open a dropped file in place of the page: it takes no drop from outside,
        // and the web view's windows get the shell's own drop target.
        if (const auto controller4 =
                controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
            controller4->put_AllowExternalDrop(FALSE);
        }
        drop_target_ = FileDropTarget::make(
            container,
            lifetime_.guard([](WebView2View& view, const DragEvent& event) { view.events_.on_drag(event); }));
        drop_container_ = container;
        take_drops();
    }
    controller_->put_IsVisible(TRUE);
    if (view_spec.focus) focus();
    auto start_url = engine_text(view_spec.start_url.href(), "the start URL");
    if (!start_url) return start_url.forward_error();
    hr = webview_->Navigate(start_url->c_str());
    if (FAILED(hr)) return failure("the navigation to the start URL was refused: " + hresult_text(hr));
    return true;
}

Result<void> WebView2View::watch_loads_and_processes() {
    EventRegistrationToken token{};
    const auto on_completed =
        NavigationCompleted::make([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            navigation_completed(args);
            return S_OK;
        });
    HRESULT hr = webview_->add_NavigationCompleted(on_completed.get(), &token);
    if (FAILED(hr)) return failure("the navigation result handler was refused: " + hresult_text(hr));
    completed_token_ = token;
    const auto on_failed =
        ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            process_failed(args);
            return S_OK;
        });
    hr = webview_->add_ProcessFailed(on_failed.get(), &token);
    if (FAILED(hr)) return failure("the process failure handler was refused: " + hresult_text(hr));
    process_token_ = token;
    return {};
}

void WebView2View::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    // NavigationCompleted is the top frame's; frames have an event of their own. With no navigation
    // left under way, the document shown stays: what waited for it goes now.
    UINT64 id = 0;
    if (SUCCEEDED(args->get_NavigationId(&id))) navigations_.erase(id);
    if (navigations_.empty()) events_.on_document_stayed();
    BOOL success = FALSE;
    if (FAILED(args->get_IsSuccess(&success))) return;
    if (success) {
        events_.on_load_finished(source());
        return;
    }
    // A server that answered, even with an error status, brought its own page.
    if (const auto args2 = ComPtr<ICoreWebView2NavigationCompletedEventArgs>(args)
                               .query<ICoreWebView2NavigationCompletedEventArgs2>(
                                   IID_ICoreWebView2NavigationCompletedEventArgs2)) {
        int status = 0;
        if (SUCCEEDED(args2->get_HttpStatusCode(&status)) && status > 0) {
            events_.on_load_finished(source());
            return;
        }
    }
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_WebErrorStatus(&status))) return;
    events_.on_load_failed(navigating_to_, load_failure(status));
}

void WebView2View::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return;
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            events_.on_process_failed(ProcessFailure::EngineEnded, source());
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            events_.on_process_failed(ProcessFailure::ContentEnded, source());
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            events_.on_process_failed(ProcessFailure::ContentUnresponsive, source());
            break;
        default:
            // A frame's renderer, the GPU or a helper process: the runtime carries on without it.
            break;
    }
}

void WebView2View::accelerator_key_pressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return;
    const bool down =
        kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    const bool up =
        kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
    HWND container = nullptr;
    if (FAILED(controller_->get_ParentWindow(&container)) || container == nullptr) return;
    const HWND window = ::GetAncestor(container, GA_ROOT);
    if (window == nullptr) return;
    // The engine reports every key it hands the page; the host takes the few below, and the page
    // sees the rest as in a browser.
    const auto take = [&](UINT message, WPARAM wparam, LPARAM lparam) {
        args->put_Handled(TRUE);
        // As the system would send it, from the loop rather than inside the engine's call.
        ::PostMessageW(window, message, wparam, lparam);
    };
    const bool has_bar = ::GetMenu(window) != nullptr;
    // Alt pressed and released with no other key between opens the menu bar, as DefWindowProc
    // does for a window that has the keyboard itself, unless the page cancelled the press or the
    // release. The page sees both, as in a browser, but only after this: the bar waits for the
    // page's verdict (page_alt_verdict).
    if (key == VK_MENU) {
        COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
        const bool repeated = SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown;
        if (down && !repeated) {
            alt_alone_ = true;
            alt_awaits_page_ = false;
        }
        if (up) alt_awaits_page_ = std::exchange(alt_alone_, false) && has_bar;
        return;
    }
    // The release of a key the host took goes with it.
    if (!down) {
        if (key == VK_F10 && std::exchange(f10_taken_, false)) args->put_Handled(TRUE);
        return;
    }
    alt_alone_ = false;
    alt_awaits_page_ = false;
    // The modifiers are read from this thread's key state, as WebView2's own samples read them in
    // this event.
    const BYTE modifiers = held_modifiers();
    // The shortcut of an item of the window's menu bar is that item's command, and the page never
    // sees the key; the editing items' keys are not in this table: the engine does its own editing
    // with them, and the page's key handlers see them first.
    const auto table = static_cast<HACCEL>(::GetPropW(window, kEngineKeysProperty));
    if (const auto id = find_accelerator(table, key, modifiers)) {
        take(WM_COMMAND, MAKEWPARAM(*id, 1), 0);
        return;
    }
    // The keyboard's way into the menus, which DefWindowProc would give the window: F10 and
    // Alt+letter open the bar, Alt+Space the system menu.
    constexpr BYTE kModifiers = FCONTROL | FSHIFT | FALT;
    if (key == VK_F10 && (modifiers & kModifiers) == 0) {
        f10_taken_ = has_bar;
        if (has_bar) take(WM_SYSCOMMAND, SC_KEYMENU, 0);
        return;
    }
    if ((modifiers & (FCONTROL | FALT)) != FALT) return;
    if (key == VK_SPACE) {
        take(WM_SYSCOMMAND, SC_KEYMENU, L' ');
        return;
    }
    // Alt+letter opens the bar's menu that starts with the letter (see WM_MENUCHAR); a letter no
    // menu starts with stays the page's.
    const auto letter = static_cast<wchar_t>(::MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) & 0xFFFFU);
    if (letter > L' ' && item_by_first_letter(::GetMenu(window), letter))
        take(WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(std::towlower(static_cast<wint_t>(letter))));
}

void WebView2View::page_alt_verdict(std::string_view verdict) {
    // A verdict with no lone Alt released just before, or after another key went down since, opens
    // nothing; nor does one that says the page cancelled the key or did not see its press.
    if (!std::exchange(alt_awaits_page_, false) || verdict != "left") return;
    HWND container = nullptr;
    if (!controller_ || FAILED(controller_->get_ParentWindow(&container)) || container == nullptr) return;
    const HWND window = ::GetAncestor(container, GA_ROOT);
    if (window != nullptr && ::GetMenu(window) != nullptr)
        ::PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
}

std::string WebView2View::source() const {
    LPWSTR uri = nullptr;
    if (!webview_ || FAILED(webview_->get_Source(&uri))) return {};
    auto read = take_co_text(uri);
    return read ? std::move(read).value() : std::string();
}

void WebView2View::navigate(const std::string& url) {
    const auto wide = to_utf16(url);
    const HRESULT hr = wide ? webview_->Navigate(wide->c_str()) : E_INVALIDARG;
    if (FAILED(hr))
        write_stderr_line("webview: the navigation to " + url + " was refused: " + hresult_text(hr));
}

void WebView2View::reload() {
    if (const HRESULT hr = webview_->Reload(); FAILED(hr)) {
        write_stderr_line("webview: the page could not be loaded again: " + hresult_text(hr));
    }
}

void WebView2View::show_builtin_page(const std::string& html) {
    const auto wide = to_utf16(html);
    const HRESULT hr = wide ? webview_->NavigateToString(wide->c_str()) : E_INVALIDARG;
    if (FAILED(hr))
        write_stderr_line("webview: the program's own page could not be shown: " + hresult_text(hr));
}

void WebView2View::answer_local_asset(ICoreWebView2WebResourceRequestedEventArgs* args) {
    // Without a response the engine goes on with the request as usual, and no response can be made
    // without the engine: a failure on the way is reported, and that is all this callback can do.
    ComPtr<ICoreWebView2WebResourceRequest> request;
    HRESULT hr = args->get_Request(request.put());
    if (SUCCEEDED(hr) && !request) hr = E_POINTER;
    LPWSTR uri = nullptr;
    if (SUCCEEDED(hr)) hr = request->get_Uri(&uri);
    if (FAILED(hr)) {
        if (uri != nullptr) ::CoTaskMemFree(uri);
        write_stderr_line("webview: a local asset request could not be read: " + hresult_text(hr));
        return;
    }
    auto read = take_co_text(uri);
    if (!read) {
        write_stderr_line("webview: a local asset request could not be read: " + read.error());
        return;
    }
    const std::string url = std::move(read).value();
    const std::optional<LocalAssetResponse> answer = events_.on_local_asset_request(url);
    if (!answer) return;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    hr = make_response(*environment_.get(), *answer, response);
    if (SUCCEEDED(hr)) hr = args->put_Response(response.get());
    if (FAILED(hr)) {
        write_stderr_line("webview: the local asset request for " + url +
                          " could not be answered: " + hresult_text(hr));
    }
}

ReplySender WebView2View::reply_sender() const {
    // The reply is data: the engine hands the JSON to the page as a value, never as script. That a
    // call is answered once is the reply channel's rule; this only carries what it sends.
    return lifetime_.guard([](WebView2View& view, const std::string& json) {
        // The page waits for exactly one reply; one the engine did not take leaves it waiting.
        if (view.webview_) post_json(*view.webview_.get(), json, "a reply to the page");
    });
}

void WebView2View::post_to_page(const std::string& /*document*/, std::string message) {
    if (webview_) post_json(*webview_.get(), message, "an event for the page");
}

void WebView2View::run_script(const std::wstring& script) {
    if (!webview_) return;
    if (const HRESULT hr = webview_->ExecuteScript(script.c_str(), nullptr); FAILED(hr))
        write_stderr_line("webview: a script for the page was refused: " + hresult_text(hr));
}

void WebView2View::after_posted_messages(std::function<void()> task) {
    // The engine runs scripts and hands over messages in the order they were given; a script's
    // completion follows the messages posted before it.
    auto shared = std::make_shared<std::function<void()>>(std::move(task));
    const auto done = ScriptExecuted::make([shared](HRESULT, LPCWSTR) {
        if (*shared) std::exchange(*shared, nullptr)();
        return S_OK;
    });
    if (!webview_ || FAILED(webview_->ExecuteScript(L"0", done.get()))) {
        if (*shared) std::exchange(*shared, nullptr)();
    }
}

void WebView2View::take_drops() {
    const DWORD process = ::GetCurrentProcessId();
    auto take = [&](HWND window) {
        if (std::find(drop_windows_.begin(), drop_windows_.end(), window) != drop_windows_.end()) return;
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        // Windows of the engine's other processes cannot take a target of this one.
        if (owner == process && register_drop_target(window, drop_target_.get()))
            drop_windows_.push_back(window);
    };
    take(drop_container_);
    ::EnumChildWindows(
        drop_container_,
        [](HWND child, LPARAM take_child) -> BOOL {
            (*reinterpret_cast<decltype(take)*>(take_child))(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&take));
}

void WebView2View::fit(HWND container) {
    RECT bounds{};
    if (controller_ && ::GetClientRect(container, &bounds)) controller_->put_Bounds(bounds);
}

void WebView2View::focus() {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2View::parent_moved() {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView2View::edit(EditCommand command) {
    // The engine's own editing, as its key would do it: a script's document.execCommand cannot read
    // the clipboard, so Paste from a script pastes nothing. The protocol's key event carries the
    // editing command, which the engine runs unless the page cancels the key, as for the key the
    // user types; the page's key handlers see the key first.
    //
    // AreDevToolsEnabled says whether the user can open the DevTools window (from the context menu
    // or by a shortcut); CallDevToolsProtocolMethod's documentation makes no exception for it, so
    // the call is there with the setting off too.
    struct Key {
        const char* command;
        const char* key;
        const char* code;
        int virtual_key;
    };
    Key chosen{};
    switch (command) {
        case EditCommand::kCut:
            chosen = {"cut", "x", "KeyX", 'X'};
            break;
        case EditCommand::kCopy:
            chosen = {"copy", "c", "KeyC", 'C'};
            break;
        case EditCommand::kPaste:
            chosen = {"paste", "v", "KeyV", 'V'};
            break;
        case EditCommand::kSelectAll:
            chosen = {"selectAll", "a", "KeyA", 'A'};
            break;
        case EditCommand::kUndo:
            chosen = {"undo", "z", "KeyZ", 'Z'};
            break;
        case EditCommand::kRedo:
            chosen = {"redo", "y", "KeyY", 'Y'};
            break;
    }
    if (chosen.command == nullptr) return;
    // The key goes down, then up. The engine may handle protocol calls out of the order they were
    // made in, so the release waits for the press to have been handled.
    constexpr int kControl = 2;  // the protocol's modifier bit
    nlohmann::json press = {{"type", "keyDown"},
                            {"modifiers", kControl},
                            {"key", chosen.key},
                            {"code", chosen.code},
                            {"windowsVirtualKeyCode", chosen.virtual_key},
                            {"commands", nlohmann::json::array({chosen.command})}};
    nlohmann::json release = press;
    release["type"] = "keyUp";
    release.erase("commands");
    const std::string name = chosen.command;
    dispatch_key_event(press, lifetime_.guard([release, name](WebView2View& view) {
        view.dispatch_key_event(release, [] {});
    }));
}

void WebView2View::dispatch_key_event(const nlohmann::json& params, std::function<void()> then) {
    if (!webview_) return;
    const std::string type = params.value("type", "");
    auto wide = to_utf16(params.dump());
    const auto done = ProtocolMethodCompleted::make([type, then = std::move(then)](HRESULT result, LPCWSTR) {
        if (FAILED(result)) {
            write_stderr_line("webview: the engine did not take the " + type +
                              " event of an editing command: " + hresult_text(result));
            return S_OK;
        }
        then();
        return S_OK;
    });
    const HRESULT hr =
        wide ? webview_->CallDevToolsProtocolMethod(L"Input.dispatchKeyEvent", wide->c_str(), done.get())
             : E_INVALIDARG;
    if (FAILED(hr))
        write_stderr_line("webview: the " + type +
                          " event of an editing command was refused: " + hresult_text(hr));
}

PhysicalRect WebView2View::bounds() const {
    // The web view fills its container; the container's place is relative to the client area.
    RECT area{};
    ::GetClientRect(container_, &area);
    ::MapWindowPoints(container_, ::GetParent(container_), reinterpret_cast<POINT*>(&area), 2);
    return physical(area);
}

}  // namespace qs::win32
