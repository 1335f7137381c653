// The `image` and `resources` command sets: images made from pixels, bytes or files and kept in
// the calling web view's resource table, read back, and freed.
//   plugin:image|new         {"rgba": [byte], "width", "height"} → resource id
//   plugin:image|from_bytes  {"bytes": [byte]} or a raw byte payload → resource id
//   plugin:image|from_path   {"path"} → resource id
//   plugin:image|rgba        {"rid"} → [byte]
//   plugin:image|size        {"rid"} → {"width", "height"}
//   plugin:resources|close   {"rid"} → null
#pragma once

#include <cstdint>

#include "shell/image_decoding.hpp"
#include "shell/page_call.hpp"
#include "shell/resource_table.hpp"

namespace qs {

// The largest image file `from_path` reads.
inline constexpr std::uint64_t kLargestImageFile = std::uint64_t{256} << 20;

class ImageResource final : public Resource {
public:
    explicit ImageResource(DecodedImage image) : image_(std::move(image)) {}
    [[nodiscard]] std::string_view kind() const noexcept override { return "image"; }
    [[nodiscard]] std::size_t footprint() const noexcept override { return image_.rgba.size(); }
    [[nodiscard]] const DecodedImage& image() const noexcept { return image_; }

private:
    DecodedImage image_;
};

// Serves `call.command` of the image set; false when the set has no such command.
bool serve_image_command(ResourceTable& resources, const ImageLimits& limits, PageCall& call);
// Serves `call.command` of the resources set; false when the set has no such command.
bool serve_resources_command(ResourceTable& resources, PageCall& call);

}  // namespace qs
