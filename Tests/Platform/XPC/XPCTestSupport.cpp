/*
 * Implements the XPC test helpers: a test protocol with a service that answers it, a delegate that
 * accepts and records connections, calls that wait for one outcome, raw sockets that read and
 * write frames by hand, and a forked child that connects as another user. A call goes from
 * callLater through a one-use proxy into record, which stores the first outcome in a shared
 * OutcomeState and fulfils the promise that wait blocks on for up to five seconds. Raw peers frame
 * each message with a four-byte little-endian length, as frameOf writes and readFrame reads. Most
 * problems are reported as gtest failures rather than exceptions.
 */
#include "Tests/Platform/XPC/XPCTestSupport.hpp"

#include "Platform/XPC/DefaultExecutor.hpp"
#include "Platform/XPC/MessageCodec.hpp"
#include "Platform/XPC/SocketCalls.hpp"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace xpctest {

const Interface& testInterface() {
    // Built once on first use; each entry gives a selector, its argument kinds and its reply
    // kinds, and TestService::handle matches on the same selector strings.
    static const Interface interface {
        {"echo:withReply:", {Kind::text}, {Kind::text}},
            {"everyKind:withReply:",
             {Kind::boolean, Kind::integer, Kind::text, Kind::data, nullable(Kind::endpoint), nullable(Kind::error),
              nullable(Kind::data)},
             {Kind::boolean, Kind::integer, Kind::text, Kind::data, nullable(Kind::endpoint), nullable(Kind::error),
              nullable(Kind::data)}},
            {"holdReply:withReply:", {Kind::integer}, {Kind::integer}}, {"dropReplyWithReply:", {}, {}},
            {"sizeOfData:withReply:", {Kind::data}, {Kind::integer}},
            {"dataOfSize:withReply:", {Kind::integer}, {Kind::data}},
    };
    return interface;
}

TemporaryRuntimeDirectory::TemporaryRuntimeDirectory() {
    // mkdtemp rewrites the trailing X's in place, so the pattern must be a writable array and the
    // chosen path is read back from it.
    char pattern[] = "/tmp/q.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    // The old value is kept so the destructor can restore it; when none was set, previous_ stays
    // empty and the variable is unset again.
    if (const char* previous = std::getenv("XDG_RUNTIME_DIR")) {
        previous_ = previous;
    }
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
}

