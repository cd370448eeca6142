/*
 * Encodes log entries and signposts in the journal's native protocol and sends them over a
 * non-blocking Unix datagram socket. log and signpost encode on the caller's thread and pass the
 * string to enqueue, which appends it under mutex_ and notifies only when run has marked itself
 * waiting. run swaps the whole queue into a local batch and sends it outside the lock. It probes
 * the socket again with connect when the sink is unreachable and the retry time has passed.
 * reachable_ is read without the lock: callers use it to skip encoding, and connect and disconnect
 * set it.
 */
#include "Platform/OSLog/JournalLogSink.hpp"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// A value holding a line feed goes in the binary form: the name, a line feed, its length as 64-bit little endian,
// the bytes and a line feed.
void appendField(std::string& out, std::string_view name, std::string_view value) {
    out += name;
    if (value.find('\n') == std::string_view::npos) {
        out += '=';
        out += value;
    } else {
        out += '\n';
        // Example: the value "a\nb" gives "MESSAGE\n", the bytes 03 00 00 00 00 00 00 00, then
        // "a\nb\n"; the value "hi" gives "MESSAGE=hi\n".
        std::uint64_t length = value.size();
        for (int byte = 0; byte < 8; ++byte) {
            out += static_cast<char>(length & 0xff);
            length >>= 8;
        }
        out += value;
    }
    out += '\n';
}

// Syslog levels: 7 is debug, 6 is info and 3 is error.
std::string_view priority(OSLogType type) {
    switch (type) {
    case OSLogType::debug:
        return "7";
    case OSLogType::info:
        return "6";
    case OSLogType::error:
        return "3";
    }
    // Any value outside the enumerators is sent as info.
    return "6";
}

std::string_view signpostTypeName(OSSignpostType type) {
    switch (type) {
    case OSSignpostType::intervalBegin:
        return "begin";
    case OSSignpostType::intervalEnd:
        return "end";
    case OSSignpostType::event:
        return "event";
    }
    return "event";
}

void appendCommon(std::string& out, std::string_view subsystem, std::string_view category) {
    // glibc's short name of the running program, the last part of argv[0].
    appendField(out, "SYSLOG_IDENTIFIER", program_invocation_short_name);
    appendField(out, "SUBSYSTEM", subsystem);
    appendField(out, "CATEGORY", category);
}

} // namespace

// socket_ is written here before the thread exists, so starting the thread orders that write
// before run reads it.
JournalLogSink::JournalLogSink(std::string socketPath, std::size_t capacity, std::chrono::milliseconds retryPeriod)
    : socketPath_(std::move(socketPath)), capacity_(capacity), retryPeriod_(retryPeriod) {
    // Probed here so that the first entries are not lost while the thread starts.
    connect();
    thread_ = std::thread([this] { run(); });
}

// stopping_ is set under the lock, so run cannot miss it between checking its predicate and going
// to sleep. The thread is joined before disconnect because run uses socket_.
JournalLogSink::~JournalLogSink() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    disconnect();
}

std::string JournalLogSink::encode(const OSLogEntry& entry) {
    std::string out;
    // The 96 extra bytes cover the field names, separators and short values such as the priority.
    out.reserve(entry.message.size() + entry.subsystem.size() + entry.category.size() + 96);
    appendField(out, "MESSAGE", entry.message);
    appendField(out, "PRIORITY", priority(entry.type));
    appendCommon(out, entry.subsystem, entry.category);
    return out;
}

std::string JournalLogSink::encode(const OSSignpostEntry& entry) {
    const std::string_view type = signpostTypeName(entry.type);
    std::string message;
    // Example: the name "load", intervalBegin and the message "x" give "load begin: x".
    message.append(entry.name).append(" ").append(type);
    if (!entry.message.empty()) {
        message.append(": ").append(entry.message);
    }
    std::string out;
    appendField(out, "MESSAGE", message);
    // Signposts are always sent at debug priority.
    appendField(out, "PRIORITY", "7");
    appendCommon(out, entry.subsystem, entry.category);
    appendField(out, "SIGNPOST_TYPE", type);
    appendField(out, "SIGNPOST_ID", std::to_string(entry.signpostID));
    appendField(out, "SIGNPOST_NAME", entry.name);
    return out;
}

