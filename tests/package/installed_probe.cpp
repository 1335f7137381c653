// What the package tests ask Windows itself (here: Wine) about an install, printed as UTF-8 JSON on
// standard output, so that names in Chinese survive whatever the console's code page is.
//
//   installed_probe state
//       the current user's Uninstall entry of the program (its values, or null), and the Start-menu
//       and desktop shortcuts named after the product (target, arguments, icon, working folder, or
//       null when there is no such shortcut), and the number of the program's main windows open
//   installed_probe close
//       asks each of the program's main windows to close, as a user would
//   installed_probe install <exe> [switches...]
//       runs an installer or uninstaller and waits for it and every process it starts (an uninstaller
//       goes on from a copy of itself), then reports the first process's exit code and the seconds
//       it all took, and what was left when the first process ended: its processes still running
//       and whether the program's Uninstall entry was still there
//   installed_probe run <exe> <log> <page>
//       starts <exe> (beside the WebView2 loader double) with the double's log and page, waits until
//       the double has played the page, closes the window as a user would and reports the exit code
//       and what the program wrote
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "../windows/child_process.hpp"
#include "support/utf16.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.quillstone.app";
constexpr char kProductUtf8[] = "Velk AI\xE5\x8A\xA9\xE6\x89\x8B\xE7\xBD\x91\xE9\xA1\xB5\xE7\x89\x88";

std::string utf8(const std::wstring& text) {
    auto converted = qs::to_utf8(text);
    return converted ? *converted : std::string("<not UTF-16>");
}

json registry_values(HKEY root, const wchar_t* path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    json values = json::object();
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = 256;
        DWORD type = 0;
        BYTE data[4096];
        DWORD size = sizeof data;
        const LSTATUS status = ::RegEnumValueW(key, index, name, &name_length, nullptr, &type, data, &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) {
            values["<error>"] = static_cast<long>(status);
            break;
        }
        const std::wstring value_name(name, name_length);
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            values[utf8(value_name)] = utf8(text);
        } else if (type == REG_DWORD && size == sizeof(DWORD)) {
            DWORD number = 0;
            std::memcpy(&number, data, sizeof number);
            values[utf8(value_name)] = number;
        } else {
            values[utf8(value_name)] = {{"type", type}, {"size", size}};
        }
    }
    ::RegCloseKey(key);
    return values;
}

std::optional<fs::path> known_folder(const KNOWNFOLDERID& id) {
    PWSTR folder = nullptr;
    std::optional<fs::path> path;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &folder))) path = fs::path(folder);
    ::CoTaskMemFree(folder);
    return path;
}

// Reads a shortcut through the shell's own link object, as Explorer would.
json shortcut(const fs::path& link) {
    if (!fs::exists(link)) return nullptr;
    IShellLinkW* shell_link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&shell_link)))) {
        return {{"error", "no shell link object"}};
    }
    json result;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(link.c_str(), STGM_READ))) {
        wchar_t text[MAX_PATH * 2] = {};
        int icon_index = -1;
        shell_link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
        result["target"] = utf8(text);
        text[0] = L'\0';
        shell_link->GetArguments(text, MAX_PATH * 2);
        result["arguments"] = utf8(text);
        text[0] = L'\0';
        shell_link->GetIconLocation(text, MAX_PATH * 2, &icon_index);
        result["icon"] = utf8(text);
        result["iconIndex"] = icon_index;
        text[0] = L'\0';
        shell_link->GetWorkingDirectory(text, MAX_PATH * 2);
        result["workingDirectory"] = utf8(text);
    } else {
        result["error"] = "cannot load the shortcut";
    }
    if (file != nullptr) file->Release();
    shell_link->Release();
    return result;
}

std::vector<HWND> program_windows() {
    std::vector<HWND> found;
    HWND window = nullptr;
    while ((window = ::FindWindowExW(nullptr, window, L"QuillstoneWindow", nullptr)) != nullptr)
        found.push_back(window);
    return found;
}

