#pragma once
#include "Platform/Runtime/Executor.hpp"

namespace platform::xpc {

// The executor that connections and listeners run on unless given another: one thread of the XPC layer's own, which
// waits on every socket and runs each connection's strand. Reading a message, decoding it and calling the exported
// object (or the reply handler) thus happen on the thread the kernel woke, without a hop to another thread. Handlers
// must therefore return quickly and never block; long work goes to a task of its own.
// Started on first use; never stopped (like the global pool, so nothing is torn down under a running handler).
platform::Executor defaultExecutor();

} // namespace platform::xpc
