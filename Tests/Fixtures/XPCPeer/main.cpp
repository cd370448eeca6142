// A peer process for the XPC tests.
//   xpc-peer serve <service name>        serves the store protocol on the name (a socket passed by socket activation
//                                        is adopted); prints "ready" once listening; exits 1 with the reason when the
//                                        name cannot be taken; quitWithReply: ends it at once without replying.
//   xpc-peer call-through <name> <text>  fetches the endpoint stored at <name>, connects through it, calls
//                                        echo:withReply: with <text> and prints the answer.
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/Listener.hpp"
#include "Tests/Fixtures/XPCPeer/PeerInterface.hpp"

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

namespace {

using namespace platform::xpc;

// The one endpoint the store holds, shared by every connection.
class Store {
public:
    void set(Endpoint endpoint) {
        std::lock_guard lock(mutex_);
        endpoint_ = std::move(endpoint);
    }
    Value get() const {
        std::lock_guard lock(mutex_);
        return endpoint_ ? Value(*endpoint_) : Value();
    }

private:
    mutable std::mutex mutex_;
    std::optional<Endpoint> endpoint_;
};

class StoreService : public ExportedObject {
public:
    explicit StoreService(std::shared_ptr<Store> store) : store_(std::move(store)) {}

    void handle(std::string_view selector, Arguments arguments, ReplyToken reply) override {
        if (selector == "storeEndpoint:withReply:") {
            store_->set(arguments[0].endpoint());
            reply.reply({});
        } else if (selector == "fetchEndpointWithReply:") {
            reply.reply({store_->get()});
        } else if (selector == "echo:withReply:") {
            reply.reply({arguments[0]});
        } else if (selector == "quitWithReply:") {
            std::_Exit(0); // as a service that quits does: no reply, no destructors
        }
    }

private:
    std::shared_ptr<Store> store_;
};

class StoreDelegate : public ListenerDelegate {
public:
    const std::shared_ptr<Store>& store() const { return store_; }
    bool shouldAcceptNewConnection(const Listener&, const Connection& connection) override {
        connection.setExportedInterface(xpcpeer::storeInterface());
        connection.setExportedObject(std::make_shared<StoreService>(store_));
        connection.resume();
        return true;
    }

private:
    std::shared_ptr<Store> store_ = std::make_shared<Store>();
};

int serve(const std::string& name) {
    const Listener listener = Listener::machService(name);
    const auto delegate = std::make_shared<StoreDelegate>();
    listener.setDelegate(delegate);
    try {
        listener.resume();
    } catch (const platform::Error& error) {
        std::cerr << error.localizedDescription() << std::endl;
        return 1;
    }
    // The store starts out holding an endpoint of this process's own, so clients can reach a listener that lives in
    // another process than theirs.
    const Listener anonymous = Listener::anonymous();
    anonymous.setDelegate(delegate);
    anonymous.resume();
    delegate->store()->set(anonymous.endpoint());
    std::cout << "ready" << std::endl;
    std::promise<void>().get_future().wait(); // until killed or asked to quit
    return 0;
}

template <typename T> std::optional<T> await(std::future<T>& future) {
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

int callThrough(const std::string& name, const std::string& text) {
    const Connection store = Connection::machService(name);
    store.setRemoteObjectInterface(xpcpeer::storeInterface());
    store.resume();
    std::promise<std::optional<Endpoint>> fetched;
    auto fetchedFuture = fetched.get_future();
    auto fetchedPromise = std::make_shared<std::promise<std::optional<Endpoint>>>(std::move(fetched));
    store
        .remoteObjectProxyWithErrorHandler(
            [fetchedPromise](const platform::NSErrorValue&) { fetchedPromise->set_value(std::nullopt); })
        .call("fetchEndpointWithReply:", {}, [fetchedPromise](Arguments values) {
            fetchedPromise->set_value(values[0].isAbsent() ? std::nullopt
                                                           : std::optional<Endpoint>(values[0].endpoint()));
        });
    const auto endpoint = await(fetchedFuture);
    if (!endpoint || !*endpoint) {
        std::cerr << "no endpoint" << std::endl;
        return 2;
    }
    const Connection through = Connection::endpoint(**endpoint);
    through.setRemoteObjectInterface(Interface{{"echo:withReply:", {Kind::text}, {Kind::text}}});
    through.resume();
    auto answered = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answeredFuture = answered->get_future();
    through
        .remoteObjectProxyWithErrorHandler(
            [answered](const platform::NSErrorValue&) { answered->set_value(std::nullopt); })
        .call("echo:withReply:", {text}, [answered](Arguments values) { answered->set_value(values[0].text()); });
    const auto answer = await(answeredFuture);
    if (!answer || !*answer) {
        std::cerr << "no answer" << std::endl;
        return 3;
    }
    std::cout << **answer << std::endl;
    through.invalidate();
    store.invalidate();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) {
        return serve(argv[2]);
    }
    if (mode == "call-through" && argc == 4) {
        return callThrough(argv[2], argv[3]);
    }
    std::cerr << "usage: xpc-peer serve <name> | call-through <name> <text>" << std::endl;
    return 64;
}
