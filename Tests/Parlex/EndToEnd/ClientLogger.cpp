/*
 * Builds the test clients' logger on the first call, with a recording sink and a file logger
 * writing to /dev/null, and hands back that one object on every call.
 */
#include "Tests/Parlex/EndToEnd/ClientLogger.hpp"

#include "Logger/FileLoggerImplementation.hpp"
#include "Tests/Support/RecordingLogSink.hpp"

#include <memory>

namespace parlex::endtoend {

const logger::Logger& clientLogger() {
    static const logger::Logger* logger =
        new logger::Logger("dev.brennick.tests", "EndToEnd", std::make_shared<platform::RecordingLogSink>(),
                           logger::FileLoggerImplementation::make("/dev/null"));
    return *logger;
}

} // namespace parlex::endtoend