TemporaryRuntimeDirectory::~TemporaryRuntimeDirectory() {
    if (previous_) {
        ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    // Errors go into the error code so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TestService::handle(std::string_view selector, Arguments arguments, ReplyToken reply) {
    // Counted for every selector, unknown ones too, before dispatch.
    ++calls_;
    if (selector == "echo:withReply:") {
        {
            // Only the push is under the lock; the reply is sent after it is released.
            std::lock_guard lock(mutex_);
            echoed_.push_back(arguments[0].text());
        }
        reply.reply({arguments[0]});
    } else if (selector == "everyKind:withReply:") {
        // The arguments go back unchanged, so every kind, null ones included, makes the round
        // trip.
        reply.reply(std::move(arguments));
    } else if (selector == "holdReply:withReply:") {
        std::lock_guard lock(mutex_);
        // A token already held under the same key is overwritten.
        held_.insert_or_assign(arguments[0].integer(), std::move(reply));
    } else if (selector == "dropReplyWithReply:") {
        // The token goes out of scope unanswered.
    } else if (selector == "sizeOfData:withReply:") {
        // Sent as a 64-bit integer because the reply kind is integer.
        reply.reply({static_cast<std::int64_t>(arguments[0].data().size())});
    } else if (selector == "dataOfSize:withReply:") {
        // One buffer per size, shared by every reply: a flood of large replies costs the test no fresh memory.
        const auto size = static_cast<std::size_t>(arguments[0].integer());
        Data data;
        {
            std::lock_guard lock(mutex_);
            auto found = sized_.find(size);
            if (found == sized_.end()) {
                // The first request for a size builds that many 'x' bytes (3 gives "xxx"); later
                // requests for 3 reuse that entry.
                found = sized_.emplace(size, Data(std::string(size, 'x'))).first;
            }
            // Taken out under the lock so the reply is sent without holding mutex_.
            data = found->second;
        }
        reply.reply({data});
    }
}

bool TestService::answerHeld(std::int64_t key, std::optional<std::int64_t> value) {
    // The token is moved out of the map under the lock and answered after it is released, so a
    // reply never runs with mutex_ held.
    std::optional<ReplyToken> token;
    {
        std::lock_guard lock(mutex_);
        auto found = held_.find(key);
        if (found == held_.end()) {
            return false;
        }
        token.emplace(std::move(found->second));
        held_.erase(found);
    }
    if (value) {
        token->reply({*value});
    }
    return true; // dropped here when no value was given
}

std::size_t TestService::heldCount() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

std::vector<std::string> TestService::echoed() const {
    std::lock_guard lock(mutex_);
    return echoed_;
}

bool RecordingDelegate::shouldAcceptNewConnection(const Listener&, const Connection& connection) {
    // Counted before the accept check, so offered() includes rejected connections.
    ++*offered_;
    if (!accept_) {
        return false;
    }
    // The connection is fully configured before resume() starts it.
    connection.setExportedInterface(testInterface());
    connection.setExportedObject(service);
    connection.setInvalidationHandler([counter = invalidated_] { ++*counter; });
    connection.resume();
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
    return true;
}

std::vector<Connection> RecordingDelegate::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// Shared by a PendingOutcome and both handlers of its call; count catches a second answer and
// finished signals the first.
struct OutcomeState {
    std::mutex mutex;
    std::optional<Outcome> outcome;
    int count = 0;
    std::promise<void> done;
    // A promise gives its future only once, so it is shared here and wait() may be called any
    // number of times.
    std::shared_future<void> finished = done.get_future().share();
};

bool PendingOutcome::ready() const {
    std::lock_guard lock(state->mutex);
    return state->outcome.has_value();
}

Outcome PendingOutcome::wait() const {
    // Waits without the mutex; once finished is ready, outcome is set, because record assigns it
    // before set_value.
    if (state->finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "no reply and no error within the safety-net timeout";
        // Code -1, so errorCode of a timed-out call gives -1.
        return platform::NSErrorValue("test", -1, "timed out");
    }
    std::lock_guard lock(state->mutex);
    return *state->outcome;
}

PendingOutcome callLater(const Connection& connection, std::string_view selector, Arguments arguments) {
    auto state = std::make_shared<OutcomeState>();
    // The error handler and the reply handler both forward to copies of this lambda, all holding
    // the same state.
    auto record = [state](Outcome outcome) {
        std::lock_guard lock(state->mutex);
        // A second answer from either handler fails the test and keeps the first outcome; without
        // the return, set_value would throw on the already satisfied promise.
        if (++state->count > 1) {
            ADD_FAILURE() << "a call was answered twice";
            return;
        }
        state->outcome = std::move(outcome);
        state->done.set_value();
    };
    // The proxy is a temporary used for this one call.
    connection.remoteObjectProxyWithErrorHandler([record](const platform::NSErrorValue& error) { record(error); })
        .call(selector, std::move(arguments), [record](Arguments values) { record(std::move(values)); });
    PendingOutcome pending;
    pending.state = state;
    return pending;
}

Outcome callAndWait(const Connection& connection, std::string_view selector, Arguments arguments) {
    return callLater(connection, selector, std::move(arguments)).wait();
}

std::int64_t errorCode(const Outcome& outcome) {
    if (const auto* error = std::get_if<platform::NSErrorValue>(&outcome)) {
        return error->code();
    }
    return 0;
}

const Arguments& replyOf(const Outcome& outcome) {
    // An empty static, so a reference can still be returned when the outcome is an error.
    static const Arguments none;
    if (const auto* values = std::get_if<Arguments>(&outcome)) {
        return *values;
    }
    // The reply check failed, so the variant holds the error and std::get cannot throw.
    ADD_FAILURE() << "expected a reply, got error " << std::get<platform::NSErrorValue>(outcome).code();
    return none;
}

void settle() {
    // Each round posts a marker behind the queued work and waits up to five seconds for it, so
    // work posted by that work gets two more rounds.
    for (int round = 0; round < 3; ++round) {
        std::promise<void> reached;
        boost::asio::post(defaultExecutor(), [&reached] { reached.set_value(); });
        reached.get_future().wait_for(std::chrono::seconds(5));
    }
}

int countOpenDescriptors() {
    int count = 0;
    // On Linux each entry of /proc/self/fd is one open descriptor.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count - 1; // the iterator's own
}

RawPeer RawPeer::connectTo(const std::string& socketPath) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is zeroed by the initializer and at most its size minus one is copied, so a long
    // path is cut but stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    // A failed connect still returns a peer around the descriptor, so the test records the failure
    // and goes on.
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ADD_FAILURE() << "connect to " << socketPath << ": " << std::strerror(errno);
    }
    return RawPeer(descriptor);
}

