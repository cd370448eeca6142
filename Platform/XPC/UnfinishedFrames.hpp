#pragma once
#include "Platform/Runtime/ThreadSafety.hpp"
#include "Platform/XPC/FlowLimits.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <vector>

namespace platform::xpc {

// The process-wide account of what unfinished frames hold: the storage they grew into and the descriptors that came
// with them. Storage is granted up to a limit; a reader refused more waits until some is given back. Descriptors are
// only counted, so that a listener short of descriptors can have the connection that parks the most closed. Every
// FrameReader reports to the one instance; every member is thread-safe (the mutex guards the account).
class UnfinishedFrames {
public:
    using Waiter = std::function<void()>;

    explicit UnfinishedFrames(std::size_t byteLimit = FlowLimits::maximumUnfinishedFrameBytes) noexcept
        : byteLimit_(byteLimit) {}
    UnfinishedFrames(const UnfinishedFrames&) = delete;
    UnfinishedFrames& operator=(const UnfinishedFrames&) = delete;

    static UnfinishedFrames& process();

    // Grants `bytes` more to `holder`, or, past the limit, grants nothing and keeps `waiter` to be called (once, on the
    // thread that gives storage back, with no lock held) when some storage is given back.
    bool grow(const void* holder, std::size_t bytes, Waiter waiter) QUILLON_EXCLUDES(mutex_);
    void shrink(const void* holder, std::size_t bytes) QUILLON_EXCLUDES(mutex_);
    // Descriptors `holder` keeps for a frame not yet complete; `shed` closes the holder's connection.
    void holdDescriptors(const void* holder, std::size_t count, std::function<void()> shed) QUILLON_EXCLUDES(mutex_);
    void releaseDescriptors(const void* holder, std::size_t count) QUILLON_EXCLUDES(mutex_);
    // Forgets a holder that goes: what it held, and its waiter.
    void forget(const void* holder) QUILLON_EXCLUDES(mutex_);

    // Closes the connection that parks the most descriptors; false when none parks any.
    bool shedDescriptors() QUILLON_EXCLUDES(mutex_);

    std::size_t bytes() const QUILLON_EXCLUDES(mutex_);
    std::size_t descriptors() const QUILLON_EXCLUDES(mutex_);

private:
    struct Holder {
        std::size_t bytes = 0;
        std::size_t descriptors = 0;
        std::function<void()> shed;
        Waiter waiter;
    };
    void dropIfEmptyLocked(std::map<const void*, Holder>::iterator holder) QUILLON_REQUIRES(mutex_);
    std::vector<Waiter> takeWaitersLocked() QUILLON_REQUIRES(mutex_);

    const std::size_t byteLimit_;
    mutable platform::Mutex mutex_;
    std::size_t bytes_ QUILLON_GUARDED_BY(mutex_) = 0;
    std::size_t descriptors_ QUILLON_GUARDED_BY(mutex_) = 0;
    std::map<const void*, Holder> holders_ QUILLON_GUARDED_BY(mutex_);
};

} // namespace platform::xpc
