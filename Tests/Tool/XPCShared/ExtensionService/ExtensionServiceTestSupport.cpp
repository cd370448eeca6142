/*
 * Runs an extension service in this process on an anonymous listener, and a Parlex client whose
 * answers each test scripts, so the extension service client can be tested without another
 * process. Each accepted connection gets its own exported object that carries the connection's
 * index. That object routes every call into FakeExtensionService::receive, which records the call
 * under the mutex, offers it to the test's responder and otherwise answers it by default.
 * FakeParlex hands out an endpoint, throws, or parks each request until answerWaiting delivers to
 * it. ExtensionServiceTest builds the recording logger, the service and the Parlex before the
 * client, because the client is made from the logger and the Parlex.
 */
#include "Tests/Tool/XPCShared/ExtensionService/ExtensionServiceTestSupport.hpp"

#include "Logger/FileLoggerImplementation.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/XPC/ExportedObject.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "XPCShared/ExtensionServiceRequests.hpp"
#include "XPCShared/LocalizedDescription.hpp"
#include "XPCShared/XPCParlexError.hpp"
#include "XPCShared/XPCRequestNotHandledError.hpp"
#include "XPCShared/XPCServiceActor.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"

#include <boost/asio/post.hpp>

#include <set>
#include <thread>

namespace extensionservicetest {

using platform::xpc::Arguments;
using platform::xpc::Data;
using platform::xpc::ReplyToken;
using platform::xpc::Value;
using xpcshared::XPCServiceProtocol;

namespace {

// Each accepted connection's exported object: tells the service which connection a call came on.
class ConnectionObject final : public platform::xpc::ExportedObject {
public:
    // Holds the service weakly, so a connection that outlives the test's service does not keep it
    // alive. The index is the connection's place in accept order and is copied into every
    // ReceivedCall.
    ConnectionObject(std::weak_ptr<FakeExtensionService> service, int index)
        : service_(std::move(service)), index_(index) {}

    void handle(std::string_view selector, Arguments arguments, ReplyToken reply) override {
        // Once the service is gone, the call is not recorded and its reply token goes out of scope
        // unanswered.
        if (auto service = service_.lock()) {
            service->receive(ReceivedCall{std::string(selector), std::move(arguments), index_}, std::move(reply));
        }
    }

private:
    std::weak_ptr<FakeExtensionService> service_;
    int index_;
};

// True for the nine selectors whose default answer is an encoded UpdatedContent.
bool isSuggestionSelector(std::string_view selector) {
    // Built once, on the first call, and only read after that.
    static const std::set<std::string_view> selectors = {
        XPCServiceProtocol::getSuggestedCodeSelector,
        XPCServiceProtocol::getNextSuggestedCodeSelector,
        XPCServiceProtocol::getPreviousSuggestedCodeSelector,
        XPCServiceProtocol::getSuggestionAcceptedCodeSelector,
        XPCServiceProtocol::getSuggestionRejectedCodeSelector,
        XPCServiceProtocol::getRealtimeSuggestedCodeSelector,
        XPCServiceProtocol::getPromptToCodeAcceptedCodeSelector,
        XPCServiceProtocol::promptToCodeSelector,
        XPCServiceProtocol::customCommandSelector,
    };
    return selectors.contains(selector);
}

// An error as it crosses a connection: its domain, code and description.
platform::NSErrorValue bridged(const std::exception_ptr& error) {
    // Rethrows the error to learn its type. A platform::Error keeps its own domain, code and
    // description. Any other error becomes domain "Test", code 0, with the description
    // xpcshared::localizedDescription gives for it.
    try {
        std::rethrow_exception(error);
    } catch (const platform::Error& platformError) {
        return platform::NSErrorValue(platformError.domain(), platformError.code(),
                                      platformError.localizedDescription());
    } catch (...) {
        return platform::NSErrorValue("Test", 0, xpcshared::localizedDescription(error));
    }
}

} // namespace

std::shared_ptr<FakeExtensionService> FakeExtensionService::start() {
    // Made with new because the constructor is private. The shared pointer must exist before
    // setDelegate is given it.
    std::shared_ptr<FakeExtensionService> service(new FakeExtensionService());
    service->listener_.emplace(platform::xpc::Listener::anonymous());
    service->listener_->setDelegate(service);
    // The listener is resumed only after its delegate is set, so every connection offered to it
    // meets shouldAcceptNewConnection.
    service->listener_->resume();
    return service;
}

FakeExtensionService::~FakeExtensionService() {
    // The listener is invalidated before the accepted connections are ended, so no new connection
    // arrives in between. An endpoint copied earlier then tests false, and connecting to it fails
    // with NSXPCConnectionInvalid.
    listener_->invalidate();
    dropConnections();
}

bool FakeExtensionService::shouldAcceptNewConnection(const platform::xpc::Listener&,
                                                     const platform::xpc::Connection& connection) {
    int index = 0;
    {
        std::lock_guard lock(mutex_);
        // The index is the list's size before the push, so connections are numbered in accept
        // order: the first is 0, the second 1.
        index = static_cast<int>(connections_.size());
        connections_.push_back(connection);
    }
    // The interface and the exported object are set before resume, so the connection's first call
    // already finds them.
    connection.setExportedInterface(XPCServiceProtocol::interface());
    connection.setExportedObject(std::make_shared<ConnectionObject>(weak_from_this(), index));
    // Captures the shared counter rather than this, so the handler may still run after the service
    // is destroyed. It feeds ended().
    connection.setInvalidationHandler([ended = ended_] { ++*ended; });
    connection.resume();
    // Every connection is accepted. The connections stay in connections_ after they end, so
    // accepted() counts all of them.
    return true;
}

void FakeExtensionService::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<ReceivedCall> FakeExtensionService::calls() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can read it while calls keep arriving on other threads.
    return calls_;
}

