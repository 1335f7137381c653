#include "platform/win32/dpi.hpp"

#include <cmath>

#include "platform/win32/loaded_module.hpp"

namespace qs::win32 {
namespace {

// The types of the functions looked up at run time (Windows 8.1 and 10 and later).
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE);
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(int);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE, as the system defines them.
const auto kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
const auto kPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
constexpr int kProcessPerMonitorDpiAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
constexpr int kMonitorEffectiveDpi = 0;        // MDT_EFFECTIVE_DPI

// The program links user32.dll, so it is loaded for as long as the process runs.
HMODULE user32() noexcept { return ::GetModuleHandleW(L"user32.dll"); }

// shcore.dll is loaded here, and stays loaded for the process: the functions found in it are kept
// in statics for every later call.
HMODULE shcore() noexcept {
    static const LoadedModule module = LoadedModule::system(L"shcore.dll");
    return module.get();
}

UINT system_dpi() noexcept {
    HDC screen = ::GetDC(nullptr);
    if (screen == nullptr) return kBaseDpi;
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

}  // namespace

void enable_per_monitor_dpi_awareness() noexcept {
    if (const auto set_context =
            module_function<SetProcessDpiAwarenessContextFn>(user32(), "SetProcessDpiAwarenessContext")) {
        if (set_context(kPerMonitorAwareV2) || set_context(kPerMonitorAware)) return;
    }
    if (const auto set_awareness =
            module_function<SetProcessDpiAwarenessFn>(shcore(), "SetProcessDpiAwareness")) {
        if (SUCCEEDED(set_awareness(kProcessPerMonitorDpiAware))) return;
    }
    ::SetProcessDPIAware();
}

HMONITOR monitor_at(std::optional<POINT> point) noexcept {
    if (point) {
        if (HMONITOR monitor = ::MonitorFromPoint(*point, MONITOR_DEFAULTTONULL)) return monitor;
    }
    return ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

UINT monitor_dpi(HMONITOR monitor) noexcept {
    static const auto get_dpi = module_function<GetDpiForMonitorFn>(shcore(), "GetDpiForMonitor");
    UINT x = 0;
    UINT y = 0;
    if (monitor != nullptr && get_dpi != nullptr &&
        SUCCEEDED(get_dpi(monitor, kMonitorEffectiveDpi, &x, &y)) && x > 0) {
        return x;
    }
    return system_dpi();
}

UINT window_dpi(HWND window) noexcept {
    static const auto get_dpi = module_function<GetDpiForWindowFn>(user32(), "GetDpiForWindow");
    if (get_dpi != nullptr && window != nullptr) {
        if (const UINT dpi = get_dpi(window); dpi > 0) return dpi;
    }
    return monitor_dpi(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY));
}

RECT window_rect_for_client(RECT client, DWORD style, DWORD ex_style, UINT dpi, bool menu) noexcept {
    static const auto adjust_for_dpi =
        module_function<AdjustWindowRectExForDpiFn>(user32(), "AdjustWindowRectExForDpi");
    RECT rect = client;
    const BOOL has_menu = menu ? TRUE : FALSE;
    if (adjust_for_dpi == nullptr || !adjust_for_dpi(&rect, style, has_menu, ex_style, dpi)) {
        rect = client;
        ::AdjustWindowRectEx(&rect, style, has_menu, ex_style);
    }
    return rect;
}

int system_metric(int index, UINT dpi) noexcept {
    static const auto metric_for_dpi =
        module_function<GetSystemMetricsForDpiFn>(user32(), "GetSystemMetricsForDpi");
    if (metric_for_dpi != nullptr && dpi > 0) {
        if (const int value = metric_for_dpi(index, dpi); value > 0) return value;
    }
    // Older systems give the metric at the system's DPI only; it scales with the DPI.
    const int value = ::GetSystemMetrics(index);
    return dpi > 0 ? ::MulDiv(value, static_cast<int>(dpi), static_cast<int>(system_dpi())) : value;
}

int to_physical(double logical, UINT dpi) noexcept {
    return static_cast<int>(std::lround(logical * static_cast<double>(dpi) / static_cast<double>(kBaseDpi)));
}

}  // namespace qs::win32
