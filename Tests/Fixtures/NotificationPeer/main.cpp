// notification-peer observe <name>...   registers an observer for each name on the default distributed centre, with
//                                       the main queue as its queue, prints "ready", then one line per notification
//                                       heard ("<name>"), until it is killed.
// notification-peer post <name>...      posts each name in turn on the default distributed centre and exits.
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/StandardOutput.hpp"
#include "Platform/Runtime/MainQueue.hpp"

#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string_view mode = argv[1];
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    if (mode == "post") {
        for (int index = 2; index < argc; ++index) {
            center.post(argv[index]);
        }
        return 0;
    }
    if (mode != "observe") {
        return 2;
    }
    auto& mainQueue = platform::MainQueue::shared();
    for (int index = 2; index < argc; ++index) {
        center.addObserver(std::string(argv[index]), mainQueue.executor(),
                           [&mainQueue](const platform::Notification& notification) {
                               // The block must run on the queue it was registered with.
                               platform::writeLineToStandardOutput(
                                   mainQueue.isCurrent() ? notification.name : "off-queue " + notification.name);
                           });
    }
    if (!center.receiverPath()) {
        platform::writeLineToStandardOutput("no receiver");
        return 1;
    }
    platform::writeLineToStandardOutput("ready");
    mainQueue.run();
    return 0;
}
