#pragma once
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

// A scope opened by a thread that hands an answer to whoever awaits it (the reader of an XPC reply). While one is open
// on a thread, a coroutine resumed there whose executor is the global pool itself, a task not bound to an actor's
// strand nor to the main queue, continues on this thread at once, up to its next suspension, instead of being posted
// to the pool: the thread the kernel woke for the answer does the work, and no pool thread has to be woken for it. A
// coroutine bound to a strand still gets one post to its strand. The coroutine runs with the scope closed, so what it
// resumes in turn is posted as usual, and with this thread standing in for a pool thread (see StandIn). Lives on the
// stack of the thread that opens it; the state is per thread.
class InlineResumption {
public:
    InlineResumption() noexcept;
    ~InlineResumption();
    InlineResumption(const InlineResumption&) = delete;
    InlineResumption& operator=(const InlineResumption&) = delete;

    // True while a scope is open on the calling thread (and not closed again by Closed).
    static bool open() noexcept;

    // Closes the scope on this thread for its lifetime: what runs inline runs as anywhere else.
    class Closed {
    public:
        Closed() noexcept;
        ~Closed();
        Closed(const Closed&) = delete;
        Closed& operator=(const Closed&) = delete;

    private:
        bool previous_;
    };

    // While a pool-bound coroutine runs inline on a thread that is not the pool's, that thread stands in for a pool
    // thread, so that the coroutine's next steps cost no wake-up either: the pool's executor (PoolExecutor) runs
    // there at once what may run at once (an idle actor over the pool that the coroutine enters begins on this
    // thread, as it would on a pool thread), and keeps the continuations handed to the pool (the actor's answer to
    // the coroutine) for runDeferred(), which the owner calls once the coroutine has suspended: a pool thread keeps
    // them in its private queue likewise. At most `budget` of them run here; what is left then, or when the scope
    // ends without runDeferred(), goes to the pool, so a coroutine that never waits on anything outside the pool
    // cannot hold the reader's thread. Closes the inline scope as Closed does. On the stack of the thread that
    // resumes the coroutine; nested scopes each keep their own continuations.
    class StandIn {
    public:
        static constexpr int budget = 16;

        StandIn() noexcept;
        ~StandIn();
        StandIn(const StandIn&) = delete;
        StandIn& operator=(const StandIn&) = delete;

        // Runs the continuations kept so far, and those they hand on in turn, in order, up to the budget.
        void runDeferred();

        // True while a scope is open on the calling thread.
        static bool active() noexcept;
        // Keeps `work` for the innermost scope of this thread; only while active().
        template <typename Work> static void defer(Work&& work) {
            keep(std::make_unique<Kept<std::decay_t<Work>>>(std::forward<Work>(work)));
        }

    private:
        struct Deferred {
            virtual ~Deferred() = default;
            virtual void run() = 0;
        };
        template <typename Work> struct Kept final : Deferred {
            explicit Kept(Work w) : work(std::move(w)) {}
            void run() override { std::move(work)(); }
            Work work;
        };
        static void keep(std::unique_ptr<Deferred> work);

        Closed closed_;
        StandIn* previous_;
        std::deque<std::unique_ptr<Deferred>> kept_;
        int ran_ = 0;
    };

private:
    bool previous_;
};

} // namespace platform
