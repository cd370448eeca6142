#pragma once
#include "Platform/Runtime/Actor.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <utility>

namespace xpcshared {

// The process-wide actor of the XPC module: every read and write of a connection wrapper's state, and the start of
// every remote call, runs on its one serial executor, so the module needs no locks of its own. It has no cases and
// no state; `shared()` is made on first use (thread-safe) and lives until the process ends.
struct XPCServiceActor {
    XPCServiceActor() = delete;

    // The actor itself: nothing but its strand over the global pool.
    class TheActor {
    public:
        const platform::Strand& strand() const noexcept { return strand_; }
        // Whether the caller runs on the actor now.
        bool isCurrent() const noexcept { return strand_.running_in_this_thread(); }

    private:
        friend struct XPCServiceActor;
        TheActor() : strand_(platform::makeStrand()) {}
        platform::Strand strand_;
    };

    static TheActor& shared();

    // Runs `operation` on the actor (see platform::onActor): the caller continues on its own executor afterwards.
    template <typename Operation> static auto run(Operation operation) {
        return platform::onActor(shared().strand(), std::move(operation));
    }
};

} // namespace xpcshared
