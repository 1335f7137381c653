// System icons and menu bitmaps made from RGBA pixels, for windows, menus and tray icons.
#pragma once

#include "manifest/rgba_image.hpp"
#include "platform/win32/win32_api.hpp"
#include "support/result.hpp"

namespace qs::win32 {

// An icon of the image's size. The pixels must match the size. The error is the system's reason.
Result<HICON> make_icon(const RgbaImage& image);

// An icon of `size` x `size` pixels made from the image, scaled to fit and centred, as the system
// wants one for each icon size at each DPI: a window's big and small icons, a tray icon.
Result<HICON> make_icon(const RgbaImage& image, int size);

// A 32-bit bitmap with premultiplied alpha, as menus draw next to an item's text, no larger than
// `largest` pixels either way: a larger image is scaled down, keeping its proportions. Null when
// the system could not make one.
HBITMAP make_menu_bitmap(const RgbaImage& image, int largest);

}  // namespace qs::win32
