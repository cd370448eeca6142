#pragma once
// Guards the compiler checks. Clang's thread-safety analysis (-Wthread-safety, built by the `thread-safety` preset)
// proves that a field marked QUILLON_GUARDED_BY(m) is touched only while m is held, and that a function marked
// QUILLON_REQUIRES(m) is called only with it held. libstdc++'s std::mutex carries no annotations, so guarded state
// uses platform::Mutex and platform::MutexLock instead. State that belongs to a strand rather than a mutex is guarded
// by a StrandRole: a capability that code running on the strand asserts where it starts (a posted handler, a
// completion), so that everything it calls may require it. Other compilers see no annotations.
#include "Platform/Runtime/Executor.hpp"

#include <cassert>
#include <mutex>

#if defined(__clang__)
#define QUILLON_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUILLON_THREAD_ANNOTATION(x)
#endif

#define QUILLON_CAPABILITY(name) QUILLON_THREAD_ANNOTATION(capability(name))
#define QUILLON_SCOPED_CAPABILITY QUILLON_THREAD_ANNOTATION(scoped_lockable)
#define QUILLON_GUARDED_BY(x) QUILLON_THREAD_ANNOTATION(guarded_by(x))
#define QUILLON_PT_GUARDED_BY(x) QUILLON_THREAD_ANNOTATION(pt_guarded_by(x))
#define QUILLON_REQUIRES(...) QUILLON_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QUILLON_EXCLUDES(...) QUILLON_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QUILLON_ACQUIRE(...) QUILLON_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QUILLON_RELEASE(...) QUILLON_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QUILLON_ASSERT_CAPABILITY(x) QUILLON_THREAD_ANNOTATION(assert_capability(x))
#define QUILLON_RETURN_CAPABILITY(x) QUILLON_THREAD_ANNOTATION(lock_returned(x))
#define QUILLON_NO_THREAD_SAFETY_ANALYSIS QUILLON_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace platform {

// A std::mutex the analysis knows as a capability. Owned by the object whose state it guards; any thread.
class QUILLON_CAPABILITY("mutex") Mutex {
public:
    void lock() QUILLON_ACQUIRE() { mutex_.lock(); }
    void unlock() QUILLON_RELEASE() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope, like std::unique_lock: it may let go early (unlock()) before calling out, for example
// into a handler that may call back. Lives on the stack of the thread that locked.
class QUILLON_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) QUILLON_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() QUILLON_RELEASE() {
        if (locked_) {
            mutex_.unlock();
        }
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() QUILLON_RELEASE() {
        locked_ = false;
        mutex_.unlock();
    }

private:
    Mutex& mutex_;
    bool locked_ = true;
};

// The capability of running on one strand: what only the strand touches is guarded by it. A handler that the strand
// runs (posted to it, or an operation's completion bound to it) asserts it first; debug builds check the claim. Owned
// beside the strand it stands for; any thread may hold a reference, only the strand's own handlers assert it.
class QUILLON_CAPABILITY("strand") StrandRole {
public:
    explicit StrandRole(const Strand& strand) noexcept : strand_(strand) {}

    void assertOnStrand() const QUILLON_ASSERT_CAPABILITY(this) { assert(strand_.running_in_this_thread()); }

private:
    [[maybe_unused]] const Strand& strand_; // read only by the assertion of debug builds
};

} // namespace platform
