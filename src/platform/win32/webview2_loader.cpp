#include "platform/win32/webview2_loader.hpp"

#include <string>

#include "platform/win32/loaded_module.hpp"
#include "platform/win32/wide_text.hpp"

namespace qs::win32 {
namespace {

constexpr wchar_t kLoaderName[] = L"WebView2Loader.dll";

std::wstring executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

// The loader stays loaded for the rest of the process, in a holder that outlives every web view:
// the runtime it starts calls back into it, and the environment it made lives on.
Result<WebView2Loader> load_webview2_loader() {
    static LoadedModule loader;
    static WebView2Loader loaded;
    if (loaded.create_environment != nullptr) return loaded;
    const std::wstring folder = executable_folder();
    // A bare name would send the system searching its folders for any file of that name.
    if (folder.empty()) {
        return make_error(ErrorKind::kPlatform,
                          "the executable's folder, where the WebView2 loader is, could not be found: " +
                              windows_error_text(::GetLastError()));
    }
    const std::wstring path = folder + kLoaderName;
    loader = LoadedModule::at(path.c_str());
    if (!loader) {
        const DWORD error = ::GetLastError();
        const auto shown = to_utf8(path);
        return make_error(ErrorKind::kPlatform, "the WebView2 loader " +
                                                    (shown ? *shown : std::string("beside the executable")) +
                                                    " could not be loaded: " + windows_error_text(error));
    }
    const auto proc =
        module_function<CreateEnvironmentFn>(loader.get(), "CreateCoreWebView2EnvironmentWithOptions");
    if (proc == nullptr) {
        const DWORD error = ::GetLastError();
        loader = LoadedModule();
        return make_error(ErrorKind::kPlatform,
                          "the WebView2 loader lacks CreateCoreWebView2EnvironmentWithOptions: " +
                              windows_error_text(error));
    }
    loaded.create_environment = proc;
    return loaded;
}

}  // namespace qs::win32
