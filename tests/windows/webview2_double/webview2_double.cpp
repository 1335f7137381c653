// A stand-in for the WebView2 loader and runtime, built as WebView2Loader.dll for the Windows tests.
//
// It exports the loader's documented entry point and implements the runtime interfaces the backend
// uses, in process and on the caller's thread. Every call the backend makes is written to a log,
// one JSON object per line, in the file named by QS_WEBVIEW2_DOUBLE_LOG. Once the start page is
// "loaded" the double plays the page the test wrote (see play_page): it posts messages through the
// message channel, as page script would, and logs the replies; it requests resources, hands those
// that match a filter to the WebResourceRequested handlers, and logs the response they set.
// QS_WEBVIEW2_DOUBLE_MODE picks how the runtime behaves:
//   normal            (default) everything succeeds
//   fail-environment  the environment is reported as failed
//   fail-controller   the controller is reported as failed
//   fail-controller-again  the first controller is made, every later one is reported as failed
//   old-runtime       a runtime that predates controller options and the newer settings interfaces
//   reply-refused     every reply the program posts to the page is refused
//   unanswered-start  the server never answers the first navigation: it starts and stays under way
//                     (no document, no completion) until the program navigates again, which
//                     cancels it as the engine does (NavigationCompleted, not a success,
//                     OPERATION_CANCELED); later navigations go as in normal
// Every navigation that goes ahead is reported complete (NavigationCompleted); the page can make one
// fail and can report a failed engine process (see play_page).
//
// Answers come later through the message loop, from thread timers, as the real runtime's do.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32/com_object.hpp"
#include "platform/win32/com_ptr.hpp"
#include "platform/win32/webview2_api.hpp"
#include "support/utf16.hpp"

using qs::win32::ComInterface;
using qs::win32::ComObject;
using qs::win32::ComPtr;
using Json = nlohmann::json;

