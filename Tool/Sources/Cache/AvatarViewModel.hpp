#pragma once
#include "Platform/AppKit/Image.hpp"
#include "Platform/Foundation/ObservableObjectPublisher.hpp"
#include "Platform/Foundation/Published.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <optional>
#include <string>

namespace cache {

class AvatarCache;

// Publishes the signed-in user's avatar to the product's user interface: an observable object whose one published
// property, avatarImage, views bind to, filled by the two loads through the avatar cache. The status observer asks
// it to load after every sign-in refresh.
//
// Lives on the main queue: callers invoke it there, its load tasks run there, and avatarImage is written only there.
// A load returns at once; its download runs off the main queue and the image is set when it ends, so with
// overlapping loads the last to end decides. No load cancels another. The view model must outlive the loads it
// started (shared() is never destroyed). Subclasses may override the members marked virtual.
class AvatarViewModel {
public:
    using ImagePublisher = platform::Published<std::optional<platform::Image>>::Publisher;

    // On the shared avatar cache and the process's main queue.
    AvatarViewModel();
    AvatarViewModel(AvatarCache& cache, platform::Executor mainQueue);
    virtual ~AvatarViewModel();
    AvatarViewModel(const AvatarViewModel&) = delete;
    AvatarViewModel& operator=(const AvatarViewModel&) = delete;

    // Made by the default constructor on first use.
    static AvatarViewModel& shared();

    platform::ObservableObjectPublisher& objectWillChange() noexcept { return objectWillChange_; }

    // Absent until a load sets it.
    virtual const std::optional<platform::Image>& avatarImage() const;
    virtual void setAvatarImage(std::optional<platform::Image> image);
    // `$avatarImage`.
    virtual ImagePublisher& avatarImagePublisher();

    // Without a user name (absent or empty), clears the image at once and starts nothing. Otherwise starts a task
    // that downloads the avatar without the cache and then sets the picture or the placeholder.
    virtual void loadAvatar(std::optional<std::string> user);
    // The same through the cache: the download is stored when it succeeds, and the image is then the cached picture
    // (possibly one stored earlier) or the placeholder.
    virtual void loadAvatarWithCache(std::optional<std::string> user);

private:
    AvatarCache& cache_;
    const platform::Executor mainQueue_;
    platform::ObservableObjectPublisher objectWillChange_;
    platform::Published<std::optional<platform::Image>> avatarImage_{std::nullopt, objectWillChange_};
};

} // namespace cache
