// The PNG and ICO decoder behind the image commands, which reads files and bytes that pages hand
// over. It either refuses an input with a reason or gives an image within the limits whose pixel
// buffer matches its size.
#include "check.hpp"
#include "shell/image_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small limits keep every run short; the limit checks are what is under test, not their values.
    qs::ImageLimits limits;
    limits.max_side = 512;
    limits.max_decoded_bytes = std::uint64_t{4} << 20;

    auto image = qs::decode_image({data, size}, limits);
    if (!image) {
        QS_FUZZ_CHECK(!image.error().empty());
        return 0;
    }
    QS_FUZZ_CHECK(image->width >= 1 && image->height >= 1);
    QS_FUZZ_CHECK(image->width <= limits.max_side && image->height <= limits.max_side);
    QS_FUZZ_CHECK(image->rgba.size() == std::size_t{4} * image->width * image->height);
    QS_FUZZ_CHECK(image->rgba.size() <= limits.max_decoded_bytes);
    return 0;
}
