#pragma once

namespace platform {

// A scope opened by a thread that hands an answer to whoever awaits it (the reader of an XPC reply). While one is open
// on a thread, a coroutine resumed there whose executor is the global pool itself, a task not bound to an actor's
// strand nor to the main queue, continues on this thread at once, up to its next suspension, instead of being posted
// to the pool: the thread the kernel woke for the answer does the work, and no pool thread has to be woken for it. A
// coroutine bound to a strand still gets one post to its strand. The coroutine runs with the scope closed, so what it
// resumes in turn is posted as usual. Lives on the stack of the thread that opens it; the state is per thread.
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

private:
    bool previous_;
};

} // namespace platform
