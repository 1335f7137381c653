// Monitors as the system describes them, in physical pixels.
#pragma once

#include <optional>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/win32_api.hpp"

namespace qs::win32 {

// A rectangle of the system's, as the platform interface gives it.
PhysicalRect physical(const RECT& rect);
// None when the system no longer knows the monitor.
std::optional<MonitorInfo> describe_monitor(HMONITOR monitor);
// Every monitor of the desktop, in the system's order.
std::vector<MonitorInfo> desktop_monitors();

}  // namespace qs::win32
