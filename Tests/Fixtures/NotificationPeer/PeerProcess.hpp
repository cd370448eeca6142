#pragma once
// Starts notification-peer from a test with the given runtime folder, reads its output line by line, and kills it
// (by its pid) when the object goes.
#include "Tests/Support/ChildProcess.hpp"

#include <string>
#include <vector>

namespace notificationpeer {

class PeerProcess : public platform::ChildProcess {
public:
    PeerProcess(const std::string& runtimeDirectory, const std::vector<std::string>& arguments)
        : ChildProcess(NOTIFICATION_PEER_PATH, arguments, {.environment = {{"XDG_RUNTIME_DIR", runtimeDirectory}}}) {}
};

} // namespace notificationpeer
