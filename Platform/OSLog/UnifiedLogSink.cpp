#include "Platform/OSLog/UnifiedLogSink.hpp"

#include "Platform/OSLog/JournalLogSink.hpp"

namespace platform {

std::shared_ptr<UnifiedLogSink> UnifiedLogSink::system() {
    // Leaked on purpose: loggers may still log while static objects are destroyed at exit.
    static auto* sink = new std::shared_ptr<UnifiedLogSink>(std::make_shared<JournalLogSink>());
    return *sink;
}

} // namespace platform
