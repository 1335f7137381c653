// Monitors and the pointer as GDK knows them, in physical pixels.
#pragma once

#include <optional>
#include <vector>

#include <gdk/gdk.h>

#include "platform/platform.hpp"

namespace qs::gtk {

MonitorInfo describe_monitor(GdkMonitor* monitor);
// The default display's monitors, in GDK's order.
std::vector<MonitorInfo> display_monitors();
// The default seat's pointer on the screen.
std::optional<PhysicalPosition> pointer_position();

}  // namespace qs::gtk