int FakeExtensionService::accepted() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
}

void FakeExtensionService::dropConnections() {
    std::vector<platform::xpc::Connection> connections;
    {
        std::lock_guard lock(mutex_);
        // Copies the list under the lock and invalidates outside it, so the mutex is not held
        // while invalidate runs. The list itself is kept, so accepted() is unchanged.
        connections = connections_;
    }
    for (const auto& connection : connections) {
        connection.invalidate();
    }
}

void FakeExtensionService::hold(ReplyToken reply) {
    std::lock_guard lock(mutex_);
    // The token stays unanswered until takeHeld hands it out or the service is destroyed with it.
    held_.push_back(std::move(reply));
}

std::vector<ReplyToken> FakeExtensionService::takeHeld() {
    std::lock_guard lock(mutex_);
    // Leaves held_ empty, so each token is handed out only once.
    return std::exchange(held_, {});
}

void FakeExtensionService::receive(ReceivedCall call, ReplyToken reply) {
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        // Every call is recorded before the responder sees it, so held, dropped and defaulted
        // calls all show in calls().
        calls_.push_back(call);
        // The responder is copied under the lock and run outside it. It can therefore call hold,
        // dropConnections or setResponder, which take the same mutex, without deadlocking.
        responder = responder_;
    }
    // The responder gets the token by reference. When it returns true, whatever it did stands:
    // answered, moved into hold, or left to go out of scope here unanswered.
    if (responder && responder(call, reply)) {
        return;
    }
    answerByDefault(call, std::move(reply));
}

