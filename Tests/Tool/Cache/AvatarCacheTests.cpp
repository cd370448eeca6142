/*
 * Tests AvatarCache end to end against an AvatarWorld: each test stores an avatar address in the
 * world's preference suite, usually pointing at the world's HTTP server, and runs `set` or
 * `getAvatarImageDirectDownload` to completion through `await`. It then checks the trace lines
 * written to the world's output, the bytes `get` gives, the image `getAvatarImage` makes, and the
 * requests the server read.
 */
#include "Tests/Support/TestImages.hpp"
#include "Tests/Tool/Cache/CacheTestSupport.hpp"

#include <thread>

namespace cache {
namespace {

using cachetest::AvatarWorld;
using cachetest::await;
using cachetest::bytesOf;
using platform::Image;
using Bytes = std::vector<std::uint8_t>;
using Response = platform::TestHTTPServer::Response;
using Lines = std::vector<std::string>;

// What the cache is expected to show whenever it has no bytes that form a picture.
const Image placeholder = Image::systemSymbol("person.circle");

Bytes text(std::string_view characters) {
    return Bytes(characters.begin(), characters.end());
}

// A 200 response typed "image/png"; the bytes need not be a picture.
Response picture(Bytes bytes) {
    return Response{.contentType = "image/png", .body = std::move(bytes)};
}

// Standard base64 with '=' padding, used to build a data address. For a last group of one byte,
// `count` is 1: the group is that byte shifted left 16, symbols 0 and 1 come from the alphabet,
// and symbols 2 and 3 are '='.
std::string base64(const Bytes& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); index += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - index);
        std::uint32_t group = 0;
        for (std::size_t offset = 0; offset < 3; ++offset) {
            group = (group << 8) | (offset < count ? bytes[index + offset] : 0);
        }
        for (std::size_t symbol = 0; symbol < 4; ++symbol) {
            text.push_back(symbol <= count ? alphabet[(group >> (18 - 6 * symbol)) & 0x3F] : '=');
        }
    }
    return text;
}

// Encodes every byte, letters included, so 0x4E becomes "%4E" and the address has no raw bytes at
// all.
std::string percentEncoded(const Bytes& bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += '%';
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    return text;
}

TEST(AvatarCacheTest, ADownloadedPictureIsCachedUnderTheUserNameAndShown) {
    AvatarWorld world;
    world.serveAvatar("/avatars/current.png", picture(platform::testimages::png()));
    AvatarCache& cache = world.cache;

    await([&] { return cache.set("ada"); });
    EXPECT_EQ(world.output.lines(), (Lines{"AvatarCache: Downloaded avatar for user ada, status: 200",
                                           "AvatarCache: Successfully downloaded avatar for user ada"}));
    EXPECT_EQ(bytesOf(cache.get("ada")), platform::testimages::png());
    EXPECT_EQ(cache.getAvatarImage("ada"), Image::fromData(platform::testimages::png()));
    EXPECT_EQ(bytesOf(cache.get("bob")), std::nullopt);
    EXPECT_EQ(cache.getAvatarImage("bob"), placeholder);

    // One address for everyone: another user gets the same picture.
    await([&] { return cache.set("bob"); });
    EXPECT_EQ(bytesOf(cache.get("bob")), platform::testimages::png());

    const auto requests = world.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/avatars/current.png");
        // Every download asks for no-cache in both headers.
        EXPECT_EQ(request.headers.at("cache-control"), "no-cache");
        EXPECT_EQ(request.headers.at("pragma"), "no-cache");
    }

    cache.remove("ada");
    // `remove` drops only ada's entry; bob's stays.
    EXPECT_EQ(bytesOf(cache.get("ada")), std::nullopt);
    EXPECT_EQ(cache.getAvatarImage("ada"), placeholder);
    EXPECT_EQ(bytesOf(cache.get("bob")), platform::testimages::png());
}

TEST(AvatarCacheTest, ABodyThatIsNoPictureIsCachedButShownAsThePlaceholder) {
    AvatarWorld world;
    world.serveAvatar("/avatar", Response{.contentType = "text/html", .body = text("<html>hello</html>")});
    await([&] { return world.cache.set("ada"); });
    EXPECT_EQ(bytesOf(world.cache.get("ada")), text("<html>hello</html>"));
    // The bytes are kept as downloaded, but no picture can be made from them.
    EXPECT_EQ(world.cache.getAvatarImage("ada"), placeholder);
    EXPECT_EQ(world.output.lines().back(), "AvatarCache: Successfully downloaded avatar for user ada");
}

