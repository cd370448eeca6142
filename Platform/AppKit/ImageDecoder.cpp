#include "Platform/AppKit/ImageDecoder.hpp"

#include <climits>

// The decoder's functions stay private to this file: nothing else links stb, and the system's libstb is never used.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#include <stb/stb_image.h>

namespace platform {

std::optional<ImageDecoder::Size> ImageDecoder::decodedSize(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0 || width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maximumPixelCount) {
        return std::nullopt;
    }
    // The header alone does not tell a whole picture from a damaged or truncated one: decode it.
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 0);
    if (pixels == nullptr) {
        return std::nullopt;
    }
    stbi_image_free(pixels);
    return Size{width, height};
}

} // namespace platform
