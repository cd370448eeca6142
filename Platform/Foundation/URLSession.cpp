/*
 * Carries out GET requests for URLSession. start decodes "data:" addresses on the caller's thread,
 * refuses other schemes that are not http or https, and queues the rest for the Engine. The
 * Engine's thread takes queued requests, configures a libcurl easy handle for each in begin, and
 * drives them all through one multi handle. When a transfer ends it reports through finish; when
 * it goes quiet too long it reports through endIdleTransfers; when the session is destroyed it
 * reports through the shutdown path. Each of these paths takes the transfer out of the list and
 * gives its Completion one Outcome, either a Result or a URLError.
 */
#include "Platform/Foundation/URLSession.hpp"

#include "Platform/Foundation/URLError.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

namespace {

// What a URLSession loads; other schemes (and relative references) are refused before anything is sent.
constexpr const char* supportedProtocols = "http,https";
// The system gives up after this many redirects too.
constexpr long maximumRedirects = 16;

// Turns a libcurl result into the closest URLError code; any result not listed becomes unknown.
// finish deals with an over-long body before calling this.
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

// The error travels as an exception_ptr with no result; data() rethrows it to the awaiting caller.
void fail(URLSession::Completion& completion, URLError::Code code) {
    completion.complete(URLSession::Outcome{std::make_exception_ptr(URLError(code)), std::nullopt});
}

// -1 for anything that is not a hex digit, which makes percentDecoded reject the text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The standard alphabet only; the URL-safe "-" and "_" give -1 and so make the text no base64.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// "a%2Cb" gives "a,b". A "%" without two hex digits after it, such as "%4" at the end or "%zz",
// gives nothing.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            decoded.push_back(text[index]);
            continue;
        }
        if (index + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[index + 1]);
        const int low = hexValue(text[index + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    return decoded;
}

// Whitespace is skipped and the padding may be left out; anything else outside the alphabet, padding before the
// end, or a lone final character makes the text no base64.
std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text) {
    std::string symbols;
    symbols.reserve(text.size());
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
            symbols.push_back(c);
        }
    }
    // Padding is only stripped from a whole number of quads: "QQ==" becomes "QQ" and "QUI="
    // becomes "QUI". A "=" left anywhere else fails in base64Value.
    if (symbols.size() % 4 == 0 && symbols.ends_with("==")) {
        symbols.resize(symbols.size() - 2);
    } else if (symbols.size() % 4 == 0 && symbols.ends_with("=")) {
        symbols.pop_back();
    }
    // One leftover symbol carries only 6 bits, less than a byte, so the text is rejected.
    if (symbols.size() % 4 == 1) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(symbols.size() / 4 * 3 + 2);
    std::uint32_t buffer = 0;
    int bits = 0;
    // Each symbol adds 6 bits, and a byte is emitted whenever 8 have gathered. For "QQ" (16, 16),
    // the buffer reaches 1040 with 12 bits, so (1040 >> 4) & 0xFF = 65 is emitted and the last 4
    // bits are dropped.
    for (const char c : symbols) {
        const int value = base64Value(c);
        if (value < 0) {
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

// The bytes a "data:" address carries: "data:[<media type>][;base64],<data>", the data percent-encoded and, with
// ";base64", base64 text. Nothing when the address is malformed.
std::optional<std::vector<std::uint8_t>> dataURLBytes(std::string_view text) {
    // Everything through the first ":" (the scheme) is skipped, and a fragment is dropped before
    // the data is read.
    text.remove_prefix(text.find(':') + 1);
    if (const auto fragment = text.find('#'); fragment != std::string_view::npos) {
        text = text.substr(0, fragment);
    }
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the header's ";base64" ending matters: it is compared in lower case with trailing
    // spaces trimmed, so "text/plain;BASE64 " counts.
    std::string header(text.substr(0, comma));
    std::transform(header.begin(), header.end(), header.begin(), [](unsigned char c) { return std::tolower(c); });
    while (!header.empty() && header.back() == ' ') {
        header.pop_back();
    }
    const bool base64 = header.ends_with(";base64");
    // Percent decoding comes before base64, so "%2B" in the data stands for "+".
    const auto decoded = percentDecoded(text.substr(comma + 1));
    if (!decoded) {
        return std::nullopt;
    }
    if (base64) {
        return base64Decoded(*decoded);
    }
    return std::vector<std::uint8_t>(decoded->begin(), decoded->end());
}

} // namespace

// The libcurl multi handle and the thread that drives it. Requests arrive from any thread through a locked queue
// and a wake-up of the loop; everything else, the transfers included, belongs to the loop's thread.
class URLSession::Engine {
public:
    Engine() {
        // A function-local static, so curl_global_init runs once per process even with several
        // engines; its result is not checked.
        static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
        (void)initialised;
        multi_ = curl_multi_init();
        // Started last in the constructor, so the loop sees multi_ already made.
        thread_ = std::thread([this] { run(); });
    }

    // stopping_ is set under the lock, and the wake-up makes curl_multi_poll return. The join must
    // come before curl_multi_cleanup because the loop still uses multi_ until it exits and fails
    // what is left as cancelled.
    ~Engine() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            curl_multi_wakeup(multi_);
        }
        thread_.join();
        curl_multi_cleanup(multi_);
    }

    // The request is copied into the queue, and the wake-up cuts short a curl_multi_poll that may
    // be waiting up to a second.
    void submit(const URLRequest& request, std::size_t maximumBodySize, std::unique_ptr<Completion> completion) {
        const std::lock_guard lock(mutex_);
        incoming_.push_back(Pending{request, maximumBodySize, std::move(completion)});
        curl_multi_wakeup(multi_);
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Pending {
        URLRequest request;
        std::size_t maximumBodySize;
        std::unique_ptr<Completion> completion;
    };

    // Held through unique_ptr so its address, handed to libcurl as header and write data, stays
    // fixed while transfers_ grows. Each transfer is taken off the multi handle before it is
    // destroyed.
    struct Transfer {
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        std::vector<std::uint8_t> body;
        std::size_t maximumBodySize = unlimited;
        // The body went past maximumBodySize: the write was refused, which ends the transfer.
        bool tooLong = false;
        // When the transfer began or last received bytes; it times out after idleTimeout without any.
        Clock::time_point lastActivity;
        Clock::duration idleTimeout{};
        std::unique_ptr<Completion> completion;

        ~Transfer() {
            if (easy != nullptr) {
                curl_easy_cleanup(easy);
            }
            curl_slist_free_all(headers);
        }

        Clock::time_point deadline() const { return lastActivity + idleTimeout; }
    };

    // Headers count as activity, so a slow server that is still sending headers does not time out;
    // returning the full size tells libcurl the bytes were taken.
    static std::size_t receiveHeader(char*, std::size_t size, std::size_t count, void* transfer) {
        static_cast<Transfer*>(transfer)->lastActivity = Clock::now();
        return size * count;
    }

    static std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* opaque) {
        auto& transfer = *static_cast<Transfer*>(opaque);
        const std::size_t length = size * count;
        transfer.lastActivity = Clock::now();
        // Written as a subtraction so a very large limit cannot make the sum overflow; body never
        // exceeds the limit, so the subtraction cannot wrap. With a limit of 100, a body of 90 and
        // a chunk of 20, the chunk is refused and libcurl ends the transfer.
        if (length > transfer.maximumBodySize - transfer.body.size()) {
            transfer.tooLong = true;
            return 0;
        }
        transfer.body.insert(transfer.body.end(), reinterpret_cast<const std::uint8_t*>(data),
                             reinterpret_cast<const std::uint8_t*>(data) + length);
        return length;
    }

    // Each pass takes the queued requests, advances every transfer, reports finished ones, then
    // sleeps in curl_multi_poll. stopping_ is checked once per pass.
    void run() {
        for (;;) {
            std::vector<Pending> arrived;
            {
                const std::lock_guard lock(mutex_);
                if (stopping_) {
                    break;
                }
                // The swap empties the queue under the lock, so begin runs unlocked and submit is
                // never held up by setting up transfers.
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
            // Wakes up for the transfers' sockets, libcurl's own timers (it shortens the wait for those), new
            // requests, and the first moment a transfer has gone too long without data.
            curl_multi_poll(multi_, nullptr, 0, endIdleTransfers(), nullptr);
        }
        // The session is going: whatever is under way or waiting ends as cancelled.
        for (auto& transfer : transfers_) {
            // The handle leaves the multi handle before clear() destroys the Transfer and cleans
            // up its easy handle.
            curl_multi_remove_handle(multi_, transfer->easy);
            fail(*transfer->completion, URLError::cancelled);
        }
        transfers_.clear();
        // Requests submitted after the last swap are still queued and end here as cancelled.
        const std::lock_guard lock(mutex_);
        for (Pending& pending : incoming_) {
            fail(*pending.completion, URLError::cancelled);
        }
        incoming_.clear();
    }

    // On each early return the Transfer is destroyed as it leaves scope, freeing its easy handle
    // and header list after the completion has been failed.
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
            // curl_slist_append gives null on failure and leaves the old list intact, which the
            // Transfer still holds and frees.
            curl_slist* extended = curl_slist_append(transfer->headers, line.c_str());
            if (extended == nullptr) {
                fail(*transfer->completion, URLError::unknown);
                return;
            }
            transfer->headers = extended;
        }
        CURL* easy = transfer->easy;
        transfer->maximumBodySize = pending.maximumBodySize;
        // A zero or negative interval becomes 1 ms, so the deadline always lies after
        // lastActivity.
        transfer->idleTimeout =
            std::max<Clock::duration>(std::chrono::milliseconds(1), pending.request.timeoutInterval());
        transfer->lastActivity = Clock::now();
        // A declared length over the limit ends the transfer before any of the body is read.
        const curl_off_t maximumFileSize =
            pending.maximumBodySize >= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max())
                ? 0
                : static_cast<curl_off_t>(pending.maximumBodySize);
        // The chain stops at the first refused option, and any refusal is reported as badURL. The
        // protocol lists apply to redirects too, so a redirect cannot leave http or https.
        // NOSIGNAL keeps libcurl from using signals on this thread, and the empty encoding accepts
        // every built-in encoding and decompresses it.
        const bool configured =
            curl_easy_setopt(easy, CURLOPT_URL, pending.request.url().absoluteString().c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, supportedProtocols) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, supportedProtocols) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maximumRedirects) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, maximumFileSize) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &receiveHeader) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &receiveBody) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get()) == CURLE_OK;
        if (!configured) {
            fail(*transfer->completion, URLError::badURL);
            return;
        }
        // On failure the transfer was never listed, so it is destroyed here without being removed
        // from the multi handle.
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            fail(*transfer->completion, URLError::unknown);
            return;
        }
        transfers_.push_back(std::move(transfer));
    }

    // Looks the transfer up by its easy handle. Handles already ended by endIdleTransfers are no
    // longer in the multi handle and cannot be reported here.
    void finish(CURL* easy, CURLcode result) {
        const auto found = std::find_if(transfers_.begin(), transfers_.end(),
                                        [easy](const auto& transfer) { return transfer->easy == easy; });
        if (found == transfers_.end()) {
            return;
        }
        std::unique_ptr<Transfer> transfer = std::move(*found);
        transfers_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        // Checked before result, because the refused write in receiveBody surfaces as a write
        // error that errorCode would otherwise call unknown. FILESIZE_EXCEEDED comes from a
        // declared length over the limit.
        if (transfer->tooLong || result == CURLE_FILESIZE_EXCEEDED) {
            fail(*transfer->completion, URLError::dataLengthExceedsMaximum);
            return;
        }
        if (result != CURLE_OK) {
            fail(*transfer->completion, errorCode(result));
            return;
        }
        // Any HTTP status, 404 or 500 included, completes as a result. The URL reached after
        // redirects becomes the response's URL, and one that cannot be parsed counts as a bad
        // server response.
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

    // Ends, as timed out, the transfers that went their whole time-out without data; gives how long the loop may
    // wait before the next one could.
    int endIdleTransfers() {
        // Caps the poll at one second even with no transfers, so a pass runs at least that often.
        constexpr Clock::duration longestWait = std::chrono::seconds(1);
        const Clock::time_point now = Clock::now();
        Clock::duration wait = longestWait;
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            Transfer& transfer = **it;
            if (transfer.deadline() <= now) {
                curl_multi_remove_handle(multi_, transfer.easy);
                fail(*transfer.completion, URLError::timedOut);
                it = transfers_.erase(it);
                continue;
            }
            wait = std::min(wait, transfer.deadline() - now);
            ++it;
        }
        // Rounded up, so that the loop does not wake just before the deadline and spin.
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    }

    CURLM* multi_ = nullptr;
    // Guards incoming_ and stopping_, the only state submit and the destructor share with the
    // loop.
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

