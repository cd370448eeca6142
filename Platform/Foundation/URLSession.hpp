#pragma once
#include "Platform/Foundation/HTTPURLResponse.hpp"
#include "Platform/Foundation/URLRequest.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// Loads HTTP, HTTPS and "data:" addresses (NSURLSession): a request is awaited and gives the body and, from a server,
// its response whatever the status code, or throws URLError. Redirects are followed; compressed bodies are decoded.
// The request's time-out is the time allowed without data, as on the system: a slow download that keeps receiving
// is never cut. A caller may cap the size of the (decoded) body; a longer body ends the request with
// URLError::dataLengthExceedsMaximum as soon as it is known to be too long.
//
// Requests are carried out by libcurl on one thread of the session's own, so a caller waiting for a slow server
// holds no thread of the pool; the awaiting caller resumes on its own executor. A request is never cancelled by its
// caller: it runs until it ends or its time-out passes. Destroying the session ends the requests still under way
// with URLError::cancelled. shared() is the process's session, made on first use and never destroyed; tests may make
// their own. data() may be called from any thread.
class URLSession {
public:
    struct Result {
        std::vector<std::uint8_t> data;
        // Absent for a "data:" address, which no server answers.
        std::optional<HTTPURLResponse> response;
    };

    static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    URLSession();
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    static URLSession& shared();

    boost::asio::awaitable<Result> data(URLRequest request, std::size_t maximumBodySize = unlimited);

    // How a finished request reaches its caller; internal to the session.
    struct Outcome {
        std::exception_ptr error;
        std::optional<Result> result;
    };
    class Completion {
    public:
        virtual ~Completion() = default;
        // Called once, on the session's thread; hands the outcome over to the caller's executor.
        virtual void complete(Outcome outcome) = 0;
    };

private:
    template <typename Handler> class HandlerCompletion final : public Completion {
    public:
        explicit HandlerCompletion(Handler handler) : handler_(std::move(handler)) {}
        void complete(Outcome outcome) override {
            const auto executor = boost::asio::get_associated_executor(handler_);
            boost::asio::post(executor, [handler = std::move(handler_), outcome = std::move(outcome)]() mutable {
                std::move(handler)(std::move(outcome));
            });
        }

    private:
        Handler handler_;
    };

    void start(const URLRequest& request, std::size_t maximumBodySize, std::unique_ptr<Completion> completion);

    class Engine;
    std::unique_ptr<Engine> engine_;
};

} // namespace platform
