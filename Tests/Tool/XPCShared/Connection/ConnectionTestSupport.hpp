#pragma once
// What the tests of the connection wrapper, the remote calls and the Parlex client share: a private service folder,
// a logger that records, running a coroutine to its end with a safety-net timeout, and an in-process peer.
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Task.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Listener.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/Eventually.hpp"
#include "Tests/Support/RecordingLogSink.hpp"
#include "Tests/Tool/XPCShared/CallRunning.hpp"

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace xpcshared::testing {

// A short folder of the test's own as XDG_RUNTIME_DIR (socket paths are short), removed afterwards, and a logger
// whose entries the test can read.
class ConnectionTest : public ::testing::Test {
protected:
    ConnectionTest();
    ~ConnectionTest() override;

    // The messages logged so far through `logger`.
    std::vector<std::string> loggedMessages() const;

    std::string runtimeDirectory;
    std::shared_ptr<platform::RecordingLogSink> sink = std::make_shared<platform::RecordingLogSink>();
    // Lives as long as the test binary: handlers of connections the test let go of may still log a moment later.
    const logger::Logger& logger;
};

// The exception the future ends with (null when it ends with a value).
template <typename T> std::exception_ptr failureOf(platform::test::TaskOutcome<T>& future) {
    try {
        await(future);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

using platform::eventually;

// Runs `operation` on XPCServiceActor and waits for it.
void onXPCServiceActor(const std::function<void()>& operation);

} // namespace xpcshared::testing
