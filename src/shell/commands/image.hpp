// The `image` command set: images made from pixels, bytes or files and kept in
// the calling web view's resource table, read back, and freed.
//   plugin:image|new         {"rgba": [byte], "width", "height"} → resource id
//   plugin:image|from_bytes  {"bytes": [byte]} or a raw byte payload → resource id
//   plugin:image|from_path   {"path"} → resource id
//   plugin:image|rgba        {"rid"} → [byte] (bounded while earlier ones are on their way)
//   plugin:image|size        {"rid"} → {"width", "height"}
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The pixel bytes of `rgba` replies on their way to each page. Every byte travels as a JSON number,
// so a reply takes many times its size in both processes until the page has read it; a page gets
// at most ImageLimits::max_reply_bytes of pixels on their way at once, and asks again for more once
// it has taken what it was sent.
class PixelReplies {
public:
    // Runs `task` once the page that made `call` has been handed the replies sent to it so far (at
    // once when it is gone).
    using AfterDelivery = std::function<void(const PageCall& call, std::function<void()> task)>;

    explicit PixelReplies(AfterDelivery after_delivery) : after_delivery_(std::move(after_delivery)) {}

    // Answers `call` with `pixels`, or refuses it while the page has too many on their way.
    void reply(PageCall& call, const std::vector<std::uint8_t>& pixels, std::uint64_t most_on_the_way);
    // The bytes on their way to the page of the web view `webview_label`.
    [[nodiscard]] std::uint64_t on_the_way(std::string_view webview_label) const;

private:
    AfterDelivery after_delivery_;
    // By web view label; shared with the deliveries that are still to come.
    std::shared_ptr<std::map<std::string, std::uint64_t, std::less<>>> on_the_way_ =
        std::make_shared<std::map<std::string, std::uint64_t, std::less<>>>();
};

class ObjectArguments;

// The largest icon a menu item or a tray icon shows, either way.
inline constexpr std::uint32_t kLargestIcon = 256;

// A resource id under `key`; nullopt after rejecting the call.
std::optional<ResourceId> resource_id_argument(ObjectArguments& args, std::string_view key);
// The pixels of the image `key` names, checked to suit an icon (at most kLargestIcon on a side);
// nullptr after rejecting the call.
std::shared_ptr<const DecodedImage> icon_argument(ResourceTable& resources, ObjectArguments& args,
                                                  std::string_view webview_label, std::string_view key);

}  // namespace qs
