#pragma once
#include "Platform/Foundation/Bundle.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An image the user interface can show (NSImage, and the toolkit's Image made from one): either the encoded bytes of
// a PNG, JPEG or GIF picture, or one of the system's symbols, known by its name and drawn by the interface. Copies
// share the bytes, which never change, so any thread may use an image.
class Image {
public:
    // The image named so in the bundle's resources (imageNamed:): the file `<name>` itself when the name carries one
    // of the extensions below, else the first of `<name>.png`, `.jpg`, `.jpeg` and `.gif` that holds a picture.
    // Nothing when no such file holds a picture of those formats, or when the name could leave the resource folder.
    static std::optional<Image> named(std::string_view name, const Bundle& bundle = Bundle::main());

    // The image the bytes hold (initWithData:): nothing unless they are a whole picture that ImageDecoder accepts.
    static std::optional<Image> fromData(std::vector<std::uint8_t> bytes);

    // The system symbol of that name (systemSymbolName:), such as "person.circle". It carries no bytes.
    static Image systemSymbol(std::string name);

    // Whether the bytes start as a PNG, JPEG or GIF file does.
    static bool looksLikeImage(const std::vector<std::uint8_t>& bytes) noexcept;

    // The encoded picture; empty for a system symbol.
    const std::vector<std::uint8_t>& data() const noexcept { return *data_; }
    // The symbol's name; nothing for a picture.
    const std::optional<std::string>& systemSymbolName() const noexcept { return systemSymbolName_; }

    // The same symbol, or pictures of the same bytes.
    friend bool operator==(const Image& a, const Image& b) noexcept {
        return a.systemSymbolName_ == b.systemSymbolName_ && (a.data_ == b.data_ || *a.data_ == *b.data_);
    }

private:
    Image(std::vector<std::uint8_t> data, std::optional<std::string> systemSymbolName)
        : data_(std::make_shared<const std::vector<std::uint8_t>>(std::move(data))),
          systemSymbolName_(std::move(systemSymbolName)) {}

    std::shared_ptr<const std::vector<std::uint8_t>> data_;
    std::optional<std::string> systemSymbolName_;
};

} // namespace platform
