// How positions, sizes and the theme look to pages, in replies and events alike.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/platform.hpp"

namespace qs {

inline nlohmann::json position_json(PhysicalPosition at) { return {{"x", at.x}, {"y", at.y}}; }
inline nlohmann::json size_json(PhysicalSize size) {
    return {{"width", size.width}, {"height", size.height}};
}
inline nlohmann::json theme_json(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

}  // namespace qs
