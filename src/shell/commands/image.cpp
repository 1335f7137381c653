/*
 * Turns pixels, encoded bytes or files into decoded images and hands pages resource ids for them.
 * The three makers check their arguments, then meet in `keep_image`, which stores the result under
 * the calling web view's label; `size` and `rgba` look it up again by id and that same label.
 * Pixel replies also pass through PixelReplies, which counts bytes from the moment a reply is sent
 * until its delivery task runs. Both `image_commands` overloads bind the same handlers and differ
 * in who owns the limits and that count.
 */
#include "shell/commands/image.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/call_arguments.hpp"
#include "shell/commands/sets.hpp"
#include "support/file_path.hpp"
#include "support/regular_file.hpp"

namespace qs {
namespace {

// A list of numbers from 0 to 255 under `key`.
std::optional<std::vector<std::uint8_t>> byte_list(ObjectArguments& args, std::string_view key) {
    using Bytes = std::vector<std::uint8_t>;
    const nlohmann::json* value = args.find(key);
    if (value == nullptr) return args.fail<Bytes>(key, "missing required key");
    if (!value->is_array())
        return args.fail<Bytes>(key, "expected a list of bytes, got " + describe_json_value(*value));
    Bytes bytes;
    bytes.reserve(value->size());
    for (const nlohmann::json& item : *value) {
        // JSON integers may be stored unsigned or signed, so each form is compared in its own
        // type. A fraction, or a float such as 12.0, matches neither test and is refused.
        const bool is_byte =
            (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) ||
            (item.is_number_integer() && item.get<std::int64_t>() >= 0 && item.get<std::int64_t>() <= 255);
        if (!is_byte) {
            // Each earlier item has been pushed, so the size of `bytes` is the zero-based index of
            // the bad one: [7, 300] reports item 1.
            return args.fail<Bytes>(key, "item " + std::to_string(bytes.size()) + " is " +
                                             describe_json_value(item) + ", expected a byte (0 to 255)");
        }
        bytes.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
    }
    return bytes;
}

// A side of an image under `key`: a whole number from 1 to the largest side.
std::optional<std::uint32_t> image_side(ObjectArguments& args, std::string_view key,
                                        const ImageLimits& limits) {
    const auto side = args.whole_number(key);
    if (!side) return std::nullopt;
    // The lower bound is tested first, so only positive values reach the unsigned comparison.
    if (*side < 1 || static_cast<std::uint64_t>(*side) > limits.max_side) {
        return args.fail<std::uint32_t>(key, "expected 1 to " + std::to_string(limits.max_side) +
                                                 " pixels, got " + std::to_string(*side));
    }
    return static_cast<std::uint32_t>(*side);
}

// The bytes of the file at `path`: a regular file no larger than kLargestImageFile. Only the opened
// file's own type counts, so a name swapped for a pipe or a device after any look cannot hold the
// program up.
Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
    auto read = read_regular_file(path_from_utf8(path), kLargestImageFile);
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read)) return std::move(*bytes);
    const FileReadFailure& failure = std::get<FileReadFailure>(read);
    // Each kind gets its own wording and, where it matters, its own error kind. `kSystem` leaves
    // the switch for the shared return at the end, which adds the system's reason.
    switch (failure.kind) {
        case FileReadFailure::Kind::kNotFound:
            return make_error(ErrorKind::kNotFound, "cannot read `" + path + "`: no such file");
        case FileReadFailure::Kind::kNotRegularFile:
            return make_error("`" + path + "` is not a file");
        case FileReadFailure::Kind::kTooLarge:
            return make_error(ErrorKind::kRefused, "`" + path + "` is " + std::to_string(failure.size) +
                                                       " bytes; image files of at most " +
                                                       std::to_string(kLargestImageFile) + " bytes are read");
        case FileReadFailure::Kind::kChanged:
            return make_error(ErrorKind::kPlatform, "cannot read `" + path + "`: it changed while read");
        case FileReadFailure::Kind::kSystem:
            break;
    }
    return make_error(ErrorKind::kPlatform, "cannot read `" + path + "`: " + failure.reason);
}

// The common last step of `new`, `from_bytes` and `from_path`. A failed decode and a table that
// will not take the image both end as a rejection, so callers pass their result on unchecked and
// must not reply themselves.
void keep_image(ResourceTable& resources, PageCall& call, Result<DecodedImage> image) {
    if (!image) {
        call.reply.reject(image.error());
        return;
    }
    auto id = resources.add(call.webview_label, std::make_unique<ImageResource>(std::move(image).value()));
    if (!id) {
        call.reply.reject(id.error());
    } else {
        call.reply.resolve(*id);
    }
}

}  // namespace

