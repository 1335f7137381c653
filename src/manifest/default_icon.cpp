#include "manifest/default_icon.hpp"

#include <cstdint>
#include <iterator>

namespace qs {
namespace {

constexpr std::uint32_t kSide = 32;

// Regenerate with tools/make_icons.py whenever the icon artwork changes.
constexpr std::uint8_t kDefaultIconRgba[] = {
#include "manifest/default_icon_rgba.inc"
};

static_assert(std::size(kDefaultIconRgba) == std::size_t{kSide} * kSide * 4,
              "the icon table must hold 32 x 32 RGBA pixels");

}  // namespace

RgbaImage default_window_icon() { return RgbaImage{kSide, kSide, kDefaultIconRgba}; }

}  // namespace qs