RawPeer RawPeer::through(const Endpoint& endpoint) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
    }
    // One zero byte carries ends[1], the request format RawListener::accept reads back.
    if (!sendOn(endpoint.nativeHandle(), {0}, {ends[1]})) {
        ADD_FAILURE() << "the endpoint took no request";
    }
    ::close(ends[1]);
    // Our copy of ends[1] was closed above, so whoever received it holds the only one.
    return RawPeer(ends[0]);
}

// The source is left at -1 so its destructor closes nothing.
RawPeer::RawPeer(RawPeer&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

RawPeer::~RawPeer() {
    close();
}

void RawPeer::close() {
    // -1 marks no descriptor, which makes close idempotent.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

bool RawPeer::send(const std::vector<std::uint8_t>& bytes, const std::vector<int>& descriptors) {
    return sendOn(descriptor_, bytes, descriptors);
}

bool RawPeer::sendOn(int socket, const std::vector<std::uint8_t>& bytes, const std::vector<int>& descriptors) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Resumes after the bytes already written, as sendmsg on a stream may write only part.
        iovec vector{const_cast<std::uint8_t*>(bytes.data()) + sent, bytes.size() - sent};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        std::vector<char> control;
        // Descriptors go only with the first sendmsg; with empty bytes the loop never runs, so
        // descriptors are not sent either.
        if (sent == 0 && !descriptors.empty()) {
            // CMSG_SPACE adds alignment padding to the header and descriptor data; CMSG_LEN below
            // gives the unpadded length the kernel reads.
            control.resize(CMSG_SPACE(sizeof(int) * descriptors.size()));
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
        }
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE
        // in the test process.
        const ssize_t written = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

bool RawPeer::closedByPeer() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<char> sink(64 * 1024);
    // Data that arrives is read and discarded, so it cannot hide the close; polls in 100 ms steps
    // for up to five seconds.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{descriptor_, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) {
            continue;
        }
        const ssize_t received = ::recv(descriptor_, sink.data(), sink.size(), 0);
        // 0 is an orderly shutdown; ECONNRESET means the peer closed with data still unread.
        if (received == 0 || (received < 0 && errno == ECONNRESET)) {
            return true;
        }
    }
    return false;
}

std::vector<std::uint8_t> RawPeer::readFrame() {
    // Loops because recv may return fewer bytes than asked; each wait for more allows five
    // seconds, so a whole frame may take longer.
    auto readExactly = [this](std::uint8_t* into, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            pollfd entry{descriptor_, POLLIN, 0};
            if (::poll(&entry, 1, 5000) <= 0) {
                return false;
            }
            const ssize_t received = ::recv(descriptor_, into + got, size - got, 0);
            if (received <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(received);
        }
        return true;
    };
    std::uint8_t header[4];
    if (!readExactly(header, 4)) {
        return {};
    }
    // Little-endian: bytes 05 01 00 00 give 5 + 256 = 261; header[3] is widened first so shifting
    // it by 24 never overflows int.
    const std::size_t length = header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::size_t>(header[3]) << 24;
    std::vector<std::uint8_t> message(length);
    // A zero-length frame also comes back empty, the same as a failure.
    if (!readExactly(message.data(), length)) {
        return {};
    }
    return message;
}

