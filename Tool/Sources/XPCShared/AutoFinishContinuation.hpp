#pragma once
#include "Platform/Runtime/Error.hpp"
#include "Platform/Runtime/FirstEvent.hpp"
#include "XPCShared/LocalizedDescription.hpp"

#include <concepts>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace xpcshared {

// What a remote call of result type T waits for: a value (std::monostate when T is void) or an error.
template <typename T> using RemoteResult = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// The only way a reply ends a remote call (see withRemoteProxy): the first value or error handed to any copy decides
// the call, and everything after it is ignored. Copies share the call; any thread may use them (reply blocks run on
// the connection's strand).
template <typename T> class AutoFinishContinuation {
public:
    using Producer = typename platform::FirstEvent<RemoteResult<T>>::Producer;

    explicit AutoFinishContinuation(Producer continuation) : continuation_(std::move(continuation)) {}

    void finishReturning(RemoteResult<T> value) const requires(!std::is_void_v<T>) {
        continuation_.deliver(std::move(value));
    }
    void finishReturning() const requires std::is_void_v<T> { continuation_.deliver(std::monostate{}); }

    // An error whose code is -100, in whatever domain, ends the call as cancelled (platform::CancellationError);
    // any other is thrown to the caller unchanged.
    void finishThrowing(std::exception_ptr error) const {
        if (errorCode(error) == -100) {
            continuation_.fail(std::make_exception_ptr(platform::CancellationError()));
        } else {
            continuation_.fail(std::move(error));
        }
    }
    template <typename E>
    requires std::derived_from<E, std::exception>
    void finishThrowing(const E& error) const { finishThrowing(std::make_exception_ptr(error)); }

    // The producing end, for the connection's error handler, which bypasses the -100 rule.
    const Producer& continuation() const noexcept { return continuation_; }

private:
    Producer continuation_;
};

} // namespace xpcshared