std::optional<ResourceId> resource_id_argument(ObjectArguments& args, std::string_view key) {
    const auto id = args.whole_number(key);
    if (!id) return std::nullopt;
    // Zero and negative numbers are turned away here, before the cast, and never reach the
    // resource table.
    if (*id < 1) return args.fail<ResourceId>(key, "there is no resource with id " + std::to_string(*id));
    return static_cast<ResourceId>(*id);
}

std::shared_ptr<const DecodedImage> icon_argument(ResourceTable& resources, ObjectArguments& args,
                                                  std::string_view webview_label, std::string_view key) {
    const auto id = resource_id_argument(args, key);
    if (!id) return nullptr;
    // The lookup uses the caller's web view label, so an id is resolved among that web view's
    // resources and must belong to an image.
    auto image = resources.get<ImageResource>(webview_label, *id, "image");
    if (!image) {
        args.reject(key, image.error());
        return nullptr;
    }
    const DecodedImage& pixels = (*image)->image();
    // Either side alone can fail the check: 256 × 256 passes, 16 × 257 does not.
    if (pixels.width > kLargestIcon || pixels.height > kLargestIcon) {
        args.reject(key, "icons are at most " + std::to_string(kLargestIcon) + " × " +
                             std::to_string(kLargestIcon) + " pixels; image " + std::to_string(*id) + " is " +
                             std::to_string(pixels.width) + " × " + std::to_string(pixels.height));
        return nullptr;
    }
    // The caller gets a copy of the pixels, so the icon stays valid after the page frees the
    // image.
    return std::make_shared<const DecodedImage>(pixels);
}

void PixelReplies::reply(PageCall& call, const std::vector<std::uint8_t>& pixels,
                         std::uint64_t most_on_the_way) {
    const std::uint64_t before = on_the_way(call.webview_label);
    // The new reply counts towards the limit. With a limit of 100 and 60 bytes on their way, 40
    // more are sent but 41 are refused, and a refusal leaves the count unchanged.
    if (before + pixels.size() > most_on_the_way) {
        call.reply.reject("rgba has " + std::to_string(before) +
                          " bytes of pixels on their way to this page already; at most " +
                          std::to_string(most_on_the_way) +
                          " go at once, so ask again once the earlier replies have arrived");
        return;
    }
    call.reply.resolve(pixels);
    // Empty pixels add nothing to the count, so no map entry and no delivery task are made for
    // them.
    if (pixels.empty()) return;
    (*on_the_way_)[call.webview_label] += pixels.size();
    // Registered after the reply is sent, so that the task waits for that reply too, and after the
    // bytes are counted, because the task may run at once and must find them to subtract. It holds
    // the map weakly and copies the label, as both PixelReplies and the call may be gone by then.
    after_delivery_(call, [held = std::weak_ptr(on_the_way_), webview = call.webview_label,
                           bytes = std::uint64_t{pixels.size()}] {
        const auto map = held.lock();
        if (!map) return;
        const auto found = map->find(webview);
        if (found == map->end()) return;
        // Taking the smaller of the two keeps the unsigned count from wrapping below zero. Entries
        // that reach zero are erased, so the map holds just the web views with bytes outstanding.
        found->second -= std::min(found->second, bytes);
        if (found->second == 0) map->erase(found);
    });
}

// Looks up with `find` rather than `[]`, so asking about an idle web view adds no entry.
std::uint64_t PixelReplies::on_the_way(std::string_view webview_label) const {
    const auto found = on_the_way_->find(webview_label);
    return found == on_the_way_->end() ? 0 : found->second;
}

namespace {

// Holds references only; whoever makes one must keep all three objects alive as long as the bound
// table.
struct ImageSet {
    ResourceTable& resources;
    const ImageLimits& limits;
    PixelReplies& replies;
};

// A set with limits and pixel replies of its own.
struct OwnedImageSet {
    // `set` refers to the `limits` and `replies` of this same object. They are declared before it
    // and so are built first, and the object must stay where it was made: a copy's `set` would
    // still point into the original.
    OwnedImageSet(ResourceTable& resources, PixelReplies::AfterDelivery after_delivery)
        : replies(std::move(after_delivery)), set{resources, limits, replies} {}
    ImageLimits limits;
    PixelReplies replies;
    ImageSet set;
};

void new_image(ImageSet& set, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto width = image_side(args, "width", set.limits);
    if (!width) return;
    const auto height = image_side(args, "height", set.limits);
    if (!height) return;
    // Sides that pass one by one can still be too large together, so the pair is checked before
    // the long pixel list is converted.
    if (auto fits = check_image_size(*width, *height, set.limits); !fits) {
        args.reject("height", fits.error());
        return;
    }
    auto rgba = byte_list(args, "rgba");
    if (!rgba) return;
    // Widened to 64 bits before multiplying: 65536 × 65536 would wrap to 0 in 32 bits. A 2 × 3
    // image needs 2 × 3 × 4 = 24 bytes.
    const std::uint64_t expected = std::uint64_t{*width} * *height * 4;
    if (rgba->size() != expected) {
        args.reject("rgba", "expected 4 × width × height = " + std::to_string(expected) + " bytes, got " +
                                std::to_string(rgba->size()));
        return;
    }
    keep_image(set.resources, call, DecodedImage{*width, *height, std::move(*rgba)});
}

void from_bytes(ImageSet& set, PageCall& call) {
    // A raw payload is decoded straight from its own buffer. It must be handled before
    // ObjectArguments, which serves the JSON form, where each byte is a separate number.
    if (const auto* payload = std::get_if<BytePayload>(&call.arguments)) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(payload->bytes.data());
        keep_image(set.resources, call, decode_image({data, payload->bytes.size()}, set.limits));
        return;
    }
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto bytes = byte_list(args, "bytes");
    if (bytes) keep_image(set.resources, call, decode_image(*bytes, set.limits));
}

