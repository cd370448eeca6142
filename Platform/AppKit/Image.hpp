#pragma once
#include "Platform/Foundation/Bundle.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An image the user interface can show (NSImage): the encoded bytes of a PNG, JPEG or GIF picture. Copies share the
// bytes, which never change, so any thread may use an image.
class Image {
public:
    // The image named so in the bundle's resources (imageNamed:): the file `<name>` itself when the name carries one
    // of the extensions below, else the first of `<name>.png`, `.jpg`, `.jpeg` and `.gif` that holds a picture.
    // Nothing when no such file holds a picture of those formats, or when the name could leave the resource folder.
    static std::optional<Image> named(std::string_view name, const Bundle& bundle = Bundle::main());

    // Whether the bytes start as a PNG, JPEG or GIF file does.
    static bool looksLikeImage(const std::vector<std::uint8_t>& bytes) noexcept;

    const std::vector<std::uint8_t>& data() const noexcept { return *data_; }

private:
    explicit Image(std::vector<std::uint8_t> data)
        : data_(std::make_shared<const std::vector<std::uint8_t>>(std::move(data))) {}

    std::shared_ptr<const std::vector<std::uint8_t>> data_;
};

} // namespace platform
