#include "Platform/Foundation/URLError.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/TestHTTPServer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

namespace platform {
namespace {

using namespace std::chrono_literals;

URLRequest requestFor(const std::string& text, URLRequest::Duration timeout = 5s) {
    return URLRequest(*URL::withString(text), timeout);
}

// Awaits the request on the global pool; the safety net fails the test rather than hanging it.
URLSession::Result load(URLSession& session, URLRequest request) {
    auto future = test::spawn(globalExecutor(), [&session, request]() { return session.data(request); });
    if (!test::isReady(future)) {
        throw std::runtime_error("the request did not end");
    }
    return future.get();
}

// The error a request ends with, or nothing when it got a response.
std::optional<std::pair<std::int64_t, std::string>> failureOf(URLSession& session, URLRequest request) {
    try {
        load(session, std::move(request));
        return std::nullopt;
    } catch (const URLError& error) {
        EXPECT_EQ(error.domain(), "NSURLErrorDomain");
        return std::pair{error.code(), error.localizedDescription()};
    }
}

TEST(URLSessionTest, GivesTheBodyAndStatusWhateverTheStatusAndSendsTheRequestsHeaders) {
    TestHTTPServer server;
    server.serve("/avatar.png", {.body = {1, 2, 3}});
    server.serve("/teapot", {.status = 418, .reason = "I'm a teapot", .body = {'t', 'e', 'a'}});
    URLSession session;

    URLRequest request = requestFor(server.url("/avatar.png"));
    request.setValueForHTTPHeaderField("no-cache", "Cache-Control");
    request.setValueForHTTPHeaderField("first", "Pragma");
    request.setValueForHTTPHeaderField("no-cache", "pragma"); // replaces: names ignore case
    const URLSession::Result picture = load(session, request);
    EXPECT_EQ(picture.data, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(picture.response.statusCode, 200);
    EXPECT_EQ(picture.response.url.absoluteString(), server.url("/avatar.png"));

    const URLSession::Result teapot = load(session, requestFor(server.url("/teapot")));
    EXPECT_EQ(teapot.response.statusCode, 418);
    EXPECT_EQ(teapot.data, (std::vector<std::uint8_t>{'t', 'e', 'a'}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/avatar.png");
    EXPECT_EQ(requests[0].headers.at("cache-control"), "no-cache");
    EXPECT_EQ(requests[0].headers.at("pragma"), "no-cache");
    EXPECT_FALSE(requests[1].headers.contains("pragma"));
}

TEST(URLSessionTest, FailuresEndWithTheSystemsErrors) {
    TestHTTPServer server;
    server.serve("/silent", {.silent = true});
    // A port that was just free: nobody listens there.
    std::uint16_t closedPort = 0;
    {
        boost::asio::io_context context;
        boost::asio::ip::tcp::acceptor probe(context, {boost::asio::ip::address_v4::loopback(), 0});
        closedPort = probe.local_endpoint().port();
    }
    URLSession session;
    const struct {
        const char* what;
        URLRequest request;
        URLError::Code code;
        const char* description;
    } cases[] = {
        {"a server that never answers", requestFor(server.url("/silent"), 200ms), URLError::timedOut,
         "The request timed out."},
        {"nobody listening", requestFor("http://127.0.0.1:" + std::to_string(closedPort) + "/"),
         URLError::cannotConnectToHost, "Could not connect to the server."},
        {"a scheme the session does not load", requestFor("ftp://127.0.0.1/avatar.png"), URLError::unsupportedURL,
         "unsupported URL"},
        {"a file", requestFor("file:///etc/hostname"), URLError::unsupportedURL, "unsupported URL"},
        {"a relative reference", requestFor("avatar.png"), URLError::unsupportedURL, "unsupported URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failure = failureOf(session, c.request);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->first, c.code);
        EXPECT_EQ(failure->second, c.description);
    }
}

TEST(URLSessionTest, ASessionDestroyedWhileARequestWaitsEndsItAsCancelled) {
    TestHTTPServer server;
    server.serve("/silent", {.silent = true});
    auto session = std::make_unique<URLSession>();
    auto future = test::spawn(globalExecutor(), [&session, &server]() {
        return session->data(requestFor(server.url("/silent"), 60s));
    });
    ASSERT_TRUE(server.waitForRequests(1));
    session.reset();
    ASSERT_TRUE(test::isReady(future));
    try {
        future.get();
        FAIL() << "the request got a response";
    } catch (const URLError& error) {
        EXPECT_EQ(error.code(), URLError::cancelled);
    }
}

} // namespace
} // namespace platform
