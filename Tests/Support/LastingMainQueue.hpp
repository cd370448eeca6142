#pragma once
#include "Platform/Runtime/MainQueue.hpp"

namespace platform::test {

// A new main queue for a test whose queue other threads post to, never destroyed. The pool thread that posted the
// completion a test waited for may still be inside that post, waking the queue's thread, when the test ends; an event
// loop must not be destroyed while another thread is still posting to it. The queues stay reachable, so the leak
// checker does not count them. Callable from any thread.
MainQueue& lastingMainQueue();

} // namespace platform::test
