#pragma once
#include <string>

namespace status {

// The state of the product's language-server connection as another program of the product reports it: the state,
// whether the server is busy, and a text for the user (empty when there is none). Fixed once made. A plain value,
// usable on any thread.
class ZorqStatus {
public:
    enum class Status { unknown, normal, error, warning, inactive };

    ZorqStatus(Status status, bool busy, std::string message)
        : status_(status), busy_(busy), message_(std::move(message)) {}

    Status status() const noexcept { return status_; }
    bool busy() const noexcept { return busy_; }
    const std::string& message() const noexcept { return message_; }

    // A state is worth showing only with a text that explains it.
    bool isInactiveStatus() const noexcept { return status_ == Status::inactive && !message_.empty(); }
    bool isErrorStatus() const noexcept { return status_ == Status::error && !message_.empty(); }
    bool isWarningStatus() const noexcept { return status_ == Status::warning && !message_.empty(); }

    friend bool operator==(const ZorqStatus&, const ZorqStatus&) = default;

private:
    Status status_;
    bool busy_;
    std::string message_;
};

} // namespace status
