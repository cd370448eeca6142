#include "StandInService.hpp"

#include "Logger/Logger.hpp"
#include "Platform/Foundation/ProcessTerminator.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"

namespace extensionservice {

using platform::xpc::Arguments;
using platform::xpc::Kind;
using platform::xpc::Value;
using Protocol = xpcshared::XPCServiceProtocol;

namespace {

// The reply of a method that has nothing to give: absent where the interface allows it, else the emptiest value of
// the kind.
Arguments nothingToOffer(std::string_view selector) {
    Arguments values;
    const auto* method = Protocol::interface().method(selector);
    if (method == nullptr) {
        return values;
    }
    for (const auto& type : method->reply) {
        if (type.optional) {
            values.emplace_back();
            continue;
        }
        switch (type.kind) {
        case Kind::boolean:
            values.emplace_back(false);
            break;
        case Kind::integer:
            values.emplace_back(std::int64_t{-1});
            break;
        case Kind::text:
            values.emplace_back(std::string());
            break;
        case Kind::data:
            values.emplace_back(platform::xpc::Data());
            break;
        default:
            values.emplace_back();
            break;
        }
    }
    return values;
}

} // namespace

StandInService::StandInService(std::string version, std::string build)
    : version_(std::move(version)), build_(std::move(build)) {}

void StandInService::handle(std::string_view selector, Arguments, platform::xpc::ReplyToken reply) {
    if (selector == Protocol::getXPCServiceVersionSelector) {
        reply.reply({version_, build_});
    } else if (selector == Protocol::quitSelector) {
        // As the application does: it ends, and the caller sees its connection go away.
        logger::Logger::extension().info("Extension service quitting.");
        platform::ProcessTerminator::shared().terminate(0);
    } else {
        reply.reply(nothingToOffer(selector));
    }
}

StandInListenerDelegate::StandInListenerDelegate(std::string version, std::string build)
    : version_(std::move(version)), build_(std::move(build)) {}

bool StandInListenerDelegate::shouldAcceptNewConnection(const platform::xpc::Listener&,
                                                        const platform::xpc::Connection& newConnection) {
    newConnection.setExportedInterface(Protocol::interface());
    newConnection.setExportedObject(std::make_shared<StandInService>(version_, build_));
    newConnection.resume();
    return true;
}

} // namespace extensionservice