RawService::RawService(const std::string& socketPath) {
    descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    // bind fails when the path already exists; the backlog is 8 pending connections.
    if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(descriptor_, 8) != 0) {
        ADD_FAILURE() << "listen on " << socketPath << ": " << std::strerror(errno);
    }
}

namespace {

bool readableWithinSafetyNet(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    // Five seconds, the safety net shared by both accept methods.
    return ::poll(&entry, 1, 5000) > 0;
}

} // namespace

namespace {

// The delegate is set before resume(), and the endpoint is read after it.
Endpoint startServing(const Listener& listener, const std::shared_ptr<RecordingDelegate>& delegate) {
    listener.setDelegate(delegate);
    listener.resume();
    return listener.endpoint();
}

} // namespace

// delegate is declared before listener and endpoint, so it already exists when startServing uses
// it here.
StartedListener::StartedListener(bool anonymous)
    : listener(anonymous ? Listener::anonymous() : Listener::machService("svc")),
      endpoint(startServing(listener, delegate)) {}

RawService::~RawService() {
    ::close(descriptor_);
}

RawPeer RawService::accept() {
    if (!readableWithinSafetyNet(descriptor_)) {
        ADD_FAILURE() << "nobody connected within the safety-net timeout";
        // A -1 peer whose close does nothing.
        return RawPeer(-1);
    }
    // accept4 sets close-on-exec as it creates the descriptor, so an exec'd child never inherits
    // it.
    return RawPeer(::accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC));
}

namespace {

Endpoint makeRawListenerEndpoint(int& listening) {
    int ends[2];
    // SOCK_SEQPACKET keeps each request's byte and descriptors together as one message; the test
    // keeps ends[0] and the endpoint adopts ends[1].
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        // An empty handle; descriptor_ stays -1.
        return Endpoint::adopt(platform::FileHandle());
    }
    listening = ends[0];
    return Endpoint::adopt(platform::FileHandle(ends[1]));
}

} // namespace

// descriptor_ is declared before endpoint_, so it is set to -1 first and then overwritten through
// the reference.
RawListener::RawListener() : endpoint_(makeRawListenerEndpoint(descriptor_)) {}

RawListener::~RawListener() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

RawPeer RawListener::accept() {
    if (!readableWithinSafetyNet(descriptor_)) {
        ADD_FAILURE() << "nobody connected through the endpoint within the safety-net timeout";
        return RawPeer(-1);
    }
    std::uint8_t byte = 0;
    std::vector<platform::FileHandle> descriptors;
    // Exactly one byte, as RawPeer::through sends a single zero byte with the socket.
    const auto received = platform::xpc::SocketCalls::receive(descriptor_, std::span(&byte, 1), descriptors);
    if (!received || received->bytes != 1) {
        ADD_FAILURE() << "a request through the endpoint without its byte";
        return RawPeer(-1);
    }
    if (descriptors.empty()) {
        ADD_FAILURE() << "a request through the endpoint without its socket";
        return RawPeer(-1);
    }
    // release hands the descriptor to the peer so the FileHandle does not close it.
    return RawPeer(descriptors.front().release());
}

void EventLog::add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<std::string> EventLog::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void callLogged(const Connection& connection, const std::shared_ptr<EventLog>& log, std::string_view selector,
                Arguments arguments, const std::string& tag) {
    connection
        .remoteObjectProxyWithErrorHandler([log, tag](const platform::NSErrorValue& error) {
            // Code 3 with tag "first" is logged as "error 3 first".
            log->add("error " + std::to_string(error.code()) + " " + tag);
        })
        .call(selector, std::move(arguments), [log, tag](Arguments) { log->add("reply " + tag); });
}