void FakeExtensionService::answerByDefault(const ReceivedCall& call, ReplyToken reply) {
    using xpcshared::ExtensionServiceRequests;
    const std::string& selector = call.selector;
    if (isSuggestionSelector(selector)) {
        // For customCommand the first argument is the command id, so the id "cmd-7" gives "cmd-7:"
        // followed by the selector. Every other suggestion call gets its selector itself as the
        // content.
        const std::string content = selector == XPCServiceProtocol::customCommandSelector
                                        ? call.arguments[0].text() + ":" + selector
                                        : selector;
        const xpcshared::UpdatedContent updated(content, suggestionbasic::CursorRange::fromPairs({0, 0}, {0, 1}),
                                                {suggestionbasic::Modification::inserted(0, {"// suggestion\n"})});
        // Suggestion replies are (JSON data, empty error).
        reply.reply({Data(platform::json::encode(updated)), Value()});
    } else if (selector == XPCServiceProtocol::getXPCServiceVersionSelector) {
        // Version and build as two strings.
        reply.reply({"1.0.0", "42"});
    } else if (selector == XPCServiceProtocol::getXPCServiceAccessibilityPermissionSelector) {
        // Atomic loads, so a test can change the raw values between calls while replies are built
        // on another thread.
        reply.reply({accessibilityRawValue.load()});
    } else if (selector == XPCServiceProtocol::getXPCServiceExtensionPermissionSelector) {
        reply.reply({extensionRawValue.load()});
    } else if (selector == XPCServiceProtocol::getXcodeInspectorDataSelector) {
        // The JSON is raw text, decoded by the client into XcodeInspectorData, with an empty error
        // slot beside it.
        reply.reply({Data(std::string(R"({"activeWorkspaceURL":"file:///w"})")), Value()});
    } else if (selector == XPCServiceProtocol::sendSelector) {
        // The token is moved into a shared pointer, so the answer callback can be copied into both
        // handlers while all of them reply through the one token.
        auto token = std::make_shared<ReplyToken>(std::move(reply));
        auto answer = [token](std::optional<Data> data, std::exception_ptr error) {
            // The reply carries the data or an empty slot, then the bridged error or an empty
            // slot.
            token->reply({data ? Value(*data) : Value(), error ? Value(bridged(error)) : Value()});
        };
        // For send, the first argument names the request's endpoint and the second is its JSON
        // body.
        const std::string endpoint = call.arguments[0].text();
        const Data body = call.arguments[1].data();
        try {
            // The code treats XPCRequestHandlerHitError, caught below, as a handler's sign that it
            // claimed the request and answered it. That ends the dispatch before the next handler
            // is tried.
            ExtensionServiceRequests::OpenExtensionManager::handle(
                endpoint, body, answer,
                [](ExtensionServiceRequests::OpenExtensionManager) -> boost::asio::awaitable<xpcshared::NoResponse> {
                    co_return xpcshared::NoResponse::none;
                });
            using Services = ExtensionServiceRequests::GetExtensionSuggestionServices;
            Services::handle(endpoint, body, answer, [](Services) -> boost::asio::awaitable<Services::ResponseBody> {
                co_return Services::ResponseBody{Services::ServiceInfo("dev.brennick.suggestion", "Suggestion")};
            });
        } catch (const xpcshared::XPCRequestHandlerHitError&) {
            return;
        }
        // Reached only when neither handler claimed the endpoint, for example "Echo". The client
        // then finds an NSErrorValue with XPCRequestNotHandledError's description in the reply's
        // error slot.
        answer(std::nullopt, std::make_exception_ptr(xpcshared::XPCRequestNotHandledError()));
    } else if (selector == XPCServiceProtocol::openChatSelector ||
               selector == XPCServiceProtocol::toggleRealtimeSuggestionSelector ||
               selector == XPCServiceProtocol::showCodeAnnotationMenuSelector) {
        // A single empty error slot is a success for the methods whose reply takes only an error.
        reply.reply({Value()});
    } else {
        // Every other selector, such as postNotification, prefetchRealtimeSuggestions and quit,
        // gets a reply with no arguments.
        reply.reply({});
    }
}

// The service name goes only to the base class. The override below does not use it.
FakeParlex::FakeParlex(const logger::Logger& logger) : XPCParlex(logger, "dev.brennick.tests.unreachable") {}

boost::asio::awaitable<std::optional<platform::xpc::Endpoint>> FakeParlex::launchExtensionServiceIfNeeded() {
    // Counted before any branch, so failing and held requests are counted too.
    ++requests_;
    if (fails_.load()) {
        // Thrown inside the coroutine, so the caller sees it where it awaits the launch.
        throw xpcshared::XPCParlexError::xpcServiceError(
            std::make_exception_ptr(platform::xpc::connectionError(platform::xpc::NSXPCConnectionInvalid)));
    }
    if (holds_.load()) {
        // Each held request gets its own event. Producers queue in arrival order, which is the
        // order answerWaiting serves them.
        auto [event, producer] = platform::FirstEvent<Answer>::make();
        {
            std::lock_guard lock(mutex_);
            waiting_.push_back(producer);
        }
        const std::optional<Answer> answer = co_await event.wait();
        // When the wait ends without a delivered answer, the request gets no endpoint.
        co_return answer ? *answer : std::nullopt;
    }
    Answer endpoint;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock because setEndpoint may run on the test thread at the same time.
        endpoint = endpoint_;
    }
    co_return endpoint;
}

void FakeParlex::setEndpoint(std::optional<platform::xpc::Endpoint> endpoint) {
    std::lock_guard lock(mutex_);
    endpoint_ = std::move(endpoint);
}

int FakeParlex::waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiting_.size());
}

void FakeParlex::answerWaiting(std::optional<platform::xpc::Endpoint> endpoint) {
    std::optional<platform::FirstEvent<Answer>::Producer> oldest;
    {
        std::lock_guard lock(mutex_);
        // With nothing waiting, the test is failed and nothing is delivered.
        if (waiting_.empty()) {
            ADD_FAILURE() << "no request waits";
            return;
        }
        oldest.emplace(waiting_.front());
        waiting_.erase(waiting_.begin());
    }
    // Delivered after the lock is released, so the mutex is not held while the waiting request
    // resumes.
    oldest->deliver(std::move(endpoint));
}

namespace {

// Every test's logger is kept for the rest of the process and stays reachable, so that a connection's handler that
// logs after its test has ended finds it alive, and the leak checker sees nothing lost.
const logger::Logger& keptLogger(std::shared_ptr<platform::RecordingLogSink> sink, const std::string& folder) {
    static auto* kept = new std::vector<const logger::Logger*>();
    // One logger is added per test. It records into the test's sink and writes files under the
    // test folder's logs directory.
    kept->push_back(new logger::Logger("dev.brennick.tests", "ExtensionService", std::move(sink),
                                       logger::FileLoggerImplementation::make(folder + "/logs")));
    return *kept->back();
}

} // namespace

// Members are built in declaration order: folder, sink, logger, extension, parlex, client. The
// folder and sink already exist when the logger is made, and the service is listening before the
// body runs.
ExtensionServiceTest::ExtensionServiceTest() : logger(keptLogger(sink, folder.path())) {
    parlex = std::make_shared<FakeParlex>(logger);
    // The Parlex answers with the in-process service's endpoint until a test changes it.
    parlex->setEndpoint(extension->endpoint());
    client = xpcshared::XPCExtensionService::make(logger, parlex);
}

ExtensionServiceTest::~ExtensionServiceTest() = default;

std::shared_ptr<xpcshared::XPCService> ExtensionServiceTest::currentService() const {
    auto [outcome, sender] = platform::test::TaskOutcome<std::shared_ptr<xpcshared::XPCService>>::make();
    // client->service() is read on XPCServiceActor's strand. The test thread blocks in await until
    // that read has run.
    boost::asio::post(xpcshared::XPCServiceActor::shared().strand(),
                      [client = client, sender = sender] { sender.setValue(client->service()); });
    return await(outcome);
}

std::exception_ptr wrappedByXPCServiceError(const std::exception_ptr& failure) {
    const auto error = errorAs<xpcshared::XPCExtensionServiceError>(failure);
    if (!error) {
        // errorAs has already failed the test when the failure is null or of another type.
        return nullptr;
    }
    // Any other case is reported as a test failure, but its underlying error is still returned.
    EXPECT_EQ(error->errorCase(), xpcshared::XPCExtensionServiceError::Case::xpcServiceError);
    return error->underlyingError();
}

xpcshared::EditorContent sampleEditorContent() {
    using Selection = xpcshared::EditorContent::Selection;
    // One line with nine characters before its newline. The cursor and an empty selection sit at
    // its end, {0, 9}.
    return xpcshared::EditorContent("let a = 1\n", {"let a = 1\n"}, "public.swift-source", {0, 9}, 9,
                                    {Selection({0, 9}, {0, 9})}, 4, 4, false, std::nullopt);
}

} // namespace extensionservicetest
