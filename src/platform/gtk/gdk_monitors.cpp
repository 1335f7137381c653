/*
 * Reads monitors and the pointer from GDK and converts its logical coordinates to physical pixels
 * by multiplying with a monitor's whole-number scale factor. The list is built by describing each
 * monitor in turn, while the pointer uses the factor of the monitor it is on. A missing display
 * gives an empty list or no position instead of an error.
 */
#include "platform/gtk/gdk_monitors.hpp"

namespace qs::gtk {
namespace {

// GDK gives monitor rectangles in logical pixels; the monitor's factor makes them physical.
PhysicalRect physical(const GdkRectangle& rect, int scale) {
    // With a factor of 2, a 1920 by 1080 rectangle at (1920, 0) becomes 3840 by 2160 at (3840, 0).
    return {{rect.x * scale, rect.y * scale}, {rect.width * scale, rect.height * scale}};
}

}  // namespace

MonitorInfo describe_monitor(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work_area{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    MonitorInfo info;
    // On X11 the model is the output's name ("DP-1"); Wayland compositors give the product's.
    const char* model = gdk_monitor_get_model(monitor);
    // GDK may know no model, and a std::string must not be built from a null pointer.
    info.name = model != nullptr ? model : "";
    info.bounds = physical(geometry, scale);
    info.work_area = physical(work_area, scale);
    info.scale_factor = scale;
    info.primary = gdk_monitor_is_primary(monitor) != FALSE;
    return info;
}

std::vector<MonitorInfo> display_monitors() {
    std::vector<MonitorInfo> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
            monitors.push_back(describe_monitor(monitor));
    }
    return monitors;
}

std::optional<PhysicalPosition> pointer_position() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    // A missing display, seat or pointer all end here, so callers can tell "no pointer" from a
    // pointer at (0, 0).
    if (pointer == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    // Logical (100, 50) on a monitor with factor 2 gives (200, 100); with no monitor the position
    // is passed on unscaled.
    const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPosition{x * scale, y * scale};
}

}  // namespace qs::gtk