void watch(const Connection& connection, const std::shared_ptr<EventLog>& log) {
    connection.setInvalidationHandler([log] { log->add("invalidated"); });
    connection.setInterruptionHandler([log] { log->add("interrupted"); });
}

std::vector<std::uint8_t> frameOf(const std::vector<std::uint8_t>& message) {
    std::vector<std::uint8_t> frame(4);
    const std::size_t length = message.size();
    for (int index = 0; index < 4; ++index) {
        // Length 261 gives bytes 05 01 00 00; only the low 32 bits are written.
        frame[index] = static_cast<std::uint8_t>(length >> (8 * index));
    }
    frame.insert(frame.end(), message.begin(), message.end());
    return frame;
}

std::vector<std::uint8_t> flatten(const OutgoingFrame& frame) {
    // Asks for up to 16 segments from offset 0 and joins as many as are returned.
    OutgoingFrame::Segment segments[16];
    const std::size_t count = frame.segments(0, segments, 16);
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index < count; ++index) {
        const auto* base = static_cast<const std::uint8_t*>(segments[index].base);
        bytes.insert(bytes.end(), base, base + segments[index].length);
    }
    return bytes;
}

std::vector<std::uint8_t> callFrame(std::int64_t id, std::string_view selector, const Arguments& arguments) {
    // Encoded as the layer encodes it, so raw peers can send well-formed calls.
    return flatten(MessageCodec::call(id, selector, arguments));
}

namespace {

// The child's part: raw system calls only, as it is forked from a process with other threads.
int sendCallAndWatch(int socket, const std::vector<std::uint8_t>& frame) {
    ::send(socket, frame.data(), frame.size(), MSG_NOSIGNAL); // may fail once the peer has closed: that is the point
    // Five seconds for any byte or for the close.
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, 5000) <= 0) {
        return noAnswerInTime;
    }
    char byte;
    const ssize_t received = ::recv(socket, &byte, 1, 0);
    // Any byte counts as an answer; end of stream or an error counts as closed.
    return received > 0 ? answered : closedWithoutAnswer;
}

int connectByPath(const char* path) {
    // A raw system call without close-on-exec; the child exits without exec.
    const int socket = static_cast<int>(::syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return -1;
    }
    return socket;
}

// One end of a new pair goes through the endpoint descriptor, and the child keeps the other.
int connectThroughEndpoint(int endpoint) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        return -1;
    }
    if (!platform::xpc::SocketCalls::sendDescriptor(endpoint, ends[1])) {
        return -1;
    }
    ::close(ends[1]);
    return ends[0];
}

} // namespace

bool runningAsRoot() {
    return ::geteuid() == 0;
}

int callFromChild(const std::string& path, int endpoint, const std::vector<std::uint8_t>& frame,
                  std::optional<unsigned> asUser) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        // Groups first, then gid, then uid: after setresuid to a non-root user the process could
        // no longer change its groups.
        if (asUser &&
            (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, *asUser, *asUser, *asUser) != 0 ||
             ::syscall(SYS_setresuid, *asUser, *asUser, *asUser) != 0)) {
            ::_exit(couldNotDrop);
        }
        // A non-negative endpoint takes precedence over the path.
        const int socket = endpoint >= 0 ? connectThroughEndpoint(endpoint) : connectByPath(path.c_str());
        ::_exit(socket < 0 ? couldNotConnect : sendCallAndWatch(socket, frame));
    }
    int status = 0;
    // No timeout here; the child's poll limits its wait for an answer to five seconds.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    // One of the PeerChildResult values.
    return WEXITSTATUS(status);
}

bool setModes(const std::vector<std::string>& paths, unsigned mode) {
    for (const std::string& path : paths) {
        // Stops at the first failure; paths already changed keep their new mode.
        if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace xpctest
