#include "platform/win32/webview2_loader.hpp"

#include <string>
#include <utility>

#include "platform/win32/loaded_module.hpp"
#include "platform/win32/wide_text.hpp"

namespace qs::win32 {
namespace {

constexpr wchar_t kLoaderName[] = L"WebView2Loader.dll";

// The executable's own path; empty when the system does not say it.
std::wstring executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string shown(const std::wstring& text, const char* otherwise) {
    auto narrow = to_utf8(text);
    return narrow ? std::move(narrow).value() : std::string(otherwise);
}

// What the user can do about a loader that is not there: a copy of the executable made without
// it, most often. In both languages the program's other advice comes in.
std::string missing_loader_advice(const std::wstring& folder, const std::wstring& executable) {
    const std::string where = shown(folder, "?");
    const std::string program = shown(executable, "the program");
    return "\n\n本程序的文件夹 " + where + " 中缺少 WebView2Loader.dll。该文件随本程序一起提供，必须与 " +
           program +
           " 放在同一文件夹中：请重新安装本程序，或从安装文件夹中把 WebView2Loader.dll 一起复制过来。\n"
           "WebView2Loader.dll is missing from the program's folder " +
           where + ". It comes with the program and belongs in the same folder as " + program +
           ": install the program again, or copy WebView2Loader.dll from the installation folder along "
           "with it.";
}

}  // namespace

// The loader stays loaded for the rest of the process, in a holder that outlives every web view:
// the runtime it starts calls back into it, and the environment it made lives on.
Result<WebView2Loader> load_webview2_loader() {
    static LoadedModule loader;
    static WebView2Loader loaded;
    if (loaded.create_environment != nullptr) return loaded;
    const std::wstring executable = executable_path();
    const auto slash = executable.find_last_of(L"\\/");
    // A bare name would send the system searching its folders for any file of that name.
    if (slash == std::wstring::npos) {
        return make_error(ErrorKind::kPlatform,
                          "the executable's folder, where the WebView2 loader is, could not be found: " +
                              windows_error_text(::GetLastError()));
    }
    const std::wstring folder = executable.substr(0, slash + 1);
    const std::wstring path = folder + kLoaderName;
    loader = LoadedModule::at(path.c_str());
    if (!loader) {
        const DWORD error = ::GetLastError();
        std::string message = "the WebView2 loader " + shown(path, "beside the executable") +
                              " could not be loaded: " + windows_error_text(error);
        // A loader that is there but does not load (damaged, for another processor) is a matter
        // for the error's own text.
        if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            message += missing_loader_advice(executable.substr(0, slash), executable.substr(slash + 1));
        return make_error(ErrorKind::kPlatform, std::move(message));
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
