/*
 * Connects the view model's published avatar image to the avatar cache. Each load that has a name
 * starts a detached task on the stored main-queue executor, awaits the cache, and writes the
 * result through setAvatarImage into the published property tied to objectWillChange_.
 */
#include "Cache/AvatarViewModel.hpp"

#include "Cache/AvatarCache.hpp"
#include "Platform/Runtime/MainQueue.hpp"
#include "Platform/Runtime/Task.hpp"

namespace cache {

AvatarViewModel::AvatarViewModel() : AvatarViewModel(AvatarCache::shared(), platform::MainQueue::shared().executor()) {}

AvatarViewModel::AvatarViewModel(AvatarCache& cache, platform::Executor mainQueue)
    : cache_(cache), mainQueue_(std::move(mainQueue)) {}

AvatarViewModel::~AvatarViewModel() = default;

AvatarViewModel& AvatarViewModel::shared() {
    // Never destroyed: a load task may still be under way while the process ends.
    static auto* viewModel = new AvatarViewModel();
    return *viewModel;
}

const std::optional<platform::Image>& AvatarViewModel::avatarImage() const {
    return avatarImage_.value();
}

void AvatarViewModel::setAvatarImage(std::optional<platform::Image> image) {
    avatarImage_.set(std::move(image));
}

AvatarViewModel::ImagePublisher& AvatarViewModel::avatarImagePublisher() {
    return avatarImage_.publisher();
}

void AvatarViewModel::loadAvatar(std::optional<std::string> user) {
    // An empty name counts as absent: the image is cleared at once and no task starts, so an
    // earlier load still under way can overwrite the cleared image when it ends.
    if (!user || user->empty()) {
        setAvatarImage(std::nullopt);
        return;
    }
    platform::Task::detached(mainQueue_, [this, user = std::move(*user)]() -> boost::asio::awaitable<void> {
        auto image = co_await cache_.getAvatarImageDirectDownload(user);
        setAvatarImage(std::move(image));
    });
}

void AvatarViewModel::loadAvatarWithCache(std::optional<std::string> user) {
    if (!user || user->empty()) {
        setAvatarImage(std::nullopt);
        return;
    }
    platform::Task::detached(mainQueue_, [this, user = std::move(*user)]() -> boost::asio::awaitable<void> {
        // The store step is awaited first, so the read on the next line sees a successful new
        // download; after a failure it returns whatever the cache already held.
        co_await cache_.set(user);
        setAvatarImage(cache_.getAvatarImage(user));
    });
}

} // namespace cache
