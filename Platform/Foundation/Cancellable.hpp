#pragma once
#include <functional>

namespace platform {

// The token of one subscription to a publisher (AnyCancellable): the subscription lasts until cancel() or until the
// token is destroyed. Owned by the subscriber and used on the thread its publisher is used on. Moving the token
// moves the subscription; assigning over a token ends the subscription it held.
class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Cancellable(Cancellable&& other) noexcept;
    Cancellable& operator=(Cancellable&& other) noexcept;
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable();

    // Ends the subscription; later calls do nothing.
    void cancel() noexcept;

private:
    std::function<void()> cancel_;
};

} // namespace platform
