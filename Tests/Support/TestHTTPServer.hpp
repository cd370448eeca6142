#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

// A tiny HTTP/1.1 server on 127.0.0.1 for download tests: it answers each request with the canned response of its
// path (404 with an empty body for any other path), or, for a path served as `silent`, reads the request and never
// answers, holding the connection open until the server goes. A response given in `chunks` is sent piece by piece,
// `pause` apart, without a length (the body ends when the connection closes, or never when it `stalls`). Each
// connection carries one request. It records the requests it read. Runs on an Asio event loop on a thread of its own,
// started by the constructor and joined by the destructor; the other members may be called from any thread.
class TestHTTPServer {
public:
    struct Response {
        int status = 200;
        std::string reason = "OK";
        std::string contentType = "application/octet-stream";
        std::vector<std::uint8_t> body;
        // Read the request, then never answer.
        bool silent = false;
        // Sent instead of `body`, one after the other, each after `pause`.
        std::vector<std::vector<std::uint8_t>> chunks;
        std::chrono::milliseconds pause{0};
        // After the chunks, keep the connection open and send nothing more.
        bool stalls = false;
    };

    struct Request {
        std::string method;
        std::string target;
        // Header names in lower case.
        std::map<std::string, std::string> headers;
    };

    TestHTTPServer();
    ~TestHTTPServer();
    TestHTTPServer(const TestHTTPServer&) = delete;
    TestHTTPServer& operator=(const TestHTTPServer&) = delete;

    void serve(std::string path, Response response);
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(std::string_view path) const;
    std::uint16_t port() const noexcept { return port_; }

    std::vector<Request> requests() const;
    // Waits until `count` requests have been read; false when the safety-net timeout passed first.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    struct Loop;
    Response responseFor(const std::string& target) const;
    void record(Request request);

    std::unique_ptr<Loop> loop_;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Response> responses_;
    std::vector<Request> requests_;
    std::thread thread_;
};

} // namespace platform
