// The application icon at window-icon size, for windows created without an icon of their own.
#pragma once

#include "manifest/rgba_image.hpp"

namespace qs {

// 32 x 32 opaque pixels, the same picture as resources/icon-group/32.png. The pixels are static constant
// data, so the returned view stays valid for the life of the program.
RgbaImage default_window_icon();

}  // namespace qs