void URLSession::start(const URLRequest& request, std::size_t maximumBodySize, std::unique_ptr<Completion> completion) {
    const std::string scheme = request.url().scheme();
    if (scheme == "data") {
        // Decoded here: no server, nothing to wait for.
        auto bytes = dataURLBytes(request.url().absoluteString());
        if (!bytes) {
            fail(*completion, URLError::badURL);
        } else if (bytes->size() > maximumBodySize) {
            fail(*completion, URLError::dataLengthExceedsMaximum);
        } else {
            completion->complete(Outcome{nullptr, Result{std::move(*bytes), std::nullopt}});
        }
        return;
    }
    if (request.url().isFileURL() || (scheme != "http" && scheme != "https")) {
        fail(*completion, URLError::unsupportedURL);
        return;
    }
    engine_->submit(request, maximumBodySize, std::move(completion));
}

boost::asio::awaitable<URLSession::Result> URLSession::data(URLRequest request, std::size_t maximumBodySize) {
    // Named rather than a temporary inside the co_await: g++ 12 destroys such a temporary twice.
    auto initiation = [this, maximumBodySize](auto handler, const URLRequest* request) {
        start(*request, maximumBodySize, std::make_unique<HandlerCompletion<decltype(handler)>>(std::move(handler)));
    };
    Outcome outcome = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Outcome)>(
        std::move(initiation), boost::asio::use_awaitable, &request);
    // An Outcome holds either an error or a result, so the result is present past this check.
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.result);
}

} // namespace platform
