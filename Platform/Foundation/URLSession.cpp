#include "Platform/Foundation/URLSession.hpp"

#include "Platform/Foundation/URLError.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

namespace {

// What a URLSession loads; other schemes (and relative references) are refused before anything is sent.
constexpr const char* supportedProtocols = "http,https";
// The system gives up after this many redirects too.
constexpr long maximumRedirects = 16;

URLError::Code errorCode(CURLcode result) {
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT:
        return URLError::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLError::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return URLError::cannotConnectToHost;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLError::unsupportedURL;
    case CURLE_URL_MALFORMAT:
        return URLError::badURL;
    case CURLE_TOO_MANY_REDIRECTS:
        return URLError::httpTooManyRedirects;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return URLError::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return URLError::badServerResponse;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return URLError::secureConnectionFailed;
    default:
        return URLError::unknown;
    }
}

void fail(URLSession::Completion& completion, URLError::Code code) {
    completion.complete(URLSession::Outcome{std::make_exception_ptr(URLError(code)), std::nullopt});
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body) {
    auto& bytes = *static_cast<std::vector<std::uint8_t>*>(body);
    bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(data),
                 reinterpret_cast<const std::uint8_t*>(data) + size * count);
    return size * count;
}

} // namespace

// The libcurl multi handle and the thread that drives it. Requests arrive from any thread through a locked queue
// and a wake-up of the loop; everything else, the transfers included, belongs to the loop's thread.
class URLSession::Engine {
public:
    Engine() {
        static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
        (void)initialised;
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
    }

    ~Engine() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            curl_multi_wakeup(multi_);
        }
        thread_.join();
        curl_multi_cleanup(multi_);
    }

    void submit(const URLRequest& request, std::unique_ptr<Completion> completion) {
        const std::lock_guard lock(mutex_);
        incoming_.push_back(Pending{request, std::move(completion)});
        curl_multi_wakeup(multi_);
    }

private:
    struct Pending {
        URLRequest request;
        std::unique_ptr<Completion> completion;
    };

    struct Transfer {
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        std::vector<std::uint8_t> body;
        std::unique_ptr<Completion> completion;

        ~Transfer() {
            if (easy != nullptr) {
                curl_easy_cleanup(easy);
            }
            curl_slist_free_all(headers);
        }
    };

    void run() {
        for (;;) {
            std::vector<Pending> arrived;
            {
                const std::lock_guard lock(mutex_);
                if (stopping_) {
                    break;
                }
                arrived.swap(incoming_);
            }
            for (Pending& pending : arrived) {
                begin(pending);
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    finish(message->easy_handle, message->data.result);
                }
            }
            // Wakes up for the transfers' sockets, their time-outs (libcurl shortens the wait for those) and new
            // requests.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // The session is going: whatever is under way or waiting ends as cancelled.
        for (auto& transfer : transfers_) {
            curl_multi_remove_handle(multi_, transfer->easy);
            fail(*transfer->completion, URLError::cancelled);
        }
        transfers_.clear();
        const std::lock_guard lock(mutex_);
        for (Pending& pending : incoming_) {
            fail(*pending.completion, URLError::cancelled);
        }
        incoming_.clear();
    }

    void begin(Pending& pending) {
        auto transfer = std::make_unique<Transfer>();
        transfer->completion = std::move(pending.completion);
        transfer->easy = curl_easy_init();
        if (transfer->easy == nullptr) {
            fail(*transfer->completion, URLError::unknown);
            return;
        }
        for (const auto& [name, value] : pending.request.allHTTPHeaderFields()) {
            const std::string line = name + ": " + value;
            curl_slist* extended = curl_slist_append(transfer->headers, line.c_str());
            if (extended == nullptr) {
                fail(*transfer->completion, URLError::unknown);
                return;
            }
            transfer->headers = extended;
        }
        CURL* easy = transfer->easy;
        const long timeout = static_cast<long>(std::max<std::int64_t>(1, pending.request.timeoutInterval().count()));
        const bool configured =
            curl_easy_setopt(easy, CURLOPT_URL, pending.request.url().absoluteString().c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, supportedProtocols) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, supportedProtocols) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maximumRedirects) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer->body) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get()) == CURLE_OK;
        if (!configured) {
            fail(*transfer->completion, URLError::badURL);
            return;
        }
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            fail(*transfer->completion, URLError::unknown);
            return;
        }
        transfers_.push_back(std::move(transfer));
    }

    void finish(CURL* easy, CURLcode result) {
        const auto found = std::find_if(transfers_.begin(), transfers_.end(),
                                        [easy](const auto& transfer) { return transfer->easy == easy; });
        if (found == transfers_.end()) {
            return;
        }
        std::unique_ptr<Transfer> transfer = std::move(*found);
        transfers_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        if (result != CURLE_OK) {
            fail(*transfer->completion, errorCode(result));
            return;
        }
        long status = 0;
        char* effectiveURL = nullptr;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveURL);
        auto url = URL::withString(effectiveURL != nullptr ? effectiveURL : "");
        if (!url) {
            fail(*transfer->completion, URLError::badServerResponse);
            return;
        }
        transfer->completion->complete(
            Outcome{nullptr, Result{std::move(transfer->body), HTTPURLResponse{std::move(*url), status}}});
    }

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<Pending> incoming_;
    bool stopping_ = false;
    // The loop's own.
    std::vector<std::unique_ptr<Transfer>> transfers_;
    std::thread thread_;
};

URLSession::URLSession() : engine_(std::make_unique<Engine>()) {}

URLSession::~URLSession() = default;

URLSession& URLSession::shared() {
    // Never destroyed: a request may still be under way while the process ends.
    static auto* session = new URLSession();
    return *session;
}

void URLSession::start(const URLRequest& request, std::unique_ptr<Completion> completion) {
    const std::string scheme = request.url().scheme();
    if (request.url().isFileURL() || (scheme != "http" && scheme != "https")) {
        fail(*completion, URLError::unsupportedURL);
        return;
    }
    engine_->submit(request, std::move(completion));
}

boost::asio::awaitable<URLSession::Result> URLSession::data(URLRequest request) {
    // Named rather than a temporary inside the co_await: g++ 12 destroys such a temporary twice.
    auto initiation = [this](auto handler, const URLRequest* request) {
        start(*request, std::make_unique<HandlerCompletion<decltype(handler)>>(std::move(handler)));
    };
    Outcome outcome = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Outcome)>(
        std::move(initiation), boost::asio::use_awaitable, &request);
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.result);
}

} // namespace platform
