#pragma once
#include "Parlex/Sources/EventHandler.hpp"
#include "Parlex/Sources/SharedEventHandler.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/XPC/Endpoint.hpp"
#include "Platform/XPC/ExportedObject.hpp"
#include "Platform/XPC/ReplyBlock.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"

#include <memory>
#include <string_view>

namespace parlex {

// The object Parlex exports on each accepted connection. It holds no state of its own: each call becomes a new
// detached task (on the executor it was given) that hands the call, with its reply, to the process's event handler
// (making the handler if this is the first call), so the connection's strand is never held up. Owned by its connection;
// called on that connection's strand.
class XPCService final : public platform::xpc::ExportedObject {
public:
    explicit XPCService(std::shared_ptr<SharedEventHandler> sharedEventHandler,
                        platform::Executor executor = platform::globalExecutor());

    void launchExtensionServiceIfNeeded(EventHandler::EndpointReply reply);
    void quit(EventHandler::Reply reply);
    void updateServiceEndpoint(platform::xpc::Endpoint endpoint, EventHandler::Reply reply);

    // Hands an incoming call of the Parlex interface, by its selector, to the method of the same name below.
    void handle(std::string_view selector, platform::xpc::Arguments arguments,
                platform::xpc::ReplyToken reply) override;

    // The protocol's methods as the dispatch finds them: each is one of the three above, its reply block the reply.
    using Protocol = xpcshared::ParlexXPCServiceProtocol;
    void serve(Protocol::LaunchExtensionServiceIfNeeded,
               platform::xpc::ReplyBlock<Protocol::LaunchExtensionServiceIfNeeded> reply);
    void serve(Protocol::Quit, platform::xpc::ReplyBlock<Protocol::Quit> reply);
    void serve(Protocol::UpdateServiceEndpoint, platform::xpc::Endpoint endpoint,
               platform::xpc::ReplyBlock<Protocol::UpdateServiceEndpoint> reply);

private:
    std::shared_ptr<SharedEventHandler> sharedEventHandler_;
    platform::Executor executor_;
};

} // namespace parlex
