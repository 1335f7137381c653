// Monitors and DPI. The newer per-monitor functions are looked up at run time, so that the program
// still starts where the system lacks them (it then uses the system-wide DPI).
#pragma once

#include <optional>

#include "platform/win32/win32_api.hpp"

namespace qs::win32 {

inline constexpr UINT kBaseDpi = 96;

// Makes the process aware of each monitor's own DPI, so that windows are sized in physical pixels
// from logical ones rather than stretched by the system.
void enable_per_monitor_dpi_awareness() noexcept;

// The monitor that holds `point` (physical screen coordinates), else the primary monitor.
HMONITOR monitor_at(std::optional<POINT> point) noexcept;

UINT monitor_dpi(HMONITOR monitor) noexcept;
UINT window_dpi(HWND window) noexcept;

// Grows a client rectangle by the frame that windows of these styles have at `dpi`, and by a menu
// bar of one line when `menu` is set.
RECT window_rect_for_client(RECT client, DWORD style, DWORD ex_style, UINT dpi, bool menu = false) noexcept;

// The system metric `index` (SM_CXICON, SM_CXSMICON, ...) for a window at `dpi`; where the system
// has no metrics for each DPI (before Windows 10 1607), the one for its own DPI scaled to `dpi`.
int system_metric(int index, UINT dpi) noexcept;

// Logical to physical pixels at `dpi`, rounded to the nearest pixel.
int to_physical(double logical, UINT dpi) noexcept;

}  // namespace qs::win32