namespace {

// ---- text and log ----------------------------------------------------------------------------

// Texts as the log shows them. Text that does not convert shows as a marker a test can see, never
// as something plausible.
std::string utf8(const wchar_t* text) {
    if (text == nullptr) return {};
    auto narrow = qs::to_utf8(text);
    return narrow ? std::move(narrow).value() : "<not valid UTF-16: " + narrow.error() + ">";
}

std::wstring wide(const std::string& text) {
    auto converted = qs::to_utf16(text);
    return converted ? std::move(converted).value() : std::wstring(L"<not valid UTF-8>");
}

std::wstring environment_variable(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

std::string mode() {
    static const std::string value = [] {
        const std::string m = utf8(environment_variable(L"QS_WEBVIEW2_DOUBLE_MODE").c_str());
        return m.empty() ? std::string("normal") : m;
    }();
    return value;
}

bool old_runtime() { return mode() == "old-runtime"; }

// Each event goes to disk at once: the process may end at any moment, and the test reads the log
// while the program runs.
void log_event(Json event) {
    static const std::wstring path = environment_variable(L"QS_WEBVIEW2_DOUBLE_LOG");
    if (path.empty()) return;
    FILE* file = ::_wfopen(path.c_str(), L"ab");
    if (file == nullptr) return;
    const std::string line = event.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return S_OK;
}

std::string take(LPWSTR text) {
    std::string out = utf8(text);
    ::CoTaskMemFree(text);
    return out;
}

std::string guid_text(REFIID iid) {
    wchar_t text[64] = {};
    ::StringFromGUID2(iid, text, 64);
    return utf8(text);
}

// ---- answers through the message loop ----------------------------------------------------------

std::map<UINT_PTR, std::function<void()>>& pending_tasks() {
    static std::map<UINT_PTR, std::function<void()>> tasks;
    return tasks;
}

void CALLBACK run_task(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    auto it = pending_tasks().find(id);
    if (it == pending_tasks().end()) return;
    const std::function<void()> task = std::move(it->second);
    pending_tasks().erase(it);
    task();
}

void later(std::function<void()> task, UINT delay_ms = 1) {
    const UINT_PTR id = ::SetTimer(nullptr, 0, delay_ms, &run_task);
    if (id != 0) pending_tasks()[id] = std::move(task);
}

// ---- COM plumbing ------------------------------------------------------------------------------

// The double's COM objects. Every interface asked for and not handed out is logged: a test sees what
// the backend looked for.
template <typename... Interfaces>
class Fake : public ComObject<Interfaces...> {
protected:
    explicit Fake(const char* name) : name_(name) {}
    void refused(REFIID iid) override {
        log_event({{"event", "query"}, {"object", name_}, {"interface", guid_text(iid)}});
    }

private:
    const char* name_;
};

// An object of the double that plays an older runtime offers only the first version of its
// interface.
template <typename... Interfaces>
class Versioned : public Fake<Interfaces...> {
protected:
    Versioned(const char* name, const IID& first) : Fake<Interfaces...>(name), first_(first) {}
    [[nodiscard]] bool offers(REFIID iid) const override { return !old_runtime() || IsEqualIID(iid, first_); }

private:
    const IID& first_;
};

template <typename T>
HRESULT hand_out(T* object, void** out) {
    object->AddRef();
    *out = object;
    return S_OK;
}

EventRegistrationToken next_token() {
    static std::int64_t value = 0;
    return EventRegistrationToken{++value};
}

// ---- settings ----------------------------------------------------------------------------------

class Settings final
    : public Versioned<
          ComInterface<ICoreWebView2Settings9, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                       IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5,
                       IID_ICoreWebView2Settings6, IID_ICoreWebView2Settings7, IID_ICoreWebView2Settings8,
                       IID_ICoreWebView2Settings9>> {
public:
    Settings() : Versioned("settings", IID_ICoreWebView2Settings) {}

    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* v) override { return get("IsScriptEnabled", v); }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return put("IsScriptEnabled", v); }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* v) override {
        return get("IsWebMessageEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
        return put("IsWebMessageEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* v) override {
        return get("AreDefaultScriptDialogsEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
        return put("AreDefaultScriptDialogsEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* v) override {
        return get("IsStatusBarEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return put("IsStatusBarEnabled", v); }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) override {
        return get("AreDevToolsEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return put("AreDevToolsEnabled", v); }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* v) override {
        return get("AreDefaultContextMenusEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        return put("AreDefaultContextMenusEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* v) override {
        return get("AreHostObjectsAllowed", v);
    }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
        return put("AreHostObjectsAllowed", v);
    }
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* v) override {
        return get("IsZoomControlEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
        return put("IsZoomControlEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* v) override {
        return get("IsBuiltInErrorPageEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) override {
        return put("IsBuiltInErrorPageEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* v) override { return copy_out(user_agent_, v); }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR v) override {
        user_agent_ = v != nullptr ? v : L"";
        log_event({{"event", "setting"}, {"name", "UserAgent"}, {"value", utf8(v)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* v) override {
        return get("AreBrowserAcceleratorKeysEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
        return put("AreBrowserAcceleratorKeysEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* v) override {
        return get("IsPasswordAutosaveEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL v) override {
        return put("IsPasswordAutosaveEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* v) override {
        return get("IsGeneralAutofillEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL v) override {
        return put("IsGeneralAutofillEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* v) override {
        return get("IsPinchZoomEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL v) override { return put("IsPinchZoomEnabled", v); }
    HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* v) override {
        return get("IsSwipeNavigationEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL v) override {
        return put("IsSwipeNavigationEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IsReputationCheckingRequired(BOOL* v) override {
        return get("IsReputationCheckingRequired", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsReputationCheckingRequired(BOOL v) override {
        return put("IsReputationCheckingRequired", v);
    }
    HRESULT STDMETHODCALLTYPE get_IsNonClientRegionSupportEnabled(BOOL* v) override {
        return get("IsNonClientRegionSupportEnabled", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL v) override {
        return put("IsNonClientRegionSupportEnabled", v);
    }

private:
    ~Settings() override = default;

    HRESULT get(const char* name, BOOL* value) {
        if (value == nullptr) return E_POINTER;
        auto it = values_.find(name);
        *value = it == values_.end() ? TRUE : it->second;
        return S_OK;
    }
    HRESULT put(const char* name, BOOL value) {
        values_[name] = value;
        log_event({{"event", "setting"}, {"name", name}, {"value", value != FALSE}});
        return S_OK;
    }

    std::map<std::string, BOOL> values_;
    std::wstring user_agent_;
};

// ---- web resources -----------------------------------------------------------------------------

// The engine's filter syntax: `*` stands for any run of characters, empty included; every other
// character stands for itself. Matched against the whole URI.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::wstring_view::npos;  // last `*` seen in the pattern
    std::size_t resume = 0;                      // where the text goes on when that `*` takes one more
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

std::string read_stream(IStream* stream) {
    std::string out;
    if (stream == nullptr) return out;
    char buffer[4096];
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        if (FAILED(hr) || got == 0) break;
        out.append(buffer, got);
    }
    return out;
}

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

class HeaderIterator final : public Fake<ComInterface<ICoreWebView2HttpHeadersCollectionIterator,
                                                      IID_ICoreWebView2HttpHeadersCollectionIterator>> {
public:
    explicit HeaderIterator(HeaderList headers) : Fake("header-iterator"), headers_(std::move(headers)) {}

    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        if (at_ >= headers_.size()) return E_INVALIDARG;
        const HRESULT hr = copy_out(headers_[at_].first, name);
        return FAILED(hr) ? hr : copy_out(headers_[at_].second, value);
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
        *has = at_ < headers_.size() ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
        if (at_ < headers_.size()) ++at_;
        *has_next = at_ < headers_.size() ? TRUE : FALSE;
        return S_OK;
    }

private:
    ~HeaderIterator() override = default;
    HeaderList headers_;
    std::size_t at_ = 0;
};

class ResponseHeaders final
    : public Fake<ComInterface<ICoreWebView2HttpResponseHeaders, IID_ICoreWebView2HttpResponseHeaders>> {
public:
    ResponseHeaders() : Fake("response-headers") {}

    HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
        if (name == nullptr || value == nullptr) return E_POINTER;
        headers_.emplace_back(name, value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
        *value = find(name) != nullptr ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        const std::wstring* found = find(name);
        return found != nullptr ? copy_out(*found, value) : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override {
        *value = new HeaderIterator(headers_);
        return S_OK;
    }

private:
    ~ResponseHeaders() override = default;
    const std::wstring* find(LPCWSTR name) const {
        for (const auto& [n, v] : headers_) {
            if (name != nullptr && ::_wcsicmp(n.c_str(), name) == 0) return &v;
        }
        return nullptr;
    }
    HeaderList headers_;
};

class ResourceResponse final
    : public Fake<ComInterface<ICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse>> {
public:
    ResourceResponse(IStream* content, int status, std::wstring reason)
        : Fake("resource-response"), content_(content), status_(status), reason_(std::move(reason)) {}

    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        *content = content_.get();
        if (*content != nullptr) (*content)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
        content_ = ComPtr<IStream>(content);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
        return hand_out(headers_.get(), reinterpret_cast<void**>(headers));
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
        status_ = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return copy_out(reason_, reason); }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
        reason_ = reason != nullptr ? reason : L"";
        return S_OK;
    }

private:
    ~ResourceResponse() override = default;
    ComPtr<IStream> content_;
    int status_;
    std::wstring reason_;
    ComPtr<ResponseHeaders> headers_ = ComPtr<ResponseHeaders>::adopt(new ResponseHeaders());
};

class ResourceRequest final
    : public Fake<ComInterface<ICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest>> {
public:
    explicit ResourceRequest(std::wstring uri) : Fake("resource-request"), uri_(std::move(uri)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return copy_out(L"GET", method); }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        *content = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }

private:
    ~ResourceRequest() override = default;
    std::wstring uri_;
};

class ResourceRequestedArgs final
    : public Fake<ComInterface<ICoreWebView2WebResourceRequestedEventArgs,
                               IID_ICoreWebView2WebResourceRequestedEventArgs>> {
public:
    ResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : Fake("resource-requested-args"),
          request_(ComPtr<ResourceRequest>::adopt(new ResourceRequest(std::move(uri)))),
          context_(context) {}

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        return hand_out(request_.get(), reinterpret_cast<void**>(request));
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
        *response = response_.get();
        if (*response != nullptr) (*response)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        response_ = ComPtr<ICoreWebView2WebResourceResponse>(response);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = context_;
        return S_OK;
    }

    // The response a handler set, read back through its interfaces as the engine would; null when
    // none was set.
    [[nodiscard]] Json response_facts() const {
        if (!response_) return nullptr;
        int status = 0;
        LPWSTR reason = nullptr;
        ComPtr<IStream> content;
        ComPtr<ICoreWebView2HttpResponseHeaders> headers;
        ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
        Json facts = Json::object();
        if (SUCCEEDED(response_->get_StatusCode(&status))) facts["status"] = status;
        if (SUCCEEDED(response_->get_ReasonPhrase(&reason))) facts["reason"] = take(reason);
        if (SUCCEEDED(response_->get_Content(content.put()))) {
            facts["body"] = content ? Json(read_stream(content.get())) : Json();
        }
        if (SUCCEEDED(response_->get_Headers(headers.put())) && headers &&
            SUCCEEDED(headers->GetIterator(iterator.put())) && iterator) {
            Json list = Json::array();
            BOOL has = FALSE;
            while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
                LPWSTR name = nullptr;
                LPWSTR value = nullptr;
                if (FAILED(iterator->GetCurrentHeader(&name, &value))) break;
                list.push_back(Json::array({take(name), take(value)}));
                iterator->MoveNext(&has);
            }
            facts["headers"] = std::move(list);
        }
        return facts;
    }

private:
    ~ResourceRequestedArgs() override = default;
    ComPtr<ResourceRequest> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    ComPtr<ICoreWebView2WebResourceResponse> response_;
};

// ---- event arguments ---------------------------------------------------------------------------

class WebMessageArgs final : public Fake<ComInterface<ICoreWebView2WebMessageReceivedEventArgs,
                                                      IID_ICoreWebView2WebMessageReceivedEventArgs>> {
public:
    WebMessageArgs(std::wstring source, std::wstring message, bool is_string)
        : Fake("web-message-args"),
          source_(std::move(source)),
          message_(std::move(message)),
          is_string_(is_string) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return copy_out(source_, value); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
        if (is_string_) {
            // The whole text, NUL characters included, which JSON escapes.
            auto narrow = qs::to_utf8(message_);
            return copy_out(wide(Json(narrow ? std::move(narrow).value() : std::string()).dump()), value);
        }
        return copy_out(message_, value);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (!is_string_) {
            *value = nullptr;
            return E_INVALIDARG;
        }
        return copy_out(message_, value);
    }

private:
    ~WebMessageArgs() override = default;
    std::wstring source_;
    std::wstring message_;
    bool is_string_;
};

// Each navigation's id, as the engine numbers them.
UINT64 next_navigation_id() {
    static UINT64 next = 0;
    return ++next;
}

class NavigationArgs final : public Fake<ComInterface<ICoreWebView2NavigationStartingEventArgs,
                                                      IID_ICoreWebView2NavigationStartingEventArgs>> {
public:
    NavigationArgs(std::wstring uri, UINT64 id) : Fake("navigation-args"), uri_(std::move(uri)), id_(id) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
        *v = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        cancel_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        *v = id_;
        return S_OK;
    }
    [[nodiscard]] bool cancelled() const { return cancel_ != FALSE; }

private:
    ~NavigationArgs() override = default;
    std::wstring uri_;
    UINT64 id_;
    BOOL cancel_ = FALSE;
};

class ContentLoadingArgs final
    : public Fake<
          ComInterface<ICoreWebView2ContentLoadingEventArgs, IID_ICoreWebView2ContentLoadingEventArgs>> {
public:
    explicit ContentLoadingArgs(UINT64 id) : Fake("content-loading-args"), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        *v = id_;
        return S_OK;
    }

private:
    ~ContentLoadingArgs() override = default;
    UINT64 id_;
};

class NavigationCompletedArgs final
    : public Fake<ComInterface<ICoreWebView2NavigationCompletedEventArgs2,
                               IID_ICoreWebView2NavigationCompletedEventArgs,
                               IID_ICoreWebView2NavigationCompletedEventArgs2>> {
public:
    NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status, UINT64 id)
        : Fake("navigation-completed-args"),
          success_(success),
          status_(status),
          http_status_(http_status),
          id_(id) {}

    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
        *v = success_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
        *v = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        *v = id_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* v) override {
        *v = http_status_;
        return S_OK;
    }

private:
    ~NavigationCompletedArgs() override = default;
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    int http_status_;
    UINT64 id_;
};

class ProcessFailedArgs final
    : public Fake<
          ComInterface<ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs>> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
        : Fake("process-failed-args"), kind_(kind) {}

    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
        *v = kind_;
        return S_OK;
    }

private:
    ~ProcessFailedArgs() override = default;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// ---- the page's keyboard and its text field -----------------------------------------------------

// A key as the page and the engine's editing see it: the virtual key and the modifiers held.
struct PageKey {
    UINT key = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;

    [[nodiscard]] Json modifiers() const {
        Json names = Json::array();
        if (ctrl) names.push_back("ctrl");
        if (shift) names.push_back("shift");
        if (alt) names.push_back("alt");
        return names;
    }
    static PageKey from(UINT key, const Json& modifiers) {
        PageKey k{key};
        for (const Json& name : modifiers) {
            const std::string m = name.get<std::string>();
            k.ctrl = k.ctrl || m == "ctrl";
            k.shift = k.shift || m == "shift";
            k.alt = k.alt || m == "alt";
        }
        return k;
    }
    bool operator==(const PageKey&) const = default;
};

// What the page shows that keys act on: at most one focused text field, with its text, its
// selection and its undo history; the system's clipboard as the double keeps it; and the keys
// the page's own keydown and keyup listeners cancel (preventDefault). Every change is logged
// ("field", "clipboard").
class PageModel {
public:
    void focus_field(const std::string& text) {
        field_ = true;
        text_ = wide(text);
        start_ = end_ = text_.size();
        undo_.clear();
        redo_.clear();
        log_field("focus");
    }
    void set_clipboard(const std::string& text) {
        clipboard_ = wide(text);
        log_event({{"event", "clipboard"}, {"text", text}, {"by", "step"}});
    }
    // From now on the listeners cancel these keys, and no others.
    void cancel_keys(const Json& keys) {
        cancelled_.clear();
        cancelled_up_.clear();
        for (const Json& k : keys) {
            auto& into = k.value("type", "keydown") == "keyup" ? cancelled_up_ : cancelled_;
            into.push_back(PageKey::from(k["key"].get<UINT>(), k.value("modifiers", Json::array())));
        }
    }

    // The page's listeners hear the key ("page-key"); a press the page did not cancel does what the
    // engine does with it: its editing `commands` when a protocol call carries them, else a typed
    // key's own editing (Ctrl+X, C, V, A, Z, Y, Ctrl+Shift+Z) or character. True when the page
    // cancelled the key.
    bool key(const PageKey& k, bool up, const char* from,
             const std::vector<std::string>* commands = nullptr) {
        const auto& cancels = up ? cancelled_up_ : cancelled_;
        const bool cancelled = std::find(cancels.begin(), cancels.end(), k) != cancels.end();
        log_event({{"event", "page-key"},
                   {"key", k.key},
                   {"modifiers", k.modifiers()},
                   {"type", up ? "keyup" : "keydown"},
                   {"from", from},
                   {"cancelled", cancelled}});
        if (up || cancelled) return cancelled;
        if (commands != nullptr) {
            for (const std::string& command : *commands) edit(command);
            return false;
        }
        if (k.ctrl && !k.alt) {
            const std::map<UINT, std::string> keys = {{'X', "cut"},       {'C', "copy"}, {'V', "paste"},
                                                      {'A', "selectAll"}, {'Z', "undo"}, {'Y', "redo"}};
            if (k.key == 'Z' && k.shift) {
                edit("redo");
            } else if (const auto found = keys.find(k.key); found != keys.end() && !k.shift) {
                edit(found->second);
            }
            return false;
        }
        if (k.ctrl || k.alt) return false;
        const UINT character = ::MapVirtualKeyW(k.key, MAPVK_VK_TO_CHAR) & 0x7FFFFFFFU;
        if (character >= L' ' && field_) {
            const auto typed =
                static_cast<wchar_t>(k.shift ? character : std::towlower(static_cast<wint_t>(character)));
            insert(std::wstring(1, typed), "typing");
        }
        return false;
    }

    // One of the engine's editing commands, by its name; the clipboard ones with the clipboard's
    // rights a key the user typed has.
    void edit(const std::string& command) {
        if (!field_) {
            log_event({{"event", "edit-without-field"}, {"command", command}});
            return;
        }
        const std::wstring selected = text_.substr(start_, end_ - start_);
        if (command == "copy" || command == "cut") {
            if (selected.empty()) return;
            clipboard_ = selected;
            log_event({{"event", "clipboard"}, {"text", utf8(clipboard_.c_str())}, {"by", command}});
            if (command == "cut") insert(L"", command);
        } else if (command == "paste") {
            if (!clipboard_.empty()) insert(clipboard_, command);
        } else if (command == "selectAll") {
            start_ = 0;
            end_ = text_.size();
            log_field(command);
        } else if (command == "undo" || command == "redo") {
            auto& from = command == "undo" ? undo_ : redo_;
            auto& to = command == "undo" ? redo_ : undo_;
            if (from.empty()) return;
            to.push_back({text_, start_, end_});
            std::tie(text_, start_, end_) = from.back();
            from.pop_back();
            log_field(command);
        } else {
            log_event({{"event", "unknown-edit-command"}, {"command", command}});
        }
    }

private:
    void insert(const std::wstring& text, const std::string& by) {
        undo_.push_back({text_, start_, end_});
        redo_.clear();
        text_.replace(start_, end_ - start_, text);
        start_ = end_ = start_ + text.size();
        log_field(by);
    }
    void log_field(const std::string& by) const {
        log_event(
            {{"event", "field"}, {"text", utf8(text_.c_str())}, {"selection", {start_, end_}}, {"by", by}});
    }

    bool field_ = false;
    std::wstring text_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::vector<std::tuple<std::wstring, std::size_t, std::size_t>> undo_;
    std::vector<std::tuple<std::wstring, std::size_t, std::size_t>> redo_;
    std::wstring clipboard_;
    std::vector<PageKey> cancelled_;     // by the keydown listener
    std::vector<PageKey> cancelled_up_;  // by the keyup listener
};

// A key the engine reports before the page sees it. A handler that marks it handled keeps it from
// the page.
class AcceleratorKeyArgs final : public Fake<ComInterface<ICoreWebView2AcceleratorKeyPressedEventArgs,
                                                          IID_ICoreWebView2AcceleratorKeyPressedEventArgs>> {
public:
    AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key)
        : Fake("accelerator-key-args"), kind_(kind), key_(key) {}

    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* v) override {
        *v = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* v) override {
        *v = key_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* v) override {
        *v = 1;  // a repeat count of one, as for a key pressed once
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* v) override {
        *v = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, 0, FALSE, FALSE, FALSE, FALSE};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
        *v = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        handled_ = v;
        return S_OK;
    }
    [[nodiscard]] bool handled() const { return handled_ != FALSE; }

private:
    ~AcceleratorKeyArgs() override = default;
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
    BOOL handled_ = FALSE;
};

// The controller's AcceleratorKeyPressed handlers, which the page's steps fire.
using AcceleratorHandlers = std::map<std::int64_t, ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>>;

// The page is played once in a run, whichever web view shows it.
bool page_played = false;

// ---- the web view ------------------------------------------------------------------------------

// The web view of a runtime with ICoreWebView2_22, whose resource filters can take requests from
// workers too; playing an older runtime it offers only ICoreWebView2. Of the newer interfaces it
// plays only the filters; every other method of theirs logs the call and fails.
class WebView final
    : public Versioned<
          ComInterface<ICoreWebView2_22, IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
                       IID_ICoreWebView2_4, IID_ICoreWebView2_5, IID_ICoreWebView2_6, IID_ICoreWebView2_7,
                       IID_ICoreWebView2_8, IID_ICoreWebView2_9, IID_ICoreWebView2_10, IID_ICoreWebView2_11,
                       IID_ICoreWebView2_12, IID_ICoreWebView2_13, IID_ICoreWebView2_14, IID_ICoreWebView2_15,
                       IID_ICoreWebView2_16, IID_ICoreWebView2_17, IID_ICoreWebView2_18, IID_ICoreWebView2_19,
                       IID_ICoreWebView2_20, IID_ICoreWebView2_21, IID_ICoreWebView2_22>> {
public:
    WebView() : Versioned("webview", IID_ICoreWebView2) {}

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        return hand_out(settings_.get(), reinterpret_cast<void**>(settings));
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return copy_out(source_, uri); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        log_event({{"event", "navigate"}, {"uri", utf8(uri)}});
        const std::wstring target = uri != nullptr ? uri : L"";
        ComPtr<WebView> self(this);
        later([self, target] { self->start_navigation(target); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        log_event({{"event", "navigate-to-string"}, {"html", utf8(html)}});
        ComPtr<WebView> self(this);
        later([self] { self->start_navigation(L"about:blank"); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return add(navigation_handlers_, "NavigationStarting", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
        return remove(navigation_handlers_, "NavigationStarting", token);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
        return add(content_handlers_, "ContentLoading", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
        return remove(content_handlers_, "ContentLoading", token);
    }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                                EventRegistrationToken* token) override {
        return other("SourceChanged", token);
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                                 EventRegistrationToken* token) override {
        return other("HistoryChanged", token);
    }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
        return add(completed_handlers_, "NavigationCompleted", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
        return remove(completed_handlers_, "NavigationCompleted", token);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                          EventRegistrationToken* token) override {
        return other("FrameNavigationStarting", token);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                           EventRegistrationToken* token) override {
        return other("FrameNavigationCompleted", token);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                      EventRegistrationToken* token) override {
        return other("ScriptDialogOpening", token);
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                      EventRegistrationToken* token) override {
        return other("PermissionRequested", token);
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override {
        return add(process_handlers_, "ProcessFailed", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
        return remove(process_handlers_, "ProcessFailed", token);
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        scripts_.push_back(utf8(script));
        const std::size_t index = scripts_.size();
        log_event({{"event", "add-script"}, {"index", index}, {"source", scripts_.back()}});
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done(handler);
        later([done, index] {
            log_event({{"event", "script-added"}, {"index", index}});
            if (done) done->Invoke(S_OK, (L"script-" + std::to_wstring(index)).c_str());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        log_event({{"event", "execute-script"}, {"source", utf8(script)}});
        // Runs nothing but document.execCommand('<command>') alone, which edits the page model as
        // the engine would run it from a script: without a user's gesture, cut, copy and paste do
        // nothing (a script cannot reach the clipboard that way); the others edit the focused field.
        // Completes after what was posted before, as the engine does.
        const std::wstring source = script != nullptr ? script : L"";
        constexpr std::wstring_view kExec = L"document.execCommand('";
        if (source.rfind(kExec, 0) == 0 && source.size() > kExec.size() + 2 &&
            source.compare(source.size() - 2, 2, L"')") == 0) {
            const std::string command =
                utf8(source.substr(kExec.size(), source.size() - kExec.size() - 2).c_str());
            const bool refused = command == "cut" || command == "copy" || command == "paste";
            log_event({{"event", "exec-command"}, {"command", command}, {"refused", refused}});
            if (!refused) {
                ComPtr<WebView> self(this);
                later([self, command] { self->page_.edit(command); });
            }
        }
        ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> done(handler);
        later([done] {
            if (done) done->Invoke(S_OK, L"null");
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        log_event({{"event", "reload"}, {"uri", utf8(source_.c_str())}});
        ComPtr<WebView> self(this);
        later([self] { self->start_navigation(self->source_); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        const std::string text = utf8(json);
        if (navigating_) {
            in_flight_.push_back(text);
        } else {
            deliver(text);
        }
        // What the engine answers for a web view whose page cannot take messages now.
        return mode() == "reply-refused" ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        log_event({{"event", "reply-as-string"}, {"text", utf8(text)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return add(message_handlers_, "WebMessageReceived", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        return remove(message_handlers_, "WebMessageReceived", token);
    }
    // Of the protocol's methods the double plays Input.dispatchKeyEvent alone: the key reaches the
    // page (its listeners see it, and may cancel it), and a press carries its "commands", which the
    // engine runs in the focused field unless the page cancelled the key. Like every protocol call it
    // completes later, with the method's result, or fails for a method or parameters it does not
    // take. The setting AreDevToolsEnabled does not enter into it.
    HRESULT STDMETHODCALLTYPE
    CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters,
                               ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
        if (method == nullptr || parameters == nullptr) return E_INVALIDARG;
        const std::string name = utf8(method);
        const Json params = Json::parse(utf8(parameters), nullptr, false);
        log_event({{"event", "devtools-call"}, {"method", name}, {"params", params}});
        ComPtr<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler> done(handler);
        ComPtr<WebView> self(this);
        later([self, done, name, params] {
            const bool taken = name == "Input.dispatchKeyEvent" && self->dispatch_key_event(params);
            if (done) done->Invoke(taken ? S_OK : E_INVALIDARG, taken ? L"{}" : L"");
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
        *value = ::GetCurrentProcessId();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE
    GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        log_event({{"event", "stop"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,
                                                     EventRegistrationToken* token) override {
        return other("NewWindowRequested", token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                       EventRegistrationToken* token) override {
        return other("DocumentTitleChanged", token);
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override { return copy_out(L"", title); }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
        log_event({{"event", "open-dev-tools"}});
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken* token) override {
        return other("ContainsFullScreenElementChanged", token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* v) override {
        *v = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return add(resource_handlers_, "WebResourceRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
        return remove(resource_handlers_, "WebResourceRequested", token);
    }
    // As the engine does: the first interface's filters see only requests made by documents.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        return add_filter(uri, context, std::nullopt);
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        return remove_filter(uri, context, std::nullopt);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        return add_filter(uri, context, kinds);
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        return remove_filter(uri, context, kinds);
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "webview_unimplemented_methods.inc"
#pragma GCC diagnostic pop
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return add(close_handlers_, "WindowCloseRequested", handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override {
        return remove(close_handlers_, "WindowCloseRequested", token);
    }

    void set_parent(HWND parent) { parent_ = parent; }
    // The controller that shows this web view, and its key handlers; it outlives the web view.
    void set_controller(ICoreWebView2Controller* controller, std::shared_ptr<AcceleratorHandlers> handlers) {
        controller_ = controller;
        accelerator_handlers_ = std::move(handlers);
    }

private:
    ~WebView() override = default;

    template <typename Handler>
    using Handlers = std::map<std::int64_t, ComPtr<Handler>>;

    template <typename Handler>
    static HRESULT add(Handlers<Handler>& into, const char* name, Handler* handler,
                       EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        *token = next_token();
        into[token->value] = ComPtr<Handler>(handler);
        log_event({{"event", "add-handler"}, {"name", name}});
        return S_OK;
    }
    template <typename Handler>
    static HRESULT remove(Handlers<Handler>& from, const char* name, EventRegistrationToken token) {
        const bool found = from.erase(token.value) > 0;
        log_event({{"event", "remove-handler"}, {"name", name}, {"found", found}});
        return S_OK;
    }
    static HRESULT other(const char* name, EventRegistrationToken* token) {
        *token = next_token();
        log_event({{"event", "add-handler"}, {"name", name}});
        return S_OK;
    }

    // Runs the NavigationStarting handlers; the id of the navigation when it goes ahead.
    std::optional<UINT64> begin_navigation(const std::wstring& uri) {
        const UINT64 id = next_navigation_id();
        ComPtr<NavigationArgs> args = ComPtr<NavigationArgs>::adopt(new NavigationArgs(uri, id));
        // A copy: a handler may remove itself.
        const auto handlers = navigation_handlers_;
        for (const auto& [token, handler] : handlers) handler->Invoke(this, args.get());
        log_event({{"event", "navigation-starting"},
                   {"uri", utf8(uri.c_str())},
                   {"cancelled", args->cancelled()},
                   {"handlers", handlers.size()}});
        if (args->cancelled()) return std::nullopt;
        navigating_ = true;
        return id;
    }

    // The navigation brings a new document: ContentLoading, then the page's bridge names the new
    // document (the token alone, as its start-up script posts it).
    void commit_navigation(UINT64 id, const std::wstring& uri) {
        source_ = uri;
        alt_press_cancelled_.reset();  // the scripts start again in the new document
        documents_.push_back(make_token());
        ++document_;  // a new document, in a renderer that responds
        ComPtr<ContentLoadingArgs> args = ComPtr<ContentLoadingArgs>::adopt(new ContentLoadingArgs(id));
        const auto handlers = content_handlers_;
        log_event({{"event", "content-loading"}, {"document", documents_.size() - 1}});
        for (const auto& [token, handler] : handlers) handler->Invoke(this, args.get());
        post(source_, documents_.back(), true);
    }

    // The navigation ended; what was posted meanwhile goes to the document shown now.
    void end_navigation(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status) {
        navigating_ = false;
        complete_navigation(success, status, http_status, id);
        std::vector<std::string> waiting = std::exchange(in_flight_, {});
        for (const std::string& json : waiting) deliver(json);
    }

    void start_navigation(const std::wstring& uri) {
        if (unanswered_) {
            // A new navigation of the top frame ends the one under way.
            unanswered_ = false;
            end_navigation(held_navigation_, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
        }
        const auto id = begin_navigation(uri);
        if (!id) return;
        if (mode() == "unanswered-start" && !started_unanswered_) {
            started_unanswered_ = true;
            unanswered_ = true;
            held_navigation_ = *id;
            log_event({{"event", "navigation-unanswered"}, {"uri", utf8(uri.c_str())}});
            return;
        }
        commit_navigation(*id, uri);
        end_navigation(*id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
        ComPtr<WebView> self(this);
        later([self] { self->play_page(); });
    }

    // A token as the page's bridge draws one: 22 characters of base64url.
    static std::string make_token() {
        static unsigned next = 0;
        std::string token = "doc" + std::to_string(++next);
        token.resize(22, '_');
        return token;
    }

    // The engine hands a message to the top document shown when it arrives; one posted while a
    // navigation is under way arrives after it, at whatever document it left.
    void deliver(const std::string& text) {
        Json parsed = Json::parse(text, nullptr, false);
        const bool refused = mode() == "reply-refused";
        Json event = {{"event", "reply"},
                      {"valid", !parsed.is_discarded()},
                      {"json", parsed.is_discarded() ? Json(text) : parsed},
                      {"refused", refused},
                      {"document", documents_.empty() ? -1 : static_cast<int>(documents_.size()) - 1}};
        // Which document the message says it is for, by its place in the run. A reply that brings
        // events with it is an array of messages, each naming its document: all must name one.
        const Json& first = parsed.is_array() && !parsed.empty() ? parsed.front() : parsed;
        if (first.is_object() && first.contains("doc")) {
            const std::string doc = first.value("doc", "");
            bool one = true;
            if (parsed.is_array()) {
                for (const Json& message : parsed)
                    one = one && message.is_object() && message.value("doc", "") == doc;
            }
            const auto named = std::find(documents_.begin(), documents_.end(), doc);
            event["for"] =
                !one || named == documents_.end() ? -1 : static_cast<int>(named - documents_.begin());
        }
        log_event(std::move(event));
    }

    void complete_navigation(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status,
                             UINT64 id = 0) {
        ComPtr<NavigationCompletedArgs> args = ComPtr<NavigationCompletedArgs>::adopt(
            new NavigationCompletedArgs(success, status, http_status, id));
        const auto handlers = completed_handlers_;
        log_event({{"event", "navigation-completed"},
                   {"uri", utf8(source_.c_str())},
                   {"success", success},
                   {"status", static_cast<int>(status)},
                   {"httpStatus", http_status},
                   {"handlers", handlers.size()}});
        for (const auto& [token, handler] : handlers) handler->Invoke(this, args.get());
    }

    // The top frame goes to `uri` again and the navigation fails with `status`; a failure with an
    // HTTP status is the server's own error page.
    void fail_navigation(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status) {
        const auto id = begin_navigation(uri);
        if (!id) return;
        end_navigation(*id, false, status, http_status);
    }

    // A key the user presses ("key-down") or releases ("key-up") while the page has the keyboard,
    // as the engine takes it. The controller's AcceleratorKeyPressed handlers hear only of keys
    // with Ctrl or Alt held and of keys without a character (F-keys, arrows, Alt itself...); with
    // Alt held and not Ctrl, and for F10, the kind is a system key's, as Windows marks them. A key
    // a handler marked handled goes no further; the page hears of the others (see PageModel::key).
    void press_key(UINT key, const Json& modifiers, const std::string& kind_name) {
        PageKey k = PageKey::from(key, modifiers);
        const bool up = kind_name == "key-up";
        k.ctrl = k.ctrl || (!up && key == VK_CONTROL);
        k.alt = k.alt || (!up && key == VK_MENU);
        const bool system = (k.alt && !k.ctrl) || key == VK_F10 || (key == VK_MENU && !k.ctrl);
        COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        if (up) {
            kind = system ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
        } else if (system) {
            kind = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
        }
        const bool character = (::MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) & 0x7FFFFFFFU) != 0;
        const bool reported = k.ctrl || k.alt || !character;
        BYTE before[256] = {};
        ::GetKeyboardState(before);
        BYTE held[256] = {};
        std::copy(std::begin(before), std::end(before), std::begin(held));
        for (const BYTE modifier :
             std::initializer_list<BYTE>{VK_CONTROL, VK_LCONTROL, VK_RCONTROL, VK_SHIFT, VK_LSHIFT, VK_RSHIFT,
                                         VK_MENU, VK_LMENU, VK_RMENU}) {
            held[modifier] = 0;
        }
        if (k.ctrl) held[VK_CONTROL] = 0x80;
        if (k.shift) held[VK_SHIFT] = 0x80;
        if (k.alt) held[VK_MENU] = 0x80;
        held[key & 0xFF] = up ? 0 : 0x80;
        ::SetKeyboardState(held);
        ComPtr<AcceleratorKeyArgs> args =
            ComPtr<AcceleratorKeyArgs>::adopt(new AcceleratorKeyArgs(kind, key));
        const auto handlers =
            accelerator_handlers_ && reported ? *accelerator_handlers_ : AcceleratorHandlers();
        for (const auto& [token, handler] : handlers) handler->Invoke(controller_, args.get());
        ::SetKeyboardState(before);
        static const std::map<COREWEBVIEW2_KEY_EVENT_KIND, const char*> kind_names = {
            {COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "key-down"},
            {COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, "key-up"},
            {COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, "system-key-down"},
            {COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, "system-key-up"}};
        log_event({{"event", "accelerator-key"},
                   {"key", key},
                   {"modifiers", modifiers},
                   {"kind", kind_names.at(kind)},
                   {"reported", reported},
                   {"handlers", handlers.size()},
                   {"handled", args->handled()}});
        if (!args->handled()) alt_script_hears(k, up, page_.key(k, up, "keyboard"));
    }

    // What the backend's Alt script does in the top document, where the backend added it (the
    // double knows it by the message it posts): it notes the latest press of Alt, and after each
    // release of Alt, once the page's own listeners have run, posts as an object whether the page
    // cancelled that press or the release ("cancelled"), left both alone ("left") or never saw the
    // press ("unseen"). The double runs no script; this is its model of that one.
    void alt_script_hears(const PageKey& k, bool up, bool cancelled) {
        if (k.key != VK_MENU || !has_alt_script()) return;
        if (!up) {
            alt_press_cancelled_ = cancelled;
            return;
        }
        const std::optional<bool> press = std::exchange(alt_press_cancelled_, std::nullopt);
        const char* verdict = !press ? "unseen" : *press || cancelled ? "cancelled" : "left";
        // From a timer the script set while the release was dispatched: after every listener.
        ComPtr<WebView> self(this);
        const std::string message = Json{{"altVerdict", verdict}}.dump();
        later([self, message] { self->post(self->source_, message, false); });
    }

    [[nodiscard]] bool has_alt_script() const {
        return std::any_of(scripts_.begin(), scripts_.end(), [](const std::string& script) {
            return script.find("altVerdict") != std::string::npos;
        });
    }

    // Input.dispatchKeyEvent with the protocol's parameters; false for parameters it refuses.
    bool dispatch_key_event(const Json& params) {
        if (!params.is_object() || !params.contains("type") || !params["type"].is_string()) return false;
        const std::string type = params["type"];
        if (type != "keyDown" && type != "keyUp" && type != "rawKeyDown" && type != "char") return false;
        const int bits = params.value("modifiers", 0);  // Alt=1, Ctrl=2, Meta=4, Shift=8
        PageKey k{params.value("windowsVirtualKeyCode", 0U), (bits & 2) != 0, (bits & 8) != 0,
                  (bits & 1) != 0};
        std::vector<std::string> commands;
        if (params.contains("commands")) {
            if (!params["commands"].is_array()) return false;
            for (const Json& command : params["commands"]) {
                if (!command.is_string()) return false;
                commands.push_back(command);
            }
        }
        if (type == "char") return true;
        const bool up = type == "keyUp";
        alt_script_hears(k, up, page_.key(k, up, "protocol", &commands));
        return true;
    }

    void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        ComPtr<ProcessFailedArgs> args = ComPtr<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
        const auto handlers = process_handlers_;
        log_event(
            {{"event", "process-failed"}, {"kind", static_cast<int>(kind)}, {"handlers", handlers.size()}});
        for (const auto& [token, handler] : handlers) handler->Invoke(this, args.get());
    }

    // The page keeps its renderer busy for `busy_ms`: as the engine does, the handlers hear that the
    // renderer does not respond every `every_ms`, until the time is up or a navigation (a reload
    // too) replaces the document. The log says "busy-over", with whether a navigation ended it.
    void keep_busy(UINT busy_ms, UINT every_ms) {
        log_event({{"event", "busy"}, {"ms", busy_ms}, {"everyMs", every_ms}});
        report_busy(document_, busy_ms, every_ms);
    }

    void report_busy(std::uint64_t document, UINT left_ms, UINT every_ms) {
        ComPtr<WebView> self(this);
        later(
            [self, document, left_ms, every_ms] {
                if (self->document_ != document || left_ms < every_ms) {
                    log_event({{"event", "busy-over"}, {"byNavigation", self->document_ != document}});
                    return;
                }
                self->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
                self->report_busy(document, left_ms - every_ms, every_ms);
            },
            every_ms);
    }

    static COREWEBVIEW2_WEB_ERROR_STATUS web_error_status(const std::string& name) {
        static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> names = {
            {"host-name-not-resolved", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
            {"cannot-connect", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
            {"timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
            {"disconnected", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
            {"certificate-expired", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
            {"operation-canceled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
        };
        const auto found = names.find(name);
        return found != names.end() ? found->second : COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    }

    static COREWEBVIEW2_PROCESS_FAILED_KIND process_failed_kind(const std::string& name) {
        if (name == "browser-process-exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
        if (name == "render-process-unresponsive") {
            return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
        }
        if (name == "frame-render-process-exited") {
            return COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED;
        }
        return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    }

    // Plays the page the test wrote (QS_WEBVIEW2_DOUBLE_PAGE names the file), once, after the start
    // page has "loaded": a JSON array of steps, in order.
    //   {"post": text, "source": url, "string": false, "document": "previous"}  the page posts a
    //       message; "{key}" in the text is this run's invocation key, "{wrong-key}" the key with its
    //       last character changed; the source is the current page unless given; a message is a
    //       string unless "string" is false, then it is JSON. A string goes out as the bridge sends
    //       it, after the current document's token; "document" can name the one before ("previous",
    //       a document that has gone) or none ("raw")
    //   {"navigate": url, "end": "commit"}  the top frame navigates: "commit" (unless given) brings
    //       a new document, which names itself; "stay" ends with the document still there (a
    //       download); "open" leaves the navigation under way until {"end-navigation": "commit"} or
    //       {"end-navigation": "stay"}. What the program posts meanwhile is delivered after it,
    //       to the document shown then. A reply's log line says which document it reached
    //       ("document") and which it named ("for"), by their place in the run
    //   {"request": url, "context": name, "from": kind}  the page requests a resource ("image",
    //       "fetch", ...), from a "document" (unless given), a "shared-worker" or a "service-worker"
    //   {"close": true}  the page asks to close its window
    //   {"fail-navigation": status, "http": code}  the top frame loads the current page again and
    //       that navigation fails with the web error status ("host-name-not-resolved",
    //       "cannot-connect", ...) and the HTTP status (0 unless given: no answer from a server)
    //   {"process-failed": kind}  an engine process fails ("render-process-exited",
    //       "render-process-unresponsive", "browser-process-exited", "frame-render-process-exited")
    //   {"busy-ms": ms, "every-ms": ms}  the page keeps its renderer busy for that long, and the
    //       engine reports it unresponsive every "every-ms" (1000 unless given) meanwhile; the next
    //       steps go on at once (see keep_busy)
    //   {"await-file": path}  the log says "awaiting <path>"; the next steps wait, with the message
    //       loop running, until the file exists
    //   {"key": virtual key, "modifiers": ["ctrl", "shift", "alt"], "kind": "key-down"}  the user
    //       presses a key ("key-down" unless given) or releases it ("key-up") while the page has
    //       the keyboard (see press_key): the modifiers are held in this thread's key state while
    //       the controller's AcceleratorKeyPressed handlers run, for the keys the engine reports to
    //       them; the log says "accelerator-key", with whether the key was reported and whether a
    //       handler marked it handled, then "page-key" when the key reached the page; a release
    //       of Alt that reached the page has the backend's Alt script post its verdict later, as
    //       a "web-message" (see alt_script_hears)
    //   {"field": text}  the page focuses a text field holding `text`, the caret at its end
    //   {"clipboard": text}  the system's clipboard holds `text`
    //   {"page-cancels": [{"key": virtual key, "modifiers": [...], "type": "keydown"}, ...]}  from
    //       now on the page's keydown listener (or its keyup listener, for "type": "keyup") cancels
    //       these keys, and no others: the engine does nothing with a cancelled press. The press of
    //       Alt itself comes with the modifier "alt", its release without
    // Keys, editing commands of protocol calls and document.execCommand edit the focused field as
    // PageModel says; "field" and "clipboard" in the log follow every change.
    // The log then says "page-done", with whether the key was found in the bridge's start-up script.
    void play_page() {
        if (page_played) return;
        page_played = true;
        play_steps(read_page(), 0);
    }

    void play_steps(const Json& steps, std::size_t from) {
        const std::string key = invocation_key();
        std::string wrong_key = key;
        if (!wrong_key.empty()) wrong_key.back() = wrong_key.back() == 'A' ? 'B' : 'A';
        for (std::size_t at = from; at < steps.size(); ++at) {
            const Json& step = steps[at];
            if (step.contains("await-file")) {
                const std::string file = step["await-file"].get<std::string>();
                log_event({{"event", "awaiting " + file}});
                ComPtr<WebView> self(this);
                when_file_exists(wide(file), [self, steps, next = at + 1] { self->play_steps(steps, next); });
                return;
            }
            if (step.contains("post")) {
                std::string text = step["post"].get<std::string>();
                replace_all(text, "{wrong-key}", wrong_key);
                replace_all(text, "{key}", key);
                const std::wstring source = step.contains("source") ? wide(step["source"]) : source_;
                const bool is_string = step.value("string", true);
                // As the page's bridge sends it: the document's token first. A step can send as a
                // document that has gone ("previous"), or the text alone ("raw").
                const std::string document = step.value("document", "current");
                if (is_string && document != "raw" && !documents_.empty()) {
                    const std::size_t back = document == "previous" ? 2 : 1;
                    if (documents_.size() >= back) text = documents_[documents_.size() - back] + text;
                }
                post(source, text, is_string);
            } else if (step.contains("navigate")) {
                const std::wstring uri = wide(step["navigate"]);
                const std::string how = step.value("end", "commit");
                if (const auto id = begin_navigation(uri)) {
                    if (how == "open") {
                        held_navigation_ = *id;
                        held_uri_ = uri;
                    } else {
                        if (how == "commit") commit_navigation(*id, uri);
                        end_navigation(*id, how == "commit", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                       0);
                    }
                }
            } else if (step.contains("end-navigation")) {
                const bool commit = step["end-navigation"] == "commit";
                if (commit) commit_navigation(held_navigation_, held_uri_);
                end_navigation(held_navigation_, commit, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
            } else if (step.contains("request")) {
                request_resource(wide(step["request"]), resource_context(step.value("context", "")),
                                 request_source(step.value("from", "document")));
            } else if (step.value("close", false)) {
                request_close();
            } else if (step.contains("fail-navigation")) {
                fail_navigation(source_, web_error_status(step["fail-navigation"]), step.value("http", 0));
            } else if (step.contains("process-failed")) {
                fail_process(process_failed_kind(step["process-failed"]));
            } else if (step.contains("busy-ms")) {
                keep_busy(step["busy-ms"].get<UINT>(), step.value("every-ms", 1000U));
            } else if (step.contains("field")) {
                page_.focus_field(step["field"].get<std::string>());
            } else if (step.contains("clipboard")) {
                page_.set_clipboard(step["clipboard"].get<std::string>());
            } else if (step.contains("page-cancels")) {
                page_.cancel_keys(step["page-cancels"]);
            } else if (step.contains("key")) {
                press_key(step["key"].get<UINT>(), step.value("modifiers", Json::array()),
                          step.value("kind", "key-down"));
            } else {
                log_event({{"event", "unknown-page-step"}, {"step", step}});
            }
        }
        log_event({{"event", "page-done"}, {"key-found", !key.empty()}, {"steps", steps.size()}});
    }

    static void when_file_exists(const std::wstring& file, std::function<void()> then) {
        if (::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
            then();
            return;
        }
        later([file, then = std::move(then)]() mutable { when_file_exists(file, std::move(then)); }, 50);
    }

    static Json read_page() {
        const std::wstring path = environment_variable(L"QS_WEBVIEW2_DOUBLE_PAGE");
        if (path.empty()) return Json::array();
        FILE* file = ::_wfopen(path.c_str(), L"rb");
        std::string text;
        if (file != nullptr) {
            char buffer[4096];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
            std::fclose(file);
        }
        Json steps = Json::parse(text, nullptr, false);
        if (!steps.is_array()) {
            log_event({{"event", "unreadable-page"}, {"path", utf8(path.c_str())}});
            return Json::array();
        }
        return steps;
    }

    static void replace_all(std::string& text, const std::string& from, const std::string& to) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }

    static COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS request_source(const std::string& name) {
        if (name == "shared-worker") return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
        if (name == "service-worker") return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
        return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    }

    static COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context(const std::string& name) {
        static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> names = {
            {"document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
            {"stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
            {"image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
            {"script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
            {"fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
        };
        const auto found = names.find(name);
        return found != names.end() ? found->second : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
    }

    void request_close() {
        const HWND parent = parent_;
        const HWND top = ::GetAncestor(parent, GA_ROOT);
        const auto handlers = close_handlers_;
        for (const auto& [token, handler] : handlers) handler->Invoke(this, nullptr);
        log_event({{"event", "after-close-request"},
                   {"handlers", handlers.size()},
                   {"containerAlive", ::IsWindow(parent) != FALSE},
                   {"windowAlive", ::IsWindow(top) != FALSE}});
    }

    std::string invocation_key() const {
        if (scripts_.empty()) return {};
        const std::string& script = scripts_.front();
        const std::string marker = "\"key\":\"";
        const auto at = script.find(marker);
        if (at == std::string::npos) return {};
        const auto end = script.find('"', at + marker.size());
        return end == std::string::npos ? std::string()
                                        : script.substr(at + marker.size(), end - at - marker.size());
    }

    void post(const std::wstring& source, const std::string& message, bool is_string) {
        ComPtr<WebMessageArgs> args =
            ComPtr<WebMessageArgs>::adopt(new WebMessageArgs(source, wide(message), is_string));
        log_event({{"event", "web-message"}, {"source", utf8(source.c_str())}, {"message", message}});
        const auto handlers = message_handlers_;
        for (const auto& [token, handler] : handlers) handler->Invoke(this, args.get());
    }

    // As the engine does: the handlers hear of a request only when a filter matches its URI and
    // resource context.
    // As the engine does: the handlers hear of a request only when a filter matches its URI, its
    // resource context and the kind of its source.
    void request_resource(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source) {
        const bool matched =
            std::any_of(resource_filters_.begin(), resource_filters_.end(), [&](const ResourceFilter& f) {
                return (f.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || f.context == context) &&
                       (kinds_of(f) & source) != 0 && wildcard_match(f.uri, uri);
            });
        ComPtr<ResourceRequestedArgs> args =
            ComPtr<ResourceRequestedArgs>::adopt(new ResourceRequestedArgs(uri, context));
        const auto handlers = matched ? resource_handlers_ : decltype(resource_handlers_)();
        for (const auto& [token, handler] : handlers) handler->Invoke(this, args.get());
        log_event({{"event", "resource-request"},
                   {"uri", utf8(uri.c_str())},
                   {"matched", matched},
                   {"handlers", handlers.size()},
                   {"response", args->response_facts()}});
    }

    struct ResourceFilter {
        std::wstring uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
        std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> kinds;  // none: the first interface's

        bool operator==(const ResourceFilter&) const = default;
    };

    static unsigned kinds_of(const ResourceFilter& filter) {
        return filter.kinds ? static_cast<unsigned>(*filter.kinds)
                            : static_cast<unsigned>(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
    }

    static Json filter_facts(const char* event, const ResourceFilter& filter) {
        return {{"event", event},
                {"uri", utf8(filter.uri.c_str())},
                {"context", static_cast<int>(filter.context)},
                {"sourceKinds", filter.kinds ? Json(static_cast<std::uint32_t>(*filter.kinds)) : Json()}};
    }

    HRESULT add_filter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                       std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> kinds) {
        if (uri == nullptr) return E_POINTER;
        resource_filters_.push_back({uri, context, kinds});
        log_event(filter_facts("add-resource-filter", resource_filters_.back()));
        return S_OK;
    }

    // Removes a filter added with the same arguments through the same interface.
    HRESULT remove_filter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                          std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> kinds) {
        if (uri == nullptr) return E_POINTER;
        const ResourceFilter filter{uri, context, kinds};
        const auto found = std::find(resource_filters_.begin(), resource_filters_.end(), filter);
        Json event = filter_facts("remove-resource-filter", filter);
        event["found"] = found != resource_filters_.end();
        log_event(std::move(event));
        if (found == resource_filters_.end()) return E_INVALIDARG;
        resource_filters_.erase(found);
        return S_OK;
    }

    static HRESULT not_implemented(const char* method) {
        log_event({{"event", "not-implemented"}, {"method", method}});
        return E_NOTIMPL;
    }

    ComPtr<Settings> settings_ = ComPtr<Settings>::adopt(new Settings());
    PageModel page_;
    std::wstring source_ = L"about:blank";
    std::uint64_t document_ = 0;  // counts the documents shown
    std::vector<std::string> scripts_;
    HWND parent_ = nullptr;
    ICoreWebView2Controller* controller_ = nullptr;
    std::shared_ptr<AcceleratorHandlers> accelerator_handlers_;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_handlers_;
    Handlers<ICoreWebView2ContentLoadingEventHandler> content_handlers_;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> message_handlers_;
    Handlers<ICoreWebView2WindowCloseRequestedEventHandler> close_handlers_;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_handlers_;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> completed_handlers_;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_handlers_;
    std::vector<ResourceFilter> resource_filters_;
    // The tokens of the documents shown so far, the current one last.
    std::vector<std::string> documents_;
    bool navigating_ = false;
    std::vector<std::string> in_flight_;  // posted while a navigation was under way
    // Whether the page cancelled the press of Alt that the Alt script noted; none noted yet.
    std::optional<bool> alt_press_cancelled_;
    UINT64 held_navigation_ = 0;  // one a page step started and left open
    bool unanswered_ = false;     // held_navigation_ is the unanswered first one
    bool started_unanswered_ = false;
    std::wstring held_uri_;
};

// ---- controller --------------------------------------------------------------------------------

Json rect_json(const RECT& r) { return Json::array({r.left, r.top, r.right, r.bottom}); }

// The engine's own drop target, as a real engine registers one on its window: it takes any drop,
// and a dropped file would replace the page. Every call is logged, so a test sees whether the
// window shell's target took its place.
class EngineDropTarget final : public Fake<ComInterface<IDropTarget, IID_IDropTarget>> {
public:
    EngineDropTarget() : Fake("engine drop target") {}

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        return take("enter", effect);
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override { return take("over", effect); }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return take("leave", nullptr); }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        return take("drop", effect);
    }

private:
    ~EngineDropTarget() override = default;
    static HRESULT take(const char* phase, DWORD* effect) {
        log_event({{"event", "engine-drag"}, {"phase", phase}});
        if (effect != nullptr) *effect = DROPEFFECT_COPY;
        return S_OK;
    }
};

// The window a real engine puts into the parent window to draw the page in, with its drop target.
HWND make_engine_window(HWND parent) {
    static const ATOM engine_class = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &::DefWindowProcW;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"QuillstoneDoubleEngineWindow";
        return ::RegisterClassExW(&window_class);
    }();
    if (engine_class == 0) return nullptr;
    RECT area{};
    ::GetClientRect(parent, &area);
    HWND window =
        ::CreateWindowExW(0, L"QuillstoneDoubleEngineWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, area.right,
                          area.bottom, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) {
        const auto target = ComPtr<EngineDropTarget>::adopt(new EngineDropTarget());
        log_event({{"event", "engine-window"},
                   {"dropTarget", SUCCEEDED(::RegisterDragDrop(window, target.get()))}});
    }
    return window;
}

class Controller final : public Fake<ComInterface<ICoreWebView2Controller, IID_ICoreWebView2Controller>> {
public:
    explicit Controller(HWND parent)
        : Fake("controller"), parent_(parent), engine_window_(make_engine_window(parent)) {
        webview_->set_parent(parent);
        webview_->set_controller(this, accelerator_handlers_);
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
        *v = visible_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        visible_ = v;
        log_event({{"event", "visible"}, {"value", v != FALSE}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        *bounds = bounds_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        bounds_ = bounds;
        if (engine_window_ != nullptr) {
            ::MoveWindow(engine_window_, bounds.left, bounds.top, bounds.right - bounds.left,
                         bounds.bottom - bounds.top, TRUE);
        }
        log_event({{"event", "bounds"}, {"rect", rect_json(bounds)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* z) override {
        *z = 1.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                    EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        log_event({{"event", "move-focus"}, {"reason", static_cast<int>(reason)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                           EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                            EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) override {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        *token = next_token();
        (*accelerator_handlers_)[token->value] =
            ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>(handler);
        log_event({{"event", "add-handler"}, {"name", "AcceleratorKeyPressed"}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
        const bool found = accelerator_handlers_->erase(token.value) > 0;
        log_event({{"event", "remove-handler"}, {"name", "AcceleratorKeyPressed"}, {"found", found}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
        *parent = parent_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
        parent_ = parent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        log_event({{"event", "controller-close"}, {"containerAlive", ::IsWindow(parent_) != FALSE}});
        if (engine_window_ != nullptr && ::IsWindow(engine_window_)) {
            ::RevokeDragDrop(engine_window_);
            ::DestroyWindow(engine_window_);
        }
        engine_window_ = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
        return hand_out(webview_.get(), reinterpret_cast<void**>(webview));
    }

private:
    ~Controller() override = default;
    HWND parent_;
    HWND engine_window_;
    BOOL visible_ = FALSE;
    RECT bounds_{};
    std::shared_ptr<AcceleratorHandlers> accelerator_handlers_ = std::make_shared<AcceleratorHandlers>();
    ComPtr<WebView> webview_ = ComPtr<WebView>::adopt(new WebView());
};

class ControllerOptions final
    : public Fake<ComInterface<ICoreWebView2ControllerOptions, IID_ICoreWebView2ControllerOptions>> {
public:
    ControllerOptions() : Fake("controller-options") {}

    HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override {
        return copy_out(profile_name_, value);
    }
    HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override {
        profile_name_ = value != nullptr ? value : L"";
        profile_name_set_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override {
        *value = private_mode_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override {
        private_mode_ = value;
        private_mode_set_ = true;
        return S_OK;
    }

    [[nodiscard]] Json facts() const {
        return {{"private", private_mode_set_ ? Json(private_mode_ != FALSE) : Json()},
                {"profileName", profile_name_set_ ? Json(utf8(profile_name_.c_str())) : Json()}};
    }

private:
    ~ControllerOptions() override = default;
    std::wstring profile_name_;
    bool profile_name_set_ = false;
    BOOL private_mode_ = FALSE;
    bool private_mode_set_ = false;
};

// ---- environment -------------------------------------------------------------------------------

Json window_facts(HWND parent) {
    const HWND top = ::GetAncestor(parent, GA_ROOT);
    RECT top_client{};
    RECT parent_client{};
    ::GetClientRect(top, &top_client);
    ::GetClientRect(parent, &parent_client);
    wchar_t title[256] = {};
    ::GetWindowTextW(top, title, 256);
    wchar_t class_name[256] = {};
    ::GetClassNameW(top, class_name, 256);
    return {{"title", utf8(title)},
            {"class", utf8(class_name)},
            {"visible", ::IsWindowVisible(top) != FALSE},
            {"parentIsChild", top != parent && ::GetParent(parent) == top},
            {"windowClient", rect_json(top_client)},
            {"parentClient", rect_json(parent_client)},
            {"dpi", ::GetDpiForWindow(top)}};
}

class Environment final
    : public Versioned<ComInterface<
          ICoreWebView2Environment10, IID_ICoreWebView2Environment, IID_ICoreWebView2Environment2,
          IID_ICoreWebView2Environment3, IID_ICoreWebView2Environment4, IID_ICoreWebView2Environment5,
          IID_ICoreWebView2Environment6, IID_ICoreWebView2Environment7, IID_ICoreWebView2Environment8,
          IID_ICoreWebView2Environment9, IID_ICoreWebView2Environment10>> {
public:
    Environment() : Versioned("environment", IID_ICoreWebView2Environment) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        Json event = {
            {"event", "create-controller"}, {"withOptions", false}, {"window", window_facts(parent)}};
        return create(parent, handler, std::move(event));
    }
    // Headers come as the engine takes them: "Name: value" lines, separated by CR LF.
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        if (response == nullptr) return E_POINTER;
        ComPtr<ResourceResponse> created = ComPtr<ResourceResponse>::adopt(
            new ResourceResponse(content, status, reason != nullptr ? reason : L""));
        ComPtr<ICoreWebView2HttpResponseHeaders> list;
        created->get_Headers(list.put());
        std::wstring_view rest = headers != nullptr ? headers : L"";
        while (!rest.empty()) {
            const std::size_t end = rest.find(L"\r\n");
            const std::wstring_view line = rest.substr(0, end);
            rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end + 2);
            if (line.empty()) continue;
            const std::size_t colon = line.find(L':');
            if (colon == std::wstring_view::npos || colon == 0) return E_INVALIDARG;
            std::wstring_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
            list->AppendHeader(std::wstring(line.substr(0, colon)).c_str(), std::wstring(value).c_str());
        }
        *response = created.get();
        created->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        return copy_out(L"0.0.0.0 test double", version);
    }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                       ICoreWebView2WebResourceRequest**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
        HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler*,
                                                       EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler*,
                                                      EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessInfosChanged(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetProcessInfos(ICoreWebView2ProcessInfoCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR, IStream*, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND,
                                                    ICoreWebView2ContextMenuItem**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** value) override {
        *value = new ControllerOptions();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
        HWND parent, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        Json event = {{"event", "create-controller"},
                      {"withOptions", true},
                      {"options", static_cast<ControllerOptions*>(options)->facts()},
                      {"window", window_facts(parent)}};
        return create(parent, handler, std::move(event));
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionControllerWithOptions(
        HWND, ICoreWebView2ControllerOptions*,
        ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
        return E_NOTIMPL;
    }

private:
    ~Environment() override = default;

    static HRESULT create(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler,
                          Json event) {
        log_event(std::move(event));
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler);
        static int made = 0;
        const bool fails = mode() == "fail-controller" || (mode() == "fail-controller-again" && made > 0);
        ++made;
        later([done, parent, fails] {
            if (fails) {
                done->Invoke(E_ACCESSDENIED, nullptr);
                return;
            }
            ComPtr<Controller> controller = ComPtr<Controller>::adopt(new Controller(parent));
            done->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
};

std::string apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(::CoGetApartmentType(&type, &qualifier))) return "none";
    switch (type) {
        case APTTYPE_STA:
        case APTTYPE_MAINSTA:
            return "STA";
        case APTTYPE_MTA:
            return "MTA";
        default:
            return "other";
    }
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (handler == nullptr) return E_POINTER;
    Json event = {{"event", "create-environment"},
                  {"browserFolder", browser_folder != nullptr ? Json(utf8(browser_folder)) : Json()},
                  {"userDataFolder", user_data_folder != nullptr ? Json(utf8(user_data_folder)) : Json()},
                  {"apartment", apartment()}};
    if (options != nullptr) {
        LPWSTR text = nullptr;
        if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) event["arguments"] = take(text);
        if (SUCCEEDED(options->get_Language(&text))) event["language"] = take(text);
        if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text)))
            event["targetVersion"] = take(text);
        BOOL sso = TRUE;
        if (SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso)))
            event["singleSignOn"] = sso != FALSE;
        ComPtr<ICoreWebView2EnvironmentOptions6> options6;
        BOOL extensions = TRUE;
        if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions6,
                                              reinterpret_cast<void**>(options6.put()))) &&
            SUCCEEDED(options6->get_AreBrowserExtensionsEnabled(&extensions))) {
            event["extensions"] = extensions != FALSE;
        }
    }
    log_event(std::move(event));
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(handler);
    later([done] {
        if (mode() == "fail-environment") {
            done->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
            return;
        }
        ComPtr<Environment> environment = ComPtr<Environment>::adopt(new Environment());
        done->Invoke(S_OK, environment.get());
    });
    return S_OK;
}
