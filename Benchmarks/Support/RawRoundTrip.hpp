#pragma once
// The baseline that cross-process calls are measured against: the same bytes moved over a plain socketpair between
// two processes, a frame written and its reply read back, with nothing else on the way. And the wake-ups a round
// trip costs, counted as voluntary context switches (a thread that had to sleep and be woken).
#include "Platform/XPC/OutgoingFrame.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace benchsupport {

// The bytes of an encoded frame, as they go over the wire (its descriptors, if any, aside).
std::vector<std::uint8_t> flatten(const platform::xpc::OutgoingFrame& frame);

// Voluntary context switches of every thread of this process, or of another process.
long voluntarySwitches();
long voluntarySwitchesOf(int processIdentifier);

// Counts the wake-ups of this process and of a server process over a benchmark's timed loop and reports them per
// iteration as the counters `wakeups` and `server_wakeups`. Used by the benchmark thread only.
class WakeupCounter {
public:
    explicit WakeupCounter(int server);
    void report(benchmark::State& state) const;

private:
    int server_;
    long own_;
    long servers_;
};

// A forked process that reads length-prefixed frames from its end of a socketpair and answers each with the bytes
// `replyFor(length)` gives. Fork it first in main, while the process still has a single thread. Owned by main; its
// members are used from the benchmark thread.
class RawServer {
public:
    using ReplyFor = std::function<const std::vector<std::uint8_t>&(std::size_t messageLength)>;

    static RawServer fork(ReplyFor replyFor, std::size_t largestMessage);

    int socket() const { return socket_; }
    int processIdentifier() const { return pid_; }
    // Closes the socket and reaps the server, which ends at the end of its input.
    void stop();

    // One benchmark of round trips: writes `call`, reads `replyLength` bytes back, per iteration.
    void roundTrips(benchmark::State& state, const std::vector<std::uint8_t>& call, std::size_t replyLength) const;

private:
    RawServer(int socket, int pid) : socket_(socket), pid_(pid) {}
    int socket_;
    int pid_;
};

} // namespace benchsupport
