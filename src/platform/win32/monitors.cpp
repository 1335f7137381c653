/*
 * Describes monitors by position, work area and scale. desktop_monitors passes its vector through
 * the system's enumeration to collect_monitor, which adds what describe_monitor returns.
 */
#include "platform/win32/monitors.hpp"

#include "platform/win32/dpi.hpp"
#include "platform/win32/wide_text.hpp"

namespace qs::win32 {
namespace {

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    if (auto info = describe_monitor(monitor)) {
        reinterpret_cast<std::vector<MonitorInfo>*>(list)->push_back(std::move(*info));
    }
    // TRUE even for a monitor that could not be described, as FALSE would end the enumeration.
    return TRUE;
}

}  // namespace

PhysicalRect physical(const RECT& rect) {
    // Edges become position and size: left 1920 and right 4480 give x 1920, width 2560.
    return {{rect.left, rect.top}, {rect.right - rect.left, rect.bottom - rect.top}};
}

std::optional<MonitorInfo> describe_monitor(HMONITOR monitor) {
    MONITORINFOEXW system{};
    // The size tells the system that this is the extended structure, with room for the device
    // name.
    system.cbSize = sizeof system;
    if (monitor == nullptr || !::GetMonitorInfoW(monitor, &system)) return std::nullopt;
    MonitorInfo info;
    // The device name ("\\.\DISPLAY1"); a name that is not valid text reads as none.
    if (auto name = to_utf8(system.szDevice)) info.name = std::move(name).value();
    info.bounds = physical(system.rcMonitor);
    info.work_area = physical(system.rcWork);
    // 144 DPI gives 144 / 96 = 1.5.
    info.scale_factor = static_cast<double>(monitor_dpi(monitor)) / kBaseDpi;
    info.primary = (system.dwFlags & MONITORINFOF_PRIMARY) != 0;
    return info;
}

std::vector<MonitorInfo> desktop_monitors() {
    std::vector<MonitorInfo> monitors;
    ::EnumDisplayMonitors(nullptr, nullptr, &collect_monitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

}  // namespace qs::win32
