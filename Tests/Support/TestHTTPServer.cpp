/*
 * Runs a loopback HTTP/1.1 server for tests on one Asio event loop on a thread of its own. The
 * constructor starts an accept coroutine that spawns one answering coroutine per connection. Each
 * answering coroutine reads the request head, looks up the canned response under the mutex and
 * records the request, then writes a plain reply, writes it in timed chunks, or keeps the socket
 * in `held` and sends nothing more. Test threads share only `responses_` and `requests_` with the
 * loop, both under `mutex_`, and `changed_` wakes waiters when a request is recorded.
 */
#include "Tests/Support/TestHTTPServer.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace platform {

namespace asio = boost::asio;
using asio::ip::tcp;

// Only the loop thread touches `held`, so it needs no lock.
struct TestHTTPServer::Loop {
    asio::io_context context;
    // Port 0 lets the system pick a free port, which the constructor reads back into `port_`.
    tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    // Connections of silent responses, kept open until the loop ends.
    std::vector<std::shared_ptr<tcp::socket>> held;
};

namespace {

// Reads the method and target from the first line and the headers from the lines after it; the
// body is never read.
TestHTTPServer::Request parse(const std::string& head) {
    TestHTTPServer::Request request;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    std::istringstream first(line);
    first >> request.method >> request.target;
    // `getline` drops the '\n' but leaves the '\r', so the blank line that ends the head reads as
    // "\r".
    while (std::getline(lines, line) && line != "\r") {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r') {
            value.pop_back();
        }
        // A repeated header keeps only its last value.
        request.headers[name] = value;
    }
    return request;
}

} // namespace

TestHTTPServer::TestHTTPServer() : loop_(std::make_unique<Loop>()) {
    port_ = loop_->acceptor.local_endpoint().port();
    auto accept = [this]() -> asio::awaitable<void> {
        for (;;) {
            // Shared so the socket outlives the accept loop's iteration while the answering
            // coroutine or `held` still uses it.
            auto socket = std::make_shared<tcp::socket>(co_await loop_->acceptor.async_accept(asio::use_awaitable));
            auto answer = [this, socket]() -> asio::awaitable<void> {
                std::string head;
                co_await asio::async_read_until(*socket, asio::dynamic_buffer(head), "\r\n\r\n", asio::use_awaitable);
                // `async_read_until` may read past the blank line, so the head is cut just after
                // it.
                Request request = parse(head.substr(0, head.find("\r\n\r\n") + 4));
                // Looked up before the request is recorded, so a test woken by `waitForRequests`
                // finds the response already chosen.
                const Response response = responseFor(request.target);
                record(std::move(request));
                if (response.silent) {
                    loop_->held.push_back(socket);
                    co_return;
                }
                // Chunked responses carry no Content-Length; the client learns the end only from
                // the shutdown below.
                if (!response.chunks.empty() || response.stalls) {
                    const std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason +
                                             "\r\nContent-Type: " + response.contentType +
                                             "\r\nConnection: close\r\n\r\n";
                    co_await asio::async_write(*socket, asio::buffer(head), asio::use_awaitable);
                    asio::steady_timer timer(socket->get_executor());
                    for (const auto& chunk : response.chunks) {
                        // The pause also comes before the first chunk.
                        timer.expires_after(response.pause);
                        co_await timer.async_wait(asio::use_awaitable);
                        co_await asio::async_write(*socket, asio::buffer(chunk), asio::use_awaitable);
                    }
                    if (response.stalls) {
                        loop_->held.push_back(socket);
                        co_return;
                    }
                    // The peer may already be gone; shutdown errors are ignored.
                    boost::system::error_code ignored;
                    socket->shutdown(tcp::socket::shutdown_both, ignored);
                    co_return;
                }
                std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason +
                                    "\r\nContent-Type: " + response.contentType +
                                    "\r\nContent-Length: " + std::to_string(response.body.size()) +
                                    "\r\nConnection: close\r\n\r\n";
                reply.append(response.body.begin(), response.body.end());
                co_await asio::async_write(*socket, asio::buffer(reply), asio::use_awaitable);
                boost::system::error_code ignored;
                socket->shutdown(tcp::socket::shutdown_both, ignored);
            };
            // `detached` drops any exception, so a connection that fails mid-read or mid-write
            // ends only its own coroutine.
            asio::co_spawn(loop_->context, std::move(answer), asio::detached);
        }
    };
    asio::co_spawn(loop_->context, std::move(accept), asio::detached);
    // The coroutines are already spawned, so `run` has work and does not return at once.
    thread_ = std::thread([this] { loop_->context.run(); });
}

TestHTTPServer::~TestHTTPServer() {
    // Stopping makes `run` return with coroutines still suspended; the held sockets close when
    // `loop_` is destroyed after this body.
    loop_->context.stop();
    thread_.join();
}

void TestHTTPServer::serve(std::string path, Response response) {
    const std::lock_guard lock(mutex_);
    // Replaces any earlier response for the same path; connections accepted later see the new one.
    responses_[std::move(path)] = std::move(response);
}

std::string TestHTTPServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<TestHTTPServer::Request> TestHTTPServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

bool TestHTTPServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Returns true at once when `count` requests are already recorded.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

TestHTTPServer::Response TestHTTPServer::responseFor(const std::string& target) const {
    const std::lock_guard lock(mutex_);
    if (const auto found = responses_.find(target); found != responses_.end()) {
        // Returned as a copy, so a later `serve` cannot change a response that is being written.
        return found->second;
    }
    return Response{.status = 404, .reason = "Not Found", .contentType = "text/plain"};
}

void TestHTTPServer::record(Request request) {
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
}

} // namespace platform