// Each failure leaves the picture cached earlier in place; the direct download gives the placeholder.
TEST(AvatarCacheTest, AFailedDownloadKeepsTheEarlierPictureAndTheDirectDownloadGivesThePlaceholder) {
    const std::string timedOut = "AvatarCache: Error downloading avatar for user ada: The request timed out.";
    const std::string invalid = "AvatarCache: Invalid avatar URL for user ada";
    const std::string notFound = "AvatarCache: Downloaded avatar for user ada, status: 404";
    const std::string serverError = "AvatarCache: Downloaded avatar for user ada, status: 500";
    const std::string noImage = "AvatarCache: Failed to create NSImage from data for user ada";
    const std::string tooLong = "AvatarCache: Error downloading avatar for user ada: resource exceeds maximum size";
    // The "/huge" case serves one byte more than this.
    const std::size_t maximumBodySize = 4096;
    const Bytes gif = platform::testimages::gif();
    const struct {
        const char* what;
        // The avatar address: a path of the test's server, or (starting with "=") the text stored as it is, or
        // nothing stored.
        std::optional<std::string> address;
        // Used only when `address` is a server path.
        Response response;
        // `setTraces` are the lines expected from `set`; `directTraces` those from the direct
        // download.
        Lines setTraces;
        Lines directTraces;
    } cases[] = {
        {"an error status with a text body",
         "/gone",
         Response{.status = 404, .reason = "Not Found", .body = text("nope")},
         {notFound},
         {notFound, noImage}},
        {"an error status with a picture for a body",
         "/broken",
         Response{.status = 500, .reason = "Internal Server Error", .body = platform::testimages::gif()},
         {serverError},
         {serverError}},
        {"a server that never answers", "/silent", Response{.silent = true}, {timedOut}, {timedOut}},
        {"a server that stops sending in the middle",
         "/stalls",
         Response{.chunks = {Bytes(gif.begin(), gif.begin() + 10)}, .stalls = true},
         {timedOut},
         {timedOut}},
        {"a body longer than the limit", "/huge", picture(Bytes(maximumBodySize + 1, 0x42)), {tooLong}, {tooLong}},
        {"a malformed data address",
         "=data:image/png;base64,iVBO!",
         {},
         {"AvatarCache: Error downloading avatar for user ada: bad URL"},
         {"AvatarCache: Error downloading avatar for user ada: bad URL"}},
        {"no address stored", std::nullopt, {}, {invalid}, {invalid}},
        {"an empty address", "=", {}, {invalid}, {invalid}},
        {"text that is no address", "=not an address", {}, {invalid}, {invalid}},
        {"an address the session does not load",
         "=avatar.png",
         {},
         {"AvatarCache: Error downloading avatar for user ada: unsupported URL"},
         {"AvatarCache: Error downloading avatar for user ada: unsupported URL"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh world for each case, with a 200 ms time-out so the silent and stalling cases end
        // quickly.
        AvatarWorld world(std::chrono::milliseconds(200), maximumBodySize);
        AvatarCache& cache = world.cache;
        world.serveAvatar("/earlier.png", picture(platform::testimages::png()));
        await([&] { return cache.set("ada"); });
        // Cleared so that only the failing download's lines are compared.
        world.output.clear();

        if (!c.address) {
            world.storeAvatarURL(std::nullopt);
        } else if (c.address->starts_with("=")) {
            world.storeAvatarURL(c.address->substr(1));
        } else {
            world.serveAvatar(*c.address, c.response);
        }
        await([&] { return cache.set("ada"); });
        EXPECT_EQ(world.output.lines(), c.setTraces);
        // Whatever failed, the PNG cached before stays.
        EXPECT_EQ(bytesOf(cache.get("ada")), platform::testimages::png());

        world.output.clear();
        const auto image = await([&] { return cache.getAvatarImageDirectDownload("ada"); });
        // The error page's picture is still a picture: the direct download shows what it got.
        const bool pictureBody = c.response.status == 500;
        EXPECT_EQ(image, pictureBody ? Image::fromData(platform::testimages::gif()) : placeholder);
        EXPECT_EQ(world.output.lines(), c.directTraces);
        EXPECT_EQ(bytesOf(cache.get("ada")), platform::testimages::png());
    }
}

TEST(AvatarCacheTest, TheStandardSettingsAllowAMinuteWithoutDataAndBodiesUpTo32MiB) {
    const AvatarCache::Source standard = AvatarCache::Source::standard();
    EXPECT_EQ(standard.timeout, std::chrono::seconds(60));
    EXPECT_EQ(standard.maximumBodySize, 32u * 1024 * 1024);
}

// A picture that arrives slowly but steadily is kept, however long it takes in all.
TEST(AvatarCacheTest, ADownloadThatKeepsReceivingIsNeverCut) {
    // The 300 ms time-out is shorter than the whole download but longer than each 75 ms pause.
    AvatarWorld world(std::chrono::milliseconds(300));
    const Bytes gif = platform::testimages::gif();
    std::vector<Bytes> pieces;
    // Pieces are ceil(size / 8) bytes: for 100 bytes, 13-byte pieces at 0, 13, …, 91 make eight
    // pieces, the last of 9 bytes.
    for (std::size_t index = 0; index < gif.size(); index += (gif.size() + 7) / 8) {
        pieces.emplace_back(gif.begin() + index, gif.begin() + std::min(gif.size(), index + (gif.size() + 7) / 8));
    }
    // At least six pauses of 75 ms add up to 450 ms or more, past the 300 ms time-out, so a cut on
    // the total time would fail this test.
    ASSERT_GE(pieces.size(), 6u);
    world.serveAvatar("/slow.gif",
                      Response{.contentType = "image/gif", .chunks = pieces, .pause = std::chrono::milliseconds(75)});
    await([&] { return world.cache.set("ada"); });
    EXPECT_EQ(world.output.lines(), (Lines{"AvatarCache: Downloaded avatar for user ada, status: 200",
                                           "AvatarCache: Successfully downloaded avatar for user ada"}));
    EXPECT_EQ(bytesOf(world.cache.get("ada")), gif);
}

// No server answers a data address, so there is no status to trace.
TEST(AvatarCacheTest, ADataAddressGivesItsPictureAsTheSystemWouldLoadIt) {
    const Bytes png = platform::testimages::png();
    // The same PNG as a base64 data address and as a percent-encoded one.
    const std::string forms[] = {
        "data:image/png;base64," + base64(png),
        "data:image/png," + percentEncoded(png),
    };
    for (const std::string& address : forms) {
        SCOPED_TRACE(address);
        AvatarWorld world;
        world.storeAvatarURL(address);
        await([&] { return world.cache.set("ada"); });
        EXPECT_EQ(world.output.lines(), Lines{"AvatarCache: Successfully downloaded avatar for user ada"});
        EXPECT_EQ(bytesOf(world.cache.get("ada")), png);
        EXPECT_EQ(world.cache.getAvatarImage("ada"), Image::fromData(png));

        world.output.clear();
        // The direct download for a user with nothing cached reads the same stored address and
        // writes no trace.
        EXPECT_EQ(await([&] { return world.cache.getAvatarImageDirectDownload("bob"); }), Image::fromData(png));
        EXPECT_TRUE(world.output.lines().empty());
    }
}

TEST(AvatarCacheTest, ReadersShareTheCachedBytesAndKeepThemAfterTheEntryGoes) {
    AvatarWorld world;
    AvatarCache& cache = world.cache;
    world.serveAvatar("/a.png", picture(platform::testimages::png()));
    await([&] { return cache.set("ada"); });

    const AvatarCache::Bytes first = cache.get("ada");
    ASSERT_NE(first, nullptr);
    // `get` hands out the same shared buffer each time.
    EXPECT_EQ(cache.get("ada").get(), first.get()); // the same bytes, not a copy
    EXPECT_EQ(cache.get("nobody"), nullptr);

    world.serveAvatar("/b.gif", picture(platform::testimages::gif()));
    // Replacing ada's entry must not change the buffer `first` still holds.
    await([&] { return cache.set("ada"); });
    EXPECT_EQ(bytesOf(cache.get("ada")), platform::testimages::gif());
    cache.remove("ada");
    EXPECT_EQ(*first, platform::testimages::png());
}

TEST(AvatarCacheTest, TheDirectDownloadNeitherReadsNorWritesTheCache) {
    AvatarWorld world;
    AvatarCache& cache = world.cache;
    world.serveAvatar("/a.png", picture(platform::testimages::png()));
    await([&] { return cache.set("ada"); });
    world.serveAvatar("/b.gif", picture(platform::testimages::gif()));
    world.output.clear();

    // The direct download fetches the GIF now being served, although ada has a PNG cached.
    EXPECT_EQ(await([&] { return cache.getAvatarImageDirectDownload("ada"); }),
              Image::fromData(platform::testimages::gif()));
    EXPECT_EQ(await([&] { return cache.getAvatarImageDirectDownload("carol"); }),
              Image::fromData(platform::testimages::gif()));
    EXPECT_EQ(world.output.lines(), (Lines{"AvatarCache: Downloaded avatar for user ada, status: 200",
                                           "AvatarCache: Downloaded avatar for user carol, status: 200"}));
    EXPECT_EQ(bytesOf(cache.get("ada")), platform::testimages::png());
    // The direct download for carol wrote nothing to the cache.
    EXPECT_EQ(bytesOf(cache.get("carol")), std::nullopt);
}

TEST(AvatarCacheTest, ConcurrentDownloadsAndReadsOfTheCacheAreSafe) {
    AvatarWorld world(std::chrono::seconds(5));
    world.serveAvatar("/a.png", picture(platform::testimages::png()));
    AvatarCache& cache = world.cache;
    std::vector<platform::test::TaskOutcome<void>> downloads;
    // Eight downloads over three names, `index % 3` giving user0, user1, user2, user0, …, so
    // several downloads write the same entry.
    for (int index = 0; index < 8; ++index) {
        downloads.push_back(platform::test::spawn(
            platform::globalExecutor(), [&cache, index] { return cache.set("user" + std::to_string(index % 3)); }));
    }
    // Reads and removes the same three entries while the downloads run.
    std::thread reader([&] {
        for (int round = 0; round < 200; ++round) {
            (void)cache.getAvatarImage("user" + std::to_string(round % 3));
            cache.remove("user" + std::to_string((round + 1) % 3));
        }
    });
    for (auto& download : downloads) {
        ASSERT_TRUE(platform::test::isReady(download));
        download.get();
    }
    reader.join();
    // Each `set` sent its own request; concurrent sets for one user are not merged.
    EXPECT_EQ(world.server.requests().size(), 8u);
}

} // namespace
} // namespace cache
