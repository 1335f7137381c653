// Sizes, positions and monitors in physical pixels.
// Part of the platform interface; include platform/platform.hpp for the whole of it.
#pragma once

#include <cstdint>
#include <string>

namespace qs {

// Sizes and positions in physical pixels (logical pixels times the monitor's scale factor).
struct PhysicalSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// One monitor of the desktop. The work area is the part that panels and task bars leave free.
struct MonitorInfo {
    std::string name;  // as the system names it; may be empty
    PhysicalRect bounds;
    PhysicalRect work_area;
    double scale_factor = 1.0;
    bool primary = false;
};

}  // namespace qs
