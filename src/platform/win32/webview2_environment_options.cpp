/*
 * Implements the COM object from which the WebView2 runtime reads its start-up options. The
 * factory at the end moves the caller's values into a new object; the getters then read those
 * values and the setters overwrite them in place. Strings are copied on the way out and on the way
 * in, so no buffer is shared with a caller. Single sign-on is not among the factory's values: it
 * starts as FALSE and changes only through its setter.
 */
#include "platform/win32/webview2_environment_options.hpp"

#include <cwchar>
#include <utility>

#include "platform/win32/com_object.hpp"

namespace qs::win32 {
namespace {

// The copy comes from the COM task allocator, because the receiver frees it with CoTaskMemFree. On
// failure *out is left untouched.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    // Room for the terminator too: with Windows' two-byte wchar_t, "de" takes (2 + 1) * 2 = 6
    // bytes, and empty text still yields a one-character buffer rather than null.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return S_OK;
}

HRESULT copy_in(LPCWSTR text, std::wstring& into) {
    // Null becomes empty text, since a std::wstring cannot be assigned from a null pointer.
    into = text != nullptr ? text : L"";
    return S_OK;
}

// The engine asks for each options interface it knows; the ones not offered keep its defaults.
class EnvironmentOptions final
    : public ComObject<ComInterface<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions>,
                       ComInterface<ICoreWebView2EnvironmentOptions6, IID_ICoreWebView2EnvironmentOptions6>> {
public:
    explicit EnvironmentOptions(EnvironmentOptionValues values) : values_(std::move(values)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(values_.browser_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return copy_in(value, values_.browser_arguments);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return copy_out(values_.language, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        return copy_in(value, values_.language);
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(values_.target_compatible_browser_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return copy_in(value, values_.target_compatible_browser_version);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = allow_single_sign_on_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        allow_single_sign_on_ = allow;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
        if (value == nullptr) return E_POINTER;
        *value = values_.browser_extensions_enabled ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
        // Any nonzero BOOL counts as true, so 5 put in is read back as TRUE, which is 1.
        values_.browser_extensions_enabled = value != FALSE;
        return S_OK;
    }

private:
    ~EnvironmentOptions() override = default;

    EnvironmentOptionValues values_;
    BOOL allow_single_sign_on_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentOptionValues values) {
    // The pointer has the base options type; the extensions option is reached by querying the
    // object for ICoreWebView2EnvironmentOptions6.
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(values)));
}

}  // namespace qs::win32
