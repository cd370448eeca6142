/*
 * Drives the session's data call against a local TestHTTPServer and checks what each request ends
 * with: the body and status for any status code, the headers it sent, the URLError code and text
 * for each failure, the idle time-out, the caller's body-size limit, data addresses decoded
 * without a server, and cancellation when the session goes away. Tests build requests with
 * requestFor and await them through load, which runs the call on the global executor and throws if
 * it never finishes. failureOf wraps load and hands back the error's code and description instead
 * of the result. One URLSession serves every request within a test.
 */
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

// Dereferences the parsed URL without checking, so every text passed here must be one
// URL::withString accepts, including the relative "avatar.png" used below.
URLRequest requestFor(const std::string& text, URLRequest::Duration timeout = 5s) {
    return URLRequest(*URL::withString(text), timeout);
}

// Awaits the request on the global pool; the safety net fails the test rather than hanging it.
URLSession::Result load(URLSession& session, URLRequest request, std::size_t maximumBodySize = URLSession::unlimited) {
    // The request and limit are copied into the task, but the session is captured by reference, so
    // it must outlive the returned future. isReady bounds the wait, and a request that has not
    // ended by then becomes a runtime_error rather than a hang.
    auto future = test::spawn(
        globalExecutor(), [&session, request, maximumBodySize]() { return session.data(request, maximumBodySize); });
    if (!test::isReady(future)) {
        throw std::runtime_error("the request did not end");
    }
    // get passes on whatever the session call threw, which is how failureOf receives the URLError.
    return future.get();
}

// The error a request ends with, or nothing when it got a response.
std::optional<std::pair<std::int64_t, std::string>> failureOf(URLSession& session, URLRequest request,
                                                              std::size_t maximumBodySize = URLSession::unlimited) {
    // Only URLError is caught, so the runtime_error that load throws for a hung request, or any
    // other exception, still escapes and fails the test. Every URLError caught is also checked to
    // carry the NSURLErrorDomain domain.
    try {
        load(session, std::move(request), maximumBodySize);
        return std::nullopt;
    } catch (const URLError& error) {
        EXPECT_EQ(error.domain(), "NSURLErrorDomain");
        return std::pair{error.code(), error.localizedDescription()};
    }
}

// The 418 reply comes back as an ordinary Result with its status and body, not as a URLError.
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
    ASSERT_TRUE(picture.response.has_value());
    EXPECT_EQ(picture.response->statusCode, 200);
    // The response records the address that was requested.
    EXPECT_EQ(picture.response->url.absoluteString(), server.url("/avatar.png"));

    const URLSession::Result teapot = load(session, requestFor(server.url("/teapot")));
    ASSERT_TRUE(teapot.response.has_value());
    EXPECT_EQ(teapot.response->statusCode, 418);
    EXPECT_EQ(teapot.data, (std::vector<std::uint8_t>{'t', 'e', 'a'}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/avatar.png");
    // The header is looked up in lower case here, although Cache-Control was set with capitals.
    EXPECT_EQ(requests[0].headers.at("cache-control"), "no-cache");
    EXPECT_EQ(requests[0].headers.at("pragma"), "no-cache");
    // Headers set on one URLRequest do not carry over to a later request through the shared
    // session.
    EXPECT_FALSE(requests[1].headers.contains("pragma"));
}

TEST(URLSessionTest, FailuresEndWithTheSystemsErrors) {
    TestHTTPServer server;
    // The silent route records the request and never replies, so only the request's own time-out
    // can end it.
    server.serve("/silent", {.silent = true});
    // A port that was just free: nobody listens there.
    std::uint16_t closedPort = 0;
    {
        // Binding to port 0 lets the system pick a free loopback port. The acceptor closes when
        // this block ends, which leaves a port number with nothing listening on it.
        boost::asio::io_context context;
        boost::asio::ip::tcp::acceptor probe(context, {boost::asio::ip::address_v4::loopback(), 0});
        closedPort = probe.local_endpoint().port();
    }
    URLSession session;
    // Each row names the case for SCOPED_TRACE and gives the request, plus the code and localized
    // description it must fail with. The silent server gets a 200 ms time-out so that case ends
    // quickly.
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
    // One session runs every case in turn, each after the earlier ones have failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto failure = failureOf(session, c.request);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->first, c.code);
        EXPECT_EQ(failure->second, c.description);
    }
}

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The time-out is the time allowed without data: pieces that keep arriving well within it may take several times
// as long in all, while a server that stops sending in the middle is given up on.
TEST(URLSessionTest, TheTimeOutIsTheTimeAllowedWithoutData) {
    TestHTTPServer server;
    const std::vector<Bytes> pieces(8, bytes("ab"));
    // Eight two-byte pieces with 75 ms pauses need at least seven gaps, 525 ms in all, well past
    // the 300 ms time-out used below. Yet no single gap comes near 300 ms, so the load must still
    // deliver all sixteen bytes.
    server.serve("/steady", {.chunks = pieces, .pause = 75ms});
    // Two pieces arrive and then the response stops without ending, so the time-out strikes in the
    // middle of the body.
    server.serve("/stalls", {.chunks = {bytes("ab"), bytes("cd")}, .pause = 10ms, .stalls = true});
    // With no pieces to send, this route stalls before any body byte arrives.
    server.serve("/no-body", {.stalls = true});
    URLSession session;

    const URLSession::Result steady = load(session, requestFor(server.url("/steady"), 300ms));
    EXPECT_EQ(steady.data, bytes("abababababababab"));
    ASSERT_TRUE(steady.response.has_value());
    EXPECT_EQ(steady.response->statusCode, 200);

    for (const char* path : {"/stalls", "/no-body"}) {
        SCOPED_TRACE(path);
        const auto failure = failureOf(session, requestFor(server.url(path), 300ms));
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->first, URLError::timedOut);
    }
}

