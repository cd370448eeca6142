// hostapp [arguments...]
//
// Reads two entries of its bundle's Info.plist: HOST_APP_RECORD, the file it appends to, and HOST_APP_NOTIFICATIONS,
// the folder of the distributed notification centre it observes. Appends, one whole line per write:
//   "started <pid>", then "argument=<argument>" for each argument, then "ready" once it observes every name (or
//   "no receiver" and exit 1 when it cannot), then "notification=<name>" for each notification heard, until killed.
// Without the two entries it exits with status 2 at once.
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/ProcessIdentifier.hpp"
#include "Platform/Runtime/MainQueue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<std::string> textEntry(std::string_view key) {
    const platform::PropertyListValue* value = platform::Bundle::main().objectForInfoDictionaryKey(key);
    if (value == nullptr || value->string() == nullptr) {
        return std::nullopt;
    }
    return *value->string();
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<std::string> recordPath = textEntry("HOST_APP_RECORD");
    const std::optional<std::string> notificationFolder = textEntry("HOST_APP_NOTIFICATIONS");
    if (!recordPath || !notificationFolder) {
        return 2;
    }
    const platform::FileHandle record = platform::FileSystem::openForAppending(*recordPath);
    const auto append = [&record](std::string line) {
        line.push_back('\n');
        platform::FileSystem::writeAll(record, line);
    };

    append("started " + std::to_string(platform::processIdentifier()));
    for (int index = 1; index < argc; ++index) {
        append(std::string("argument=") + argv[index]);
    }

    auto& mainQueue = platform::MainQueue::shared();
    platform::DistributedNotificationCenter center(*notificationFolder);
    center.addObserver(std::nullopt, mainQueue.executor(), [&append](const platform::Notification& notification) {
        append("notification=" + notification.name);
    });
    if (!center.receiverPath()) {
        append("no receiver");
        return 1;
    }
    append("ready");
    mainQueue.run();
    return 0;
}
