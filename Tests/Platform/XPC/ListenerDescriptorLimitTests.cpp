// A listener whose process runs out of descriptors: it stops accepting before the connections it takes use up what
// the process needs to serve them, rests instead of spinning, and takes the clients that waited once connections
// close, without any new client having to arrive.
#include "Platform/XPC/FlowLimits.hpp"
#include "Platform/XPC/UnfinishedFrames.hpp"
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform::xpc;
using namespace xpctest;

// Lowers this process's soft limit of open descriptors so that about `free` slots stay free, and restores it.
class LoweredDescriptorLimit {
public:
    explicit LoweredDescriptorLimit(int free) {
        ::getrlimit(RLIMIT_NOFILE, &previous_);
        std::set<int> open;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            open.insert(std::stoi(entry.path().filename().string()));
        }
        rlim_t limit = 0;
        for (int seen = 0; seen < free; ++limit) {
            seen += open.contains(static_cast<int>(limit)) ? 0 : 1;
        }
        rlimit lowered = previous_;
        lowered.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
    LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;
    ~LoweredDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &previous_); }

private:
    rlimit previous_{};
};

// Another thread of the process, as those serving the connections are, opening and closing one descriptor again and
// again while the listener works near the limit; counts how often none was left to it.
class Neighbour {
public:
    Neighbour()
        : thread_([this] {
              while (!stopped_) {
                  const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                  if (descriptor < 0) {
                      ++refused_;
                  } else {
                      ::close(descriptor);
                  }
              }
          }) {}
    Neighbour(const Neighbour&) = delete;
    Neighbour& operator=(const Neighbour&) = delete;
    ~Neighbour() { stop(); }

    // Ends the thread; how often it found no descriptor.
    int stop() {
        stopped_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return refused_;
    }

private:
    std::atomic<bool> stopped_{false};
    std::atomic<int> refused_{0};
    std::thread thread_;
};

// How many descriptors the process could open now, up to `most` (opened and closed again).
int spareDescriptors(int most) {
    std::vector<int> opened;
    for (int index = 0; index < most; ++index) {
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            break;
        }
        opened.push_back(descriptor);
    }
    for (const int descriptor : opened) {
        ::close(descriptor);
    }
    return static_cast<int>(opened.size());
}

TEST(ListenerDescriptorLimitTest, OutOfDescriptorsItLeavesTheProcessSomeAndTakesTheWaitingClientsOnceConnectionsClose) {
    constexpr int clients = 40;
    constexpr int free = 24;
    // Declared first, so that it goes last: the connections below run on it.
    boost::asio::io_context context;
    TemporaryRuntimeDirectory runtime;
    const auto delegate = std::make_shared<RecordingDelegate>();
    const Listener listener = Listener::machService("svc", context.get_executor());
    listener.setDelegate(delegate);
    listener.resume();
    std::vector<RawPeer> peers;
    for (int index = 0; index < clients; ++index) {
        peers.push_back(RawPeer::connectTo(runtime.serviceDirectory() + "/svc"));
    }
    {
        const LoweredDescriptorLimit limit(free);
        Neighbour neighbour;
        // The listener runs on this thread only when polled: its first turn finds every client waiting.
        ASSERT_TRUE(eventually([&] {
            context.poll();
            return delegate->offered() > 0;
        }));
        EXPECT_LT(delegate->offered(), clients);
        EXPECT_EQ(spareDescriptors(8), 8) << "the connections taken left the process nothing to serve them with";

        // Each connection that closes lets one waiting client in.
        EXPECT_TRUE(eventually([&] {
            for (const Connection& connection : delegate->connections()) {
                connection.invalidate();
            }
            context.poll();
            return delegate->offered() == clients;
        })) << delegate->offered()
            << " of " << clients << " taken";
        EXPECT_EQ(spareDescriptors(8), 8);
        EXPECT_EQ(neighbour.stop(), 0) << "looking for spare descriptors took the last ones from another thread";
        for (const Connection& connection : delegate->connections()) {
            connection.invalidate();
        }
        context.poll();
    }
    listener.invalidate();
    context.poll();
}

// Opens descriptors on /dev/null until none is free below the highest one open; returns them for the caller to close.
std::vector<int> fillDescriptorHoles() {
    int highest = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    std::vector<int> fillers;
    for (;;) {
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (descriptor < 0 || descriptor > highest) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            return fillers;
        }
        fillers.push_back(descriptor);
    }
}

// Descriptors a peer parks in a frame it never finishes are the listener's reserve too: short of descriptors, the
// listener has the peer that parks the most closed and goes on taking new clients, of a named service as of an
// endpoint.
void parkedDescriptorsAreShed(bool throughEndpoint) {
    {
        TemporaryRuntimeDirectory runtime;
        const StartedListener started(throughEndpoint);
        const auto& [delegate, listener, endpoint] = started;
        auto connectPeer = [&] {
            return throughEndpoint ? RawPeer::through(endpoint)
                                   : RawPeer::connectTo(runtime.serviceDirectory() + "/svc");
        };
        const int baseline = countOpenDescriptors();
        RawPeer parker = connectPeer();
        std::vector<std::uint8_t> announced = {0x00, 0x00, 0x10, 0x00}; // 1 MiB to come, never sent
        announced.resize(64, 0x40);
        std::vector<int> pipes;
        for (std::size_t index = 0; index < FlowLimits::maximumDescriptorsPerFrame; ++index) {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            ::close(ends[1]);
            pipes.push_back(ends[0]);
        }
        parker.send(announced, pipes);
        for (const int descriptor : pipes) {
            ::close(descriptor);
        }
        ASSERT_TRUE(eventually([&] { return UnfinishedFrames::process().descriptors() == pipes.size(); }));
        // Our own ends, closed again, leave holes below the listener's copies; filled, the lowered limit lies above
        // every descriptor the listener holds, so shedding them makes room below it, as it would in a full process.
        const std::vector<int> fillers = fillDescriptorHoles();
        {
            const LoweredDescriptorLimit limit(8);
            const Connection client = throughEndpoint ? Connection::endpoint(endpoint) : Connection::machService("svc");
            client.setRemoteObjectInterface(testInterface());
            client.resume();
            EXPECT_EQ(errorCode(callAndWait(client, "echo:withReply:", {"taken"})), 0);
            EXPECT_TRUE(parker.closedByPeer());
            client.invalidate();
        }
        for (const int descriptor : fillers) {
            ::close(descriptor);
        }
        parker.close();
        EXPECT_TRUE(eventually([&] { return delegate->invalidated() == 2; }));
        EXPECT_TRUE(eventually([&] { return countOpenDescriptors() == baseline; }))
            << countOpenDescriptors() << " open, " << baseline << " before";
        EXPECT_EQ(UnfinishedFrames::process().descriptors(), 0u);
        listener.invalidate();
    }
}

TEST(ListenerDescriptorLimitTest, APeerParkingDescriptorsInAnUnfinishedFrameIsClosedAndNewClientsAreTaken) {
    parkedDescriptorsAreShed(false);
}

TEST(ListenerDescriptorLimitTest, APeerParkingDescriptorsBehindAnEndpointIsClosedAndNewClientsAreTaken) {
    parkedDescriptorsAreShed(true);
}

} // namespace
