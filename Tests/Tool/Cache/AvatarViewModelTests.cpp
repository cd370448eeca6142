/*
 * Tests AvatarViewModel on a main queue run by a test thread. The fixture sets the image to the
 * `earlier` marker and starts recording the published image on that queue, so the first recorded
 * value is always `earlier`. Tests then call the load methods on the main queue and wait for the
 * recorder to reach a given number of values.
 */
#include "Cache/AvatarViewModel.hpp"
#include "Tests/Support/TestImages.hpp"
#include "Tests/Tool/Cache/CacheTestSupport.hpp"

namespace cache {
namespace {

using cachetest::AvatarWorld;
using cachetest::bytesOf;
using cachetest::MainQueueThread;
using cachetest::ValueRecorder;
using platform::Image;
using OptionalImage = std::optional<Image>;
using Response = platform::TestHTTPServer::Response;

const Image placeholder = Image::systemSymbol("person.circle");
// A marker image that no download can give, so a load that leaves the image alone is visible.
const Image earlier = Image::systemSymbol("earlier");

// A view model on the world's cache and a main queue of the test, with a recording of what avatarImage was given.
class AvatarViewModelTest : public ::testing::Test {
protected:
    // Both steps run on the main queue: setting `earlier` before subscribing makes it the first
    // recorded value.
    AvatarViewModelTest() {
        main_.run([&] {
            viewModel_.setAvatarImage(earlier);
            images_.start(viewModel_.avatarImagePublisher());
        });
    }
    // Recording is cancelled on the main queue before the queue stops, while the view model still
    // exists.
    ~AvatarViewModelTest() override {
        main_.run([&] { images_.stop(); });
        main_.stop();
    }

    AvatarWorld world_;
    MainQueueThread main_;
    AvatarViewModel viewModel_{world_.cache, main_.executor()};
    ValueRecorder<OptionalImage> images_;
};

TEST_F(AvatarViewModelTest, WithoutAUserNameTheImageIsClearedAtOnceAndNothingIsDownloaded) {
    world_.serveAvatar("/a.png", Response{.body = platform::testimages::png()});
    // No name and an empty name are both treated as no user.
    for (const std::optional<std::string>& user : {std::optional<std::string>(), std::optional<std::string>("")}) {
        main_.run([&] {
            viewModel_.setAvatarImage(earlier);
            viewModel_.loadAvatar(user);
            // The image is cleared within the same main queue task, before any download could
            // finish.
            EXPECT_EQ(viewModel_.avatarImage(), std::nullopt);
            viewModel_.setAvatarImage(earlier);
            viewModel_.loadAvatarWithCache(user);
            EXPECT_EQ(viewModel_.avatarImage(), std::nullopt);
        });
    }
    main_.run([] {}); // anything the loads had started would have been queued before this
    EXPECT_TRUE(world_.server.requests().empty());
    EXPECT_TRUE(world_.output.lines().empty());
}

TEST_F(AvatarViewModelTest, LoadAvatarShowsTheDownloadedPictureAndKeepsTheOldImageUntilThen) {
    world_.serveAvatar("/a.png", Response{.body = platform::testimages::png()});
    main_.run([&] {
        viewModel_.loadAvatar("ada");
        // The old image stays until the download's result arrives.
        EXPECT_EQ(viewModel_.avatarImage(), earlier);
    });
    ASSERT_TRUE(images_.waitForValues(2));
    EXPECT_EQ(images_.values(), (std::vector<OptionalImage>{earlier, Image::fromData(platform::testimages::png())}));
    // `loadAvatar` does not write the cache.
    EXPECT_EQ(bytesOf(world_.cache.get("ada")), std::nullopt);
}

TEST_F(AvatarViewModelTest, LoadAvatarWithoutAnAddressShowsThePlaceholder) {
    main_.run([&] { viewModel_.loadAvatar("ada"); });
    ASSERT_TRUE(images_.waitForValues(2));
    EXPECT_EQ(images_.values().back(), placeholder);
    EXPECT_EQ(world_.output.lines(), std::vector<std::string>{"AvatarCache: Invalid avatar URL for user ada"});
}

TEST_F(AvatarViewModelTest, LoadAvatarWithCacheFallsBackToTheEarlierPictureThenThePlaceholder) {
    world_.serveAvatar("/a.png", Response{.body = platform::testimages::png()});
    main_.run([&] { viewModel_.loadAvatarWithCache("ada"); });
    ASSERT_TRUE(images_.waitForValues(2));
    const OptionalImage picture = Image::fromData(platform::testimages::png());
    EXPECT_EQ(images_.values().back(), picture);
    EXPECT_EQ(bytesOf(world_.cache.get("ada")), platform::testimages::png());

    // This failing download must leave the cached PNG in use, and a third value is still
    // published.
    world_.serveAvatar("/a.png", Response{.status = 503, .reason = "Service Unavailable"});
    main_.run([&] { viewModel_.loadAvatarWithCache("ada"); });
    ASSERT_TRUE(images_.waitForValues(3));
    EXPECT_EQ(images_.values().back(), picture);

    main_.run([&] { viewModel_.loadAvatarWithCache("bob"); });
    ASSERT_TRUE(images_.waitForValues(4));
    EXPECT_EQ(images_.values().back(), placeholder);
    // Exactly four values: each load published once and no more.
    EXPECT_EQ(images_.values().size(), 4u);
}

} // namespace
} // namespace cache