void from_path(ImageSet& set, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return;
    const auto path = args.text("path");
    if (!path) return;
    // System calls end a path at the first NUL, so the file opened could differ from the one the
    // text names.
    if (path->find('\0') != std::string::npos) {
        args.reject("path", "a path cannot contain a NUL character");
        return;
    }
    // A relative path would depend on the process's current directory, which pages do not choose.
    if (!path_from_utf8(*path).is_absolute()) {
        args.reject("path", "expected an absolute path, got `" + *path + "`");
        return;
    }
    auto bytes = read_image_file(*path);
    if (!bytes) {
        call.reply.reject(bytes.error());
        return;
    }
    auto image = decode_image(*bytes, set.limits);
    if (!image) {
        // The decoder sees bytes alone, so the path is added here; read errors above already carry
        // it.
        call.reply.reject("`" + *path + "`: " + image.error());
        return;
    }
    keep_image(set.resources, call, std::move(image));
}

// The image under "rid"; nullptr after rejecting the call.
const DecodedImage* image_argument(ImageSet& set, PageCall& call) {
    ObjectArguments args(call);
    if (!args.readable()) return nullptr;
    const auto id = resource_id_argument(args, "rid");
    if (!id) return nullptr;
    auto image = set.resources.get<ImageResource>(call.webview_label, *id, "image");
    if (!image) {
        args.reject("rid", image.error());
        return nullptr;
    }
    // Points into the image held by the resource table, so callers use it within the call and do
    // not keep it.
    return &(*image)->image();
}

void size(ImageSet& set, PageCall& call) {
    if (const DecodedImage* pixels = image_argument(set, call))
        call.reply.resolve({{"width", pixels->width}, {"height", pixels->height}});
}

void rgba(ImageSet& set, PageCall& call) {
    const DecodedImage* pixels = image_argument(set, call);
    if (pixels == nullptr) return;
    // An image over the whole limit could never be sent, however long the page waited, so it gets
    // its own message instead of the advice to ask again.
    if (pixels->rgba.size() > set.limits.max_reply_bytes) {
        call.reply.reject("the image's " + std::to_string(pixels->rgba.size()) +
                          " bytes of pixels are more than rgba hands to a page at once (" +
                          std::to_string(set.limits.max_reply_bytes) + ")");
    } else {
        set.replies.reply(call, pixels->rgba, set.limits.max_reply_bytes);
    }
}

constexpr CommandOf<ImageSet> kImageCommands[] = {
    {"new", new_image}, {"from_bytes", from_bytes}, {"from_path", from_path}, {"rgba", rgba}, {"size", size},
};

}  // namespace

// The caller owns the table, limits and pixel count here, and all three must outlive the returned
// commands. Passing the same `replies` elsewhere shares one count.
CommandTable image_commands(ResourceTable& resources, const ImageLimits& limits, PixelReplies& replies) {
    return bind_commands(std::make_shared<ImageSet>(ImageSet{resources, limits, replies}), kImageCommands);
}

CommandTable image_commands(ResourceTable& resources, const WindowAccess& windows) {
    // Pixels wait for the messages posted to the calling window before them.
    auto owned = std::make_shared<OwnedImageSet>(
        resources, [windows](const PageCall& call, std::function<void()> task) {
            // `find` is tested before it is called, so an unset one yields a null window. The
            // window is looked up when the reply is made, not when the table is built.
            after_posted_messages(windows.find ? windows.find(call.window_label) : nullptr, std::move(task));
        });
    ImageSet& set = owned->set;
    // This shared pointer points at `set` but owns the whole OwnedImageSet, so the limits and the
    // pixel count live as long as any bound handler.
    return bind_commands(std::shared_ptr<ImageSet>(std::move(owned), &set), kImageCommands);
}

}  // namespace qs