TEST(URLSessionTest, ABodyLongerThanTheCallersLimitFails) {
    TestHTTPServer server;
    // Each length is served once whole and once in pieces with no announced length, so the limit
    // is tested both ways.
    server.serve("/eight", {.body = bytes("12345678")});
    server.serve("/nine", {.body = bytes("123456789")});
    server.serve("/eight-unannounced", {.chunks = {bytes("1234"), bytes("5678")}});
    server.serve("/nine-unannounced", {.chunks = {bytes("1234"), bytes("5678"), bytes("9")}});
    URLSession session;
    const struct {
        const char* path;
        bool fits;
    } cases[] = {
        {"/eight", true},
        {"/nine", false},
        {"/eight-unannounced", true},
        {"/nine-unannounced", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.fits) {
            // A body of exactly eight bytes passes a limit of 8. Only the ninth byte fails, as
            // /nine and /nine-unannounced show.
            EXPECT_EQ(load(session, requestFor(server.url(c.path)), 8).data, bytes("12345678"));
            continue;
        }
        const auto failure = failureOf(session, requestFor(server.url(c.path)), 8);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->first, URLError::dataLengthExceedsMaximum);
        EXPECT_EQ(failure->second, "resource exceeds maximum size");
    }
    // Without a limit the same bodies load whole.
    EXPECT_EQ(load(session, requestFor(server.url("/nine-unannounced"))).data, bytes("123456789"));
}

// No server exists here: each data address either decodes to its bytes or, when malformed, fails
// with badURL.
TEST(URLSessionTest, DataAddressesLoadTheirOwnBytesWithoutAServer) {
    URLSession session;
    const struct {
        const char* address;
        std::optional<Bytes> data;
    } cases[] = {
        {"data:,Hello%2C%20World!", bytes("Hello, World!")},
        {"data:text/plain;charset=utf-8,caf%C3%A9", bytes("caf\xC3\xA9")},
        {"data:,", Bytes{}},
        {"data:text/plain;base64,SGVsbG8=", bytes("Hello")},
        {"data:image/png;BASE64,SGVsbG8", bytes("Hello")}, // padding left out, the marker in capitals
        {"data:;base64,SGVs%0AbG8%3D", bytes("Hello")},    // percent-encoded, with a line break inside
        {"data:;base64,AAEC/w==", Bytes{0, 1, 2, 255}},
        {"data:;base64,", Bytes{}},
        {"data:,a#fragment", bytes("a")},
        // Malformed.
        {"data:text/plain", std::nullopt},
        {"data:;base64,SGVsbG8!", std::nullopt},
        {"data:;base64,S", std::nullopt},
        {"data:;base64,SG=sbG8=", std::nullopt},
        {"data:,%4", std::nullopt},
        {"data:,%zz", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto url = URL::withString(c.address);
        // Some malformed addresses are refused by URL::withString already. That is accepted only
        // for rows that expect failure.
        if (!url) {
            // Not even an address: nothing to load.
            EXPECT_FALSE(c.data.has_value());
            continue;
        }
        const URLRequest request(*url, 5s);
        if (c.data) {
            const URLSession::Result result = load(session, request);
            EXPECT_EQ(result.data, *c.data);
            // A decoded data address yields bytes but no HTTP response.
            EXPECT_FALSE(result.response.has_value());
            continue;
        }
        const auto failure = failureOf(session, request);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->first, URLError::badURL);
    }
    // The caller's limit covers decoded data addresses too: nine bytes exceed 8, while eight still
    // load.
    const auto tooLong = failureOf(session, requestFor("data:,123456789"), 8);
    ASSERT_TRUE(tooLong.has_value());
    EXPECT_EQ(tooLong->first, URLError::dataLengthExceedsMaximum);
    EXPECT_EQ(load(session, requestFor("data:,12345678"), 8).data, bytes("12345678"));
}

TEST(URLSessionTest, ASessionDestroyedWhileARequestWaitsEndsItAsCancelled) {
    TestHTTPServer server;
    server.serve("/silent", {.silent = true});
    // Held in a unique_ptr so the test can destroy the session while the spawned call still waits
    // on it.
    auto session = std::make_unique<URLSession>();
    // The 60 s time-out keeps the request waiting far longer than the test, so only the session's
    // destruction can end it.
    auto future = test::spawn(globalExecutor(),
                              [&session, &server]() { return session->data(requestFor(server.url("/silent"), 60s)); });
    // Waiting until the server has received the request puts the call in flight, rather than not
    // yet started, when the session is destroyed.
    ASSERT_TRUE(server.waitForRequests(1));
    session.reset();
    // Destroying the session must have finished the pending call, and the call must end with
    // cancelled rather than a response.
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
