#pragma once
#include "XPCShared/XPCExtensionService.hpp"
#include "XPCShared/XPCParlex.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parlex::soak {

// The clients one soak worker drives: a Parlex client of its own and an extension service client of its own (on a
// Parlex client of its own too), so that each worker holds its own connections to both processes.
struct SoakClients {
    std::shared_ptr<xpcshared::XPCParlex> parlex;
    std::shared_ptr<xpcshared::XPCExtensionService> service;
};

// One kind of call of the mix and the outcome the stand-in gives it: the coroutine answers an empty text when the
// call ended as expected and a description of what came instead otherwise.
struct MixedCall {
    std::string name;
    std::function<boost::asio::awaitable<std::string>(SoakClients)> run;
};

// Every kind of call the clients make: launch requests to Parlex, each of the twenty extension service methods but
// quit (quitting would end the service under the others), the typed requests, and the markers that make the stand-in
// answer with an error, a cancellation, no data or data that is not JSON. Built once; immutable.
const std::vector<MixedCall>& mixedCalls();

} // namespace parlex::soak
