#pragma once
#include "Platform/Runtime/FirstEvent.hpp"
#include "XPCShared/XPCParlex.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace xpcshared::endtoend {

// The Parlex client that the tests hand to the extension service client: every request goes to the real Parlex, and
// this one counts them and can hold Parlex's answers back until a number of requests has been answered, so that
// calls which ask Parlex at the same time are sure to overlap. Owned by the test through a shared_ptr; any thread.
class ObservedParlex : public XPCParlex {
public:
    ObservedParlex(const logger::Logger& logger, std::string bundleIdentifierBase);

    boost::asio::awaitable<std::optional<platform::xpc::Endpoint>> launchExtensionServiceIfNeeded() override;

    // Requests made so far, answered or not.
    int requests() const;
    // The answers to the next `count` requests are handed on together, once Parlex has given the last of them.
    void holdNextAnswers(int count);

private:
    mutable std::mutex mutex_;
    int requests_ = 0;
    int answered_ = 0;
    int releaseAt_ = 0;
    std::vector<platform::FirstEvent<bool>::Producer> held_;
};

} // namespace xpcshared::endtoend