json state() {
    const auto product = qs::to_utf16(kProductUtf8);
    json result;
    result["uninstall"] = registry_values(HKEY_CURRENT_USER, kUninstallKey);
    for (const auto& [name, id] :
         {std::pair{"startMenu", FOLDERID_Programs}, std::pair{"desktop", FOLDERID_Desktop}}) {
        const auto folder = known_folder(id);
        if (!folder || !product) {
            result[name] = {{"error", "no known folder"}};
            continue;
        }
        result[name] = shortcut(*folder / (*product + L".lnk"));
    }
    if (const auto local = known_folder(FOLDERID_LocalAppData))
        result["localAppData"] = utf8(local->wstring());
    result["programWindows"] = program_windows().size();
    return result;
}

json install(const std::wstring& exe, const std::wstring& switches) {
    const auto started = std::chrono::steady_clock::now();
    json result = {{"exitCode", nullptr}};
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return {{"error", "no job object"}};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring command = L"\"" + exe + L"\"" + switches;
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                          nullptr, &startup, &info)) {
        ::CloseHandle(job);
        return {{"error", "cannot start " + utf8(exe)}};
    }
    ::AssignProcessToJobObject(job, info.hProcess);
    ::ResumeThread(info.hThread);
    ::WaitForSingleObject(info.hProcess, 300000);
    DWORD code = 0;
    if (::GetExitCodeProcess(info.hProcess, &code) && code != STILL_ACTIVE) result["exitCode"] = code;
    // The processes it started are in the job too; wait until none is left.
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                    nullptr)) {
        result["runningAtExit"] = accounting.ActiveProcesses;
    }
    result["entryAtExit"] = !registry_values(HKEY_CURRENT_USER, kUninstallKey).is_null();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                       sizeof accounting, nullptr) &&
           accounting.ActiveProcesses > 0 && std::chrono::steady_clock::now() < deadline) {
        ::Sleep(20);
    }
    result["stillRunning"] = accounting.ActiveProcesses;
    result["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    ::CloseHandle(job);
    return result;
}

json run(const fs::path& exe, const fs::path& log, const fs::path& page) {
    using namespace std::chrono_literals;
    qs::wintest::ChildProcess child(
        exe, {{L"QS_WEBVIEW2_DOUBLE_LOG", log.wstring()}, {L"QS_WEBVIEW2_DOUBLE_PAGE", page.wstring()}});
    json result = {{"started", child.started()}, {"pageDone", false}, {"windowFound", false}};
    if (!child.started()) return result;
    if (qs::wintest::wait_for_event(log, "page-done", child, 60s)) {
        result["pageDone"] = true;
        if (const HWND window = child.main_window()) {
            result["windowFound"] = true;
            ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
    }
    const auto code = child.wait(60s);
    result["exitCode"] = code ? json(*code) : json(nullptr);
    result["output"] = child.output();
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    const std::wstring command = argc > 1 ? argv[1] : L"";
    json result;
    if (command == L"state" && argc == 2) {
        result = state();
    } else if (command == L"close" && argc == 2) {
        const auto windows = program_windows();
        for (const HWND window : windows) ::PostMessageW(window, WM_CLOSE, 0, 0);
        result = {{"closed", windows.size()}};
    } else if (command == L"install" && argc >= 3) {
        std::wstring switches;
        for (int i = 3; i < argc; ++i) switches += std::wstring(L" ") + argv[i];
        result = install(argv[2], switches);
    } else if (command == L"run" && argc == 5) {
        result = run(argv[2], argv[3], argv[4]);
    } else {
        std::fputs(
            "usage: installed_probe state | close | install <exe> [switches...] | run <exe> <log> <page>\n",
            stderr);
        return 2;
    }
    const std::string text = result.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    ::CoUninitialize();
    return 0;
}
