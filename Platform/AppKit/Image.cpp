/*
 * Makes Image values from encoded bytes, bundle resources or symbol names. named() checks the
 * name, builds a list of candidate file names and reads each from the bundle's resource folder
 * through readFile. It takes the first file whose leading bytes match a picture format. fromData
 * instead requires a full decode by ImageDecoder. A symbol carries an empty byte vector and only
 * its name.
 */
#include "Platform/AppKit/Image.hpp"

#include "Platform/AppKit/ImageDecoder.hpp"

#include "Platform/Foundation/FileHandle.hpp"
#include "Platform/Foundation/FileSystem.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

// Both the list of extensions a name may already carry and the order in which suffixes are tried.
constexpr std::array<std::string_view, 4> imageExtensions = {"png", "jpg", "jpeg", "gif"};
// Menu-bar icons and avatars are small; a larger file is not taken for one.
constexpr std::uint64_t maximumImageFileSize = 64u << 20;

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
    try {
        // A folder named like the image is skipped rather than opened.
        if (FileSystem::attributesOfItem(path).isDirectory) {
            return std::nullopt;
        }
        const FileHandle file = FileSystem::openForReading(path);
        const std::uint64_t size = FileSystem::size(file);
        // The size is checked before the buffer is allocated, so a huge file costs no memory.
        if (size > maximumImageFileSize) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(file.descriptor(), bytes.data() + done, bytes.size() - done);
            // Zero or an error ends the attempt with nothing, so a file that shrank after its size
            // was taken never yields a partial picture.
            if (got <= 0) {
                return std::nullopt;
            }
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool startsWith(const std::vector<std::uint8_t>& bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

} // namespace

bool Image::looksLikeImage(const std::vector<std::uint8_t>& bytes) noexcept {
    using namespace std::string_view_literals;
    return startsWith(bytes, "\x89PNG\r\n\x1a\n"sv) || startsWith(bytes, "\xff\xd8\xff"sv) ||
           startsWith(bytes, "GIF87a"sv) || startsWith(bytes, "GIF89a"sv);
}

std::optional<Image> Image::fromData(std::vector<std::uint8_t> bytes) {
    // Unlike named(), this decodes the whole picture, so damaged or oversized bytes are refused
    // here.
    if (!ImageDecoder::decodedSize(bytes)) {
        return std::nullopt;
    }
    return Image(std::move(bytes), std::nullopt);
}

Image Image::systemSymbol(std::string name) {
    // The empty vector still gets its own shared allocation, so data() can always be dereferenced.
    return Image({}, std::move(name));
}

std::optional<Image> Image::named(std::string_view name, const Bundle& bundle) {
    // Refusing "/", "." and ".." keeps every candidate inside the resource folder, and a NUL would
    // cut the path short.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> candidates;
    const std::size_t dot = name.rfind('.');
    // dot > 0 keeps ".png" from counting as a name with an extension. "icon.png" tries itself
    // first, then "icon.png.png" and so on, while "icon" tries only "icon.png", "icon.jpg",
    // "icon.jpeg" and "icon.gif".
    if (dot != std::string_view::npos && dot > 0 &&
        std::find(imageExtensions.begin(), imageExtensions.end(), name.substr(dot + 1)) != imageExtensions.end()) {
        candidates.emplace_back(name);
    }
    for (std::string_view extension : imageExtensions) {
        candidates.push_back(std::string(name) + "." + std::string(extension));
    }
    for (const std::string& candidate : candidates) {
        const std::string path = FileSystem::appendingPathComponent(bundle.resourceURL().path(), candidate);
        // Only the leading bytes are checked here, and the first candidate that passes wins.
        if (auto bytes = readFile(path); bytes && looksLikeImage(*bytes)) {
            return Image(std::move(*bytes), std::nullopt);
        }
    }
    return std::nullopt;
}

} // namespace platform
