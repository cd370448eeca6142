/*
 * Measures a plain socket exchange between this process and a forked child, and counts voluntary
 * context switches around a benchmark loop. RawServer::fork creates a UNIX socketpair and forks;
 * the child keeps one end and loops in serve, reading a 4-byte little-endian length and that many
 * bytes, then writing whatever replyFor returns for that length. The parent keeps the other end,
 * and roundTrips writes a call and reads a fixed-size answer once per iteration. A WakeupCounter
 * takes switch totals for both processes before the loop, and report turns the differences into
 * per-iteration counters.
 */
#include "RawRoundTrip.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchsupport {

namespace {

// Loops because write may take fewer bytes than asked; returns false on an error or a zero-byte
// write, and the stream may then hold part of the data.
bool writeAll(int descriptor, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Returns false on end of stream (read gives 0) or on an error, which is how serve sees the peer
// close its end.
bool readAll(int descriptor, std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t received = ::read(descriptor, bytes, size);
        if (received <= 0) {
            return false;
        }
        bytes += received;
        size -= static_cast<std::size_t>(received);
    }
    return true;
}

// Returns the number after the first line starting "voluntary_ctxt_switches:", or 0 if the file
// cannot be opened or has no such line.
long switchesIn(const std::filesystem::path& status) {
    std::ifstream file(status);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return 0;
}

[[noreturn]] void serve(int socket, const RawServer::ReplyFor& replyFor, std::size_t largestMessage) {
    std::vector<std::uint8_t> buffer(largestMessage);
    for (;;) {
        std::uint8_t header[4];
        if (!readAll(socket, header, 4)) {
            // _Exit ends the forked copy without running destructors or atexit handlers inherited
            // from the parent.
            std::_Exit(0);
        }
        // The top byte is widened before the shift so it cannot overflow int; bytes 10 00 01 00
        // give 16 + 65536 = 65552.
        const std::size_t length =
            header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::size_t>(header[3]) << 24;
        // A frame longer than largestMessage cannot fit the fixed buffer, so the child exits with
        // status 1.
        if (length > buffer.size() || !readAll(socket, buffer.data(), length)) {
            std::_Exit(1);
        }
        // The reply is chosen by length alone; the payload's contents are never looked at.
        const auto& reply = replyFor(length);
        if (!writeAll(socket, reply.data(), reply.size())) {
            std::_Exit(0);
        }
    }
}

} // namespace

std::vector<std::uint8_t> flatten(const platform::xpc::OutgoingFrame& frame) {
    platform::xpc::OutgoingFrame::Segment segments[16];
    const std::size_t count = frame.segments(0, segments, 16);
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index < count; ++index) {
        const auto* base = static_cast<const std::uint8_t*>(segments[index].base);
        bytes.insert(bytes.end(), base, base + segments[index].length);
    }
    return bytes;
}

long voluntarySwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

long voluntarySwitchesOf(int processIdentifier) {
    long total = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(processIdentifier) + "/task";
    // The error_code overloads mean a process or thread that has gone away ends the walk instead
    // of throwing; switches are summed over every thread directory.
    for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
        total += switchesIn(it->path() / "status");
    }
    return total;
}

WakeupCounter::WakeupCounter(int server)
    : server_(server), own_(voluntarySwitches()), servers_(voluntarySwitchesOf(server)) {}

void WakeupCounter::report(benchmark::State& state) const {
    const double calls = static_cast<double>(state.iterations());
    state.counters["wakeups"] = static_cast<double>(voluntarySwitches() - own_) / calls;
    state.counters["server_wakeups"] = static_cast<double>(voluntarySwitchesOf(server_) - servers_) / calls;
}

RawServer RawServer::fork(ReplyFor replyFor, std::size_t largestMessage) {
    int pair[2];
    // SOCK_CLOEXEC keeps both ends from being inherited by anything exec'd later.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::abort();
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pair[0]);
        // serve never returns, so the child does not reach the parent's code below.
        serve(pair[1], replyFor, largestMessage);
    }
    ::close(pair[1]);
    return RawServer(pair[0], pid);
}

// Closing the socket makes the child's next readAll fail, so it exits with status 0 and waitpid
// can reap it.
void RawServer::stop() {
    ::close(socket_);
    ::waitpid(pid_, nullptr, 0);
}

void RawServer::roundTrips(benchmark::State& state, const std::vector<std::uint8_t>& call,
                           std::size_t replyLength) const {
    std::vector<std::uint8_t> answer(replyLength);
    // Created just before the loop, so the counts cover only the timed round trips.
    WakeupCounter wakeups(pid_);
    for (auto _ : state) {
        if (!writeAll(socket_, call.data(), call.size()) || !readAll(socket_, answer.data(), answer.size())) {
            state.SkipWithError("the raw server went away");
            break;
        }
    }
    wakeups.report(state);
}

} // namespace benchsupport
