/*
 * Runs the program's main thread on Windows: it sets up OLE, the window classes and a hidden
 * dispatcher window, then pumps messages until a quit. The first turn, posted tasks and timers all
 * reach dispatcher_proc() as messages, so they run one by one from the message loop and not inside
 * the call that asked for them. initialize() has to succeed first, since that work depends on
 * dispatcher_ and on the object pointer stored in it. The remaining methods answer questions about
 * monitors, cursor and folders, or pass a target to the shell.
 */
#include "platform/win32/win32_platform.hpp"

#include <memory>
#include <utility>

#include "platform/win32/com_callback.hpp"
#include "platform/win32/dpi.hpp"
#include "platform/win32/monitors.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_window.hpp"

namespace qs {

std::unique_ptr<Platform> make_platform() { return std::make_unique<win32::Win32Platform>(); }

namespace win32 {
namespace {

// Messages from WM_APP up are left to applications, so these cannot collide with the system's own.
constexpr UINT kFirstTurnMessage = WM_APP + 1;
// A posted task; its lParam owns a heap-held std::function<void()>.
constexpr UINT kTaskMessage = WM_APP + 2;

}  // namespace

Win32Platform::~Win32Platform() {
    network_watch_.reset();  // while COM is still there
    if (dispatcher_ != nullptr) ::DestroyWindow(dispatcher_);
    // Balances the successful OleInitialize, and comes last because the window and the network
    // watch are to go while OLE is still up.
    if (com_initialized_) ::OleUninitialize();
}

Result<void> Win32Platform::initialize() {
    // The awareness has to be set before the process creates its first window, so it precedes the
    // rest.
    enable_per_monitor_dpi_awareness();
    // Every window, web view and COM callback lives on this thread: a single-threaded apartment,
    // with OLE for the web view's drop target.
    const HRESULT com = ::OleInitialize(nullptr);
    // S_FALSE, meaning the thread was already initialised, passes as success and needs its
    // OleUninitialize just the same.
    if (FAILED(com))
        return make_error(ErrorKind::kPlatform,
                          "COM could not be initialised for the main thread: " + hresult_text(com));
    // Set before the steps that can still fail, so that the destructor undoes OLE after a partial
    // initialisation too.
    com_initialized_ = true;

    if (auto registered = Win32NativeWindow::register_classes(); !registered) return registered;
    WNDCLASSEXW dispatcher_class{};
    dispatcher_class.cbSize = sizeof dispatcher_class;
    dispatcher_class.lpfnWndProc = &Win32Platform::dispatcher_proc;
    dispatcher_class.hInstance = ::GetModuleHandleW(nullptr);
    dispatcher_class.lpszClassName = kDispatcherClass;
    // A class left by an earlier platform object in this process is reused.
    if (::RegisterClassExW(&dispatcher_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return make_error(ErrorKind::kPlatform,
                          "failed to register a window class: " + windows_error_text(::GetLastError()));
    }
    // The object pointer is stored only after this call returns, so messages sent during creation
    // find no user data.
    dispatcher_ = ::CreateWindowExW(0, kDispatcherClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (dispatcher_ == nullptr) {
        return make_error(ErrorKind::kPlatform, "failed to create the event loop's window: " +
                                                    windows_error_text(::GetLastError()));
    }
    ::SetWindowLongPtrW(dispatcher_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return {};
}

// Posted rather than called: the message waits in the queue until the loop takes it, so the first
// turn runs with the loop already going.
void Win32Platform::schedule_first_turn() { ::PostMessageW(dispatcher_, kFirstTurnMessage, 0, 0); }

// GetMessageW returns 0 for the quit message and -1 for an error; testing for more than 0 ends the
// loop on both, where a plain truth test would spin on the error.
int Win32Platform::run_loop() {
    MSG message{};
    // A quit message ends the loop; its code is the one quit() asked for, 0 for one posted by others.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) dispatch_message(message);
    return exit_code_;
}

void dispatch_message(MSG& message) {
    // The focus is usually in a child window, while the accelerator table hangs on the top-level
    // one. Thread messages have no window and so skip the lookup.
    const HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    const auto accelerators =
        root != nullptr ? static_cast<HACCEL>(::GetPropW(root, kAcceleratorsProperty)) : nullptr;
    // A match has already been sent to the top-level window as WM_COMMAND, so the key must not be
    // delivered a second time as input.
    if (accelerators != nullptr && ::TranslateAcceleratorW(root, accelerators, &message)) return;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

// The message owns the task, and the dispatcher deletes it once it has run; the analyzer cannot
// follow a pointer through the message queue.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
void Win32Platform::post(std::function<void()> task) {
    // The task must outlive this call, so it moves to the heap and its pointer travels in lParam.
    // If posting fails, no handler will ever receive it and it is deleted here.
    auto* held = new std::function<void()>(std::move(task));
    if (::PostMessageW(dispatcher_, kTaskMessage, 0, reinterpret_cast<LPARAM>(held)) == FALSE) delete held;
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

void Win32Platform::watch_network(std::function<void()> on_available) {
    network_watch_ = NetworkWatch::start(std::move(on_available));
}

void Win32Platform::quit(int exit_code) {
    // PostQuitMessage returns at once, and messages already posted are still dispatched before the
    // loop sees the quit.
    exit_code_ = exit_code;
    ::PostQuitMessage(exit_code);
}

void Win32Platform::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    // One id serves as key in timers_ and as the timer's id, which comes back as wParam. The task
    // is stored before the timer starts, so the handler finds it.
    const UINT_PTR id = next_timer_++;
    timers_.emplace(id, std::move(task));
    if (::SetTimer(dispatcher_, id, static_cast<UINT>(delay.count()), nullptr) == 0) {
        // Without a timer the task runs at the next turn of the loop rather than never.
        ::PostMessageW(dispatcher_, WM_TIMER, id, 0);
    }
}

LRESULT CALLBACK Win32Platform::dispatcher_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        auto* self = reinterpret_cast<Win32Platform*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr) return 0;
        ::KillTimer(window, wparam);
        // Killing a timer does not remove a WM_TIMER already in the queue; such a late message
        // finds no entry and is ignored. Since the timer is killed above, a task runs once.
        const auto it = self->timers_.find(wparam);
        if (it == self->timers_.end()) return 0;
        // The task leaves the map before it runs, because it may call run_after() itself and
        // change timers_ underneath the iterator.
        auto task = std::move(it->second);
        self->timers_.erase(it);
        guarded_entry([&task] { task(); });
        return 0;
    }
    if (message == kFirstTurnMessage) {
        auto* self = reinterpret_cast<Win32Platform*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr) {
            guarded_entry([self] { self->run_first_turn(); });
        }
        return 0;
    }
    if (message == kTaskMessage) {
        // Takes back ownership from post(), so the task is freed on leaving this block even when
        // it is empty.
        const std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        if (task && *task) guarded_entry([&] { (*task)(); });
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

Result<std::unique_ptr<NativeWindow>> Win32Platform::create_window_impl(const WindowDefinition& definition,
                                                                        const RgbaImage* icon,
                                                                        WindowEvents& events) {
    auto window = std::make_unique<Win32NativeWindow>(events);
    QS_TRY(window->create(definition, icon));
    return std::unique_ptr<NativeWindow>(std::move(window));
}

std::vector<MonitorInfo> Win32Platform::monitors() const { return desktop_monitors(); }

std::optional<PhysicalPosition> Win32Platform::cursor_position() const {
    POINT at{};
    // The call can fail, for instance while another desktop such as the lock screen has the input;
    // the caller then gets no position.
    if (!::GetCursorPos(&at)) return std::nullopt;
    return PhysicalPosition{at.x, at.y};
}

std::optional<FilePath> Win32Platform::known_folder(KnownFolder folder) const {
    const auto shell_folder = [](REFKNOWNFOLDERID id) -> std::optional<FilePath> {
        PWSTR path = nullptr;
        // KF_FLAG_DONT_VERIFY returns the path without checking that the folder exists, so callers
        // may have to create it. The buffer is to be freed whether or not the call succeeds.
        const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
        std::optional<FilePath> result;
        if (SUCCEEDED(hr) && path != nullptr && *path != L'\0') result = FilePath(path);
        ::CoTaskMemFree(path);
        return result;
    };
    switch (folder) {
        case KnownFolder::kHome:
            return shell_folder(FOLDERID_Profile);
        case KnownFolder::kConfig:
        // Config and data share the roaming folder, as local data and cache share the local one
        // below, so callers must keep their names apart.
        case KnownFolder::kData:
            return shell_folder(FOLDERID_RoamingAppData);
        case KnownFolder::kLocalData:
        case KnownFolder::kCache:
            return shell_folder(FOLDERID_LocalAppData);
        case KnownFolder::kFont:
            return shell_folder(FOLDERID_Fonts);
        case KnownFolder::kDesktop:
            return shell_folder(FOLDERID_Desktop);
        case KnownFolder::kDocument:
            return shell_folder(FOLDERID_Documents);
        case KnownFolder::kDownload:
            return shell_folder(FOLDERID_Downloads);
        case KnownFolder::kAudio:
            return shell_folder(FOLDERID_Music);
        case KnownFolder::kPicture:
            return shell_folder(FOLDERID_Pictures);
        case KnownFolder::kPublic:
            return shell_folder(FOLDERID_Public);
        case KnownFolder::kTemplate:
            return shell_folder(FOLDERID_Templates);
        case KnownFolder::kVideo:
            return shell_folder(FOLDERID_Videos);
        case KnownFolder::kTemp: {
            wchar_t buffer[MAX_PATH + 2];
            const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
            // On success the length leaves out the terminator; a result too long for the buffer is
            // reported as the size needed. Anything above MAX_PATH + 1 = 261 therefore means the
            // buffer was not filled.
            if (length == 0 || length > MAX_PATH + 1) return std::nullopt;
            return FilePath(std::wstring(buffer, length));
        }
        case KnownFolder::kResource: {
            std::wstring buffer(MAX_PATH, L'\0');
            for (;;) {
                const DWORD length =
                    ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
                if (length == 0) return std::nullopt;
                // A truncated path returns the full buffer size, so only a smaller length proves
                // it fitted. The buffer doubles from 260 up to 33280, where the limit below gives
                // up.
                if (length < buffer.size()) {
                    // The program's folder: up to the last separator, which stays when it ends a
                    // root ("C:\").
                    const std::size_t cut = buffer.find_last_of(L"\\/", length - 1);
                    if (cut == std::wstring::npos) return std::nullopt;
                    // "C:\Apps\app.exe" is cut at 7 to "C:\Apps"; "C:\app.exe" is cut at 2 to
                    // "C:", which without its separator would mean the drive's current directory.
                    buffer.resize(cut);
                    if (FilePath(buffer).is_root()) buffer += L'\\';
                    return FilePath(std::move(buffer));
                }
                if (buffer.size() >= 32768) return std::nullopt;
                buffer.resize(buffer.size() * 2);
            }
        }
        case KnownFolder::kRuntime:
        case KnownFolder::kExecutable:
            break;  // Windows keeps no such folder
    }
    return std::nullopt;
}

Result<void> Win32Platform::open_with_default_handler_impl(const std::string& target) {
    const auto file = to_utf16(target);
    if (!file) return file.forward_error();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error dialog: a failure goes back to the caller, who answers the page with it.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    // Points into `file`, which has to stay alive until ShellExecuteExW returns.
    info.lpFile = file->c_str();
    info.nShow = SW_SHOWNORMAL;
    // The mask does not request a process handle, so there is none to close. Success means the
    // shell accepted the request, not that the opened program went on to work.
    if (!::ShellExecuteExW(&info)) {
        return make_error(ErrorKind::kPlatform, windows_error_text(::GetLastError()));
    }
    return {};
}

}  // namespace win32
}  // namespace qs
