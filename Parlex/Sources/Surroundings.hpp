#pragma once
#include "Logger/Logger.hpp"
#include "Platform/AppKit/Environment.hpp"
#include "Platform/Runtime/Clock.hpp"
#include "Platform/Runtime/Executor.hpp"

#include <chrono>

namespace parlex {

// What Parlex's objects reach outside themselves: the platform services, the logger they write to, and the lengths
// of their waits. The program uses standard(); tests hand in fakes, a logger of their own and, where real time
// passes, shorter waits. A bundle of references whose targets outlive every object made with it; copied freely.
struct Surroundings {
    platform::Environment environment;
    const logger::Logger& logger;
    // How long Parlex waits after the last request for the endpoint (or registration of one) before it ends itself.
    platform::Clock::Duration idleExitPeriod = std::chrono::seconds(1800);
    // The launcher's retries wait one unit before the second attempt and two before the third, and say so in units
    // ("1.0 seconds"), whatever the unit's length.
    platform::Clock::Duration retryWaitUnit = std::chrono::seconds(1);
    // Where Parlex's actors and tasks run. The program runs them on the thread that reads its connections: a request
    // then finds its way from the socket to the reply without handing itself to another thread (each hand-over costs
    // a wake-up of tens of microseconds, more than the rest of the request). Nothing on this path blocks for long.
    platform::Executor executor = platform::globalExecutor();

    // The real services, Logger::parlex(), the program's waits and the XPC layer's thread, on which the process's
    // log writer writes as well.
    static Surroundings standard();
};

} // namespace parlex