void JournalLogSink::log(const OSLogEntry& entry) noexcept {
    // While unreachable the entry is dropped before any encoding or allocation.
    if (!isReachable()) {
        return;
    }
    try {
        enqueue(encode(entry));
    } catch (...) {
        // Out of memory: the entry is lost, the caller goes on.
    }
}

void JournalLogSink::signpost(const OSSignpostEntry& entry) noexcept {
    if (!isReachable()) {
        return;
    }
    try {
        enqueue(encode(entry));
    } catch (...) {
    }
}

// When the queue is full the new datagram is dropped and the older ones are kept. Clearing
// waiting_ here means only the first entry of a burst pays for a notification.
void JournalLogSink::enqueue(std::string datagram) noexcept {
    bool notify = false;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= capacity_) {
            return;
        }
        queue_.push_back(std::move(datagram));
        notify = waiting_;
        waiting_ = false;
    }
    if (notify) {
        wake_.notify_one();
    }
}

void JournalLogSink::run() {
    std::vector<std::string> batch;
    // The constructor has just probed, so the first retry comes one period later.
    auto nextProbe = std::chrono::steady_clock::now() + retryPeriod_;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            waiting_ = true;
            const auto ready = [this] { return stopping_ || !queue_.empty(); };
            // While reachable the thread sleeps until entries arrive or the sink stops. While
            // unreachable it also wakes at nextProbe, even with an empty queue, so that a
            // reconnection can happen.
            if (isReachable()) {
                wake_.wait(lock, ready);
            } else {
                wake_.wait_until(lock, nextProbe, ready);
            }
            waiting_ = false;
        }
        // What was queued before the sink is destroyed still goes (sends never block).
        const bool last = stopping_;
        // The swap hands queue_ the cleared batch's buffer, so its capacity is reused from one
        // round to the next.
        batch.swap(queue_);
        lock.unlock();
        if (!isReachable() && std::chrono::steady_clock::now() >= nextProbe) {
            connect();
            nextProbe = std::chrono::steady_clock::now() + retryPeriod_;
        }
        for (const std::string& datagram : batch) {
            send(datagram);
        }
        batch.clear();
        lock.lock();
        // The loop ends only after sending the batch taken once stopping_ was seen.
        if (last) {
            break;
        }
    }
}

bool JournalLogSink::connect() {
    disconnect();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its NUL must fit in sun_path; a longer path leaves the sink unreachable for
    // good.
    if (socketPath_.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    // Non-blocking, so a full journal socket makes send fail at once instead of waiting.
    const int descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        return false;
    }
    // Connecting a datagram socket fails when nothing is bound at the path, which is how a missing
    // journal is detected.
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return false;
    }
    socket_ = descriptor;
    // Relaxed order is enough because only the background thread uses socket_; other threads read
    // the flag only to decide whether to encode.
    reachable_.store(true, std::memory_order_relaxed);
    return true;
}

void JournalLogSink::disconnect() {
    reachable_.store(false, std::memory_order_relaxed);
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

void JournalLogSink::send(const std::string& datagram) {
    if (socket_ < 0) {
        return;
    }
    // At most two tries: one retry after EINTR or after a successful reconnection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::send(socket_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            return;
        }
        switch (errno) {
        case EINTR:
            continue;
        case ECONNREFUSED:
        case ENOTCONN:
        case EPIPE:
        case ENOENT:
            // The journal went away or was restarted: one immediate reconnection, else the sink waits for the
            // next probe.
            if (!connect()) {
                return;
            }
            continue;
        default:
            // Full (EAGAIN) or too large for a datagram: dropped.
            return;
        }
    }
}

} // namespace platform
