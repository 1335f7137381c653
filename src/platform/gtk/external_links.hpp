// Addresses the engine cannot show (mailto:, tel:, another program's scheme): handed to the
// system's handler for the scheme once the user agrees, while the page stays where it is.
#pragma once

#include <string>
#include <string_view>

#include <gtk/gtk.h>

namespace qs::gtk {

// Whether the engine shows `uri` itself; everything else belongs to another program.
bool engine_shows(std::string_view uri, std::string_view own_scheme);

// Asks the user, in a dialog over `parent`'s window that names the program and the address,
// whether to open `uri` with the system's handler, and opens it if so. One question at a time:
// while one is open, further requests are dropped, so a page cannot bury the user in dialogs.
void offer_to_open_elsewhere(GtkWidget* parent, const std::string& uri);

}  // namespace qs::gtk
