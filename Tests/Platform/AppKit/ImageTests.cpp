/*
 * Tests turning raw bytes into Image values. ImageDecoder::decodedSize must read the pixel size of
 * whole PNG, GIF and JPEG pictures and refuse everything else, and Image::fromData must accept
 * exactly the same inputs while keeping the bytes unchanged. System symbols are a second kind of
 * Image that carries only a name, and equality keeps the two kinds apart.
 */
#include "Platform/AppKit/Image.hpp"
#include "Platform/AppKit/ImageDecoder.hpp"
#include "Tests/Support/TestImages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& characters) {
    return Bytes(characters.begin(), characters.end());
}

// Takes the bytes by value so the caller's vector stays whole; the size is rounded down, so 9
// bytes leave 4.
Bytes firstHalf(Bytes bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
}

TEST(ImageFromDataTest, WholePicturesOfTheThreeFormatsAreImagesThatKeepTheirBytes) {
    const struct {
        const char* what;
        Bytes bytes;
        int width;
        int height;
    } cases[] = {
        {"PNG", testimages::png(), 2, 2},
        {"GIF", testimages::gif(), 1, 1},
        {"JPEG", testimages::jpeg(), 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The size probe and the constructor run on the same bytes, so both must agree on what
        // counts as a picture.
        const auto size = ImageDecoder::decodedSize(c.bytes);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        const auto image = Image::fromData(c.bytes);
        ASSERT_TRUE(image.has_value());
        // The image holds the input bytes themselves, not a re-encoding, since they must compare
        // equal.
        EXPECT_EQ(image->data(), c.bytes);
        EXPECT_FALSE(image->systemSymbolName().has_value());
    }
}

TEST(ImageFromDataTest, BytesThatAreNoWholeAffordablePictureAreNoImage) {
    Bytes pngSignatureOnly = testimages::png();
    // Eight bytes keep only the PNG signature, so the format is recognisable but there is no
    // picture data after it.
    pngSignatureOnly.resize(8);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"nothing", {}},
        {"text", text("<html><body>Not Found</body></html>")},
        {"a signature alone", pngSignatureOnly},
        {"a truncated PNG", firstHalf(testimages::png())},
        {"a truncated GIF", firstHalf(testimages::gif())},
        {"a PNG claiming 16000×16000 pixels", testimages::enormousPNG()},
        {"a GIF claiming 20000×20000 pixels", testimages::enormousGIF()},
        {"a JPEG claiming 20000×20000 pixels", testimages::enormousJPEG()},
        {"a format the decoder was built without (BMP)", Bytes{'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}},
    };
    // Every case must fail both the size probe and the construction; the enormous cases are
    // refused for the size they claim, not for being malformed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ImageDecoder::decodedSize(c.bytes).has_value());
        EXPECT_FALSE(Image::fromData(c.bytes).has_value());
    }
}

TEST(ImageSymbolTest, ASystemSymbolCarriesItsNameAndNoBytes) {
    const Image symbol = Image::systemSymbol("person.circle");
    EXPECT_EQ(symbol.systemSymbolName(), "person.circle");
    EXPECT_TRUE(symbol.data().empty());
    // Symbols compare by name alone. Pictures made from the same bytes are equal, pictures from
    // different bytes are not, and a picture never equals a symbol.
    EXPECT_EQ(symbol, Image::systemSymbol("person.circle"));
    EXPECT_FALSE(symbol == Image::systemSymbol("person.crop.circle"));
    const Image picture = *Image::fromData(testimages::png());
    EXPECT_EQ(picture, *Image::fromData(testimages::png()));
    EXPECT_FALSE(picture == symbol);
    EXPECT_FALSE(picture == *Image::fromData(testimages::gif()));
}

} // namespace
} // namespace platform
