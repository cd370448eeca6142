#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace platform {

// Decides whether bytes are a picture the system can show: a complete PNG, JPEG or GIF file (the first frame of an
// animation) that decodes without error, of a size the process can afford to decode. The decoder is stb_image,
// compiled into this one file with only those three formats. Stateless; any thread may call it.
class ImageDecoder {
public:
    struct Size {
        int width;
        int height;
    };

    // Pictures of more pixels are refused from their header alone, before anything is allocated for them, so that a
    // hostile file claiming enormous dimensions cannot exhaust memory. Avatars and icons are far smaller.
    static constexpr std::uint64_t maximumPixelCount = std::uint64_t{1} << 24;

    // The picture's size, or nothing when the bytes do not decode (unknown format, damaged or truncated file) or
    // the picture is too large.
    static std::optional<Size> decodedSize(std::span<const std::uint8_t> bytes) noexcept;
};

} // namespace platform
