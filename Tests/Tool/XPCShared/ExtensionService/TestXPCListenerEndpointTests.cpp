/*
 * Checks that testXPCListenerEndpoint reports true while a listener lives and false once it is
 * invalidated or its service is destroyed, and that probing never offers a connection to the
 * listener's delegate.
 */
#include "XPCShared/TestXPCListenerEndpoint.hpp"

#include "Platform/XPC/Listener.hpp"
#include "Tests/Tool/XPCShared/ExtensionService/ExtensionServiceTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using extensionservicetest::run;

// Counts the connections offered to its listener, and refuses them.
class CountingDelegate final : public platform::xpc::ListenerDelegate {
public:
    // Refuses every connection, so any connection the probe opened would be counted here.
    bool shouldAcceptNewConnection(const platform::xpc::Listener&, const platform::xpc::Connection&) override {
        ++offered;
        return false;
    }
    std::atomic<int> offered{0};
};

bool test(const platform::xpc::Endpoint& endpoint) {
    // run blocks until the probe's coroutine has finished.
    return run<bool>([endpoint] { return xpcshared::testXPCListenerEndpoint(endpoint); });
}

TEST(TestXPCListenerEndpointTest, TrueWhileTheListenerLivesFalseOnceItIsGoneAndNothingReachesIt) {
    auto delegate = std::make_shared<CountingDelegate>();
    const auto listener = platform::xpc::Listener::anonymous();
    listener.setDelegate(delegate);
    listener.resume();
    const auto endpoint = listener.endpoint();
    // Probing twice gives the same answer, so a probe leaves the listener as it found it.
    EXPECT_TRUE(test(endpoint));
    EXPECT_TRUE(test(endpoint));
    listener.invalidate();
    EXPECT_FALSE(test(endpoint));
    EXPECT_EQ(delegate->offered.load(), 0);
}

TEST(TestXPCListenerEndpointTest, AnEndpointHandedOnKeepsTellingTheTruth) {
    // The copy a client keeps after the service's own handles are gone.
    std::optional<platform::xpc::Endpoint> kept;
    {
        auto service = extensionservicetest::FakeExtensionService::start();
        kept = service->endpoint();
        EXPECT_TRUE(test(*kept));
    }
    // The service's destructor invalidated its listener, so the copy kept outside it now tests
    // false.
    EXPECT_FALSE(test(*kept));
}

} // namespace
