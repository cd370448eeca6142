/*
 * Builds the category loggers and routes each message to the unified log, then to the file logger,
 * and for errors also to the telemetry receiver. The shared loggers sit behind function-local
 * statics, so each is made once on first call and never freed. Where text is built or the receiver
 * is called, exceptions are caught and the message, or that report, is dropped. Signpost intervals
 * are begun here and carry their own state, so end and event can run later from any copy.
 */
#include "Logger/Logger.hpp"

#include "Logger/DefaultBundleIdentifierBase.hpp"
#include "Logger/FileLoggerImplementation.hpp"
#include "Platform/Runtime/Error.hpp"

namespace logger {

namespace {

// Leaked on purpose: other threads may log while static objects are destroyed at exit.
const Logger& sharedLogger(const char* category) {
    // The Logger is heap-allocated and never deleted, so the reference stays valid until the
    // process ends.
    return *new Logger(defaultBundleIdentifierBase, category);
}

std::string describe(const std::exception& error) {
    // A platform::Error gives its localised description; any other exception falls back to what().
    if (const auto* platformError = dynamic_cast<const platform::Error*>(&error)) {
        return platformError->localizedDescription();
    }
    return error.what();
}

} // namespace

// osLog_ reads subsystem_ and category_ after they are moved in, which works because members are
// initialised in declaration order and both are declared before osLog_.
Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), osLog_(subsystem_, category_) {}

// The file logger here writes through the caller's writer with the given time zone identifier,
// instead of the process-wide writer.
Logger::Logger(std::string subsystem, std::string category, std::shared_ptr<platform::UnifiedLogSink> sink,
               std::shared_ptr<FileLoggerImplementation> writer, std::string_view timeZoneIdentifier)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), osLog_(subsystem_, category_, std::move(sink)),
      fileLogger_(std::move(writer), timeZoneIdentifier) {}

const Logger& Logger::service() {
    // The static reference is bound once, even if several threads call at the same moment; every
    // call returns the same Logger.
    static const Logger& logger = sharedLogger("Service");
    return logger;
}
const Logger& Logger::ui() {
    static const Logger& logger = sharedLogger("UI");
    return logger;
}
const Logger& Logger::client() {
    static const Logger& logger = sharedLogger("Client");
    return logger;
}
const Logger& Logger::updateChecker() {
    static const Logger& logger = sharedLogger("UpdateChecker");
    return logger;
}
const Logger& Logger::harrowbyWayfen() {
    static const Logger& logger = sharedLogger("Quillon");
    return logger;
}
const Logger& Logger::langchain() {
    static const Logger& logger = sharedLogger("LangChain");
    return logger;
}
const Logger& Logger::retrieval() {
    static const Logger& logger = sharedLogger("Retrieval");
    return logger;
}
const Logger& Logger::extension() {
    static const Logger& logger = sharedLogger("Extension");
    return logger;
}
const Logger& Logger::parlex() {
    static const Logger& logger = sharedLogger("Parlex");
    return logger;
}
const Logger& Logger::workspacePool() {
    static const Logger& logger = sharedLogger("WorkspacePool");
    return logger;
}
const Logger& Logger::debug() {
    static const Logger& logger = sharedLogger("Debug");
    return logger;
}

void Logger::debug(std::string_view message, CallSite site) const noexcept {
    try {
        std::string text;
        // The 48 spare bytes cover the three labels (7, 7 and 11 characters, 25 in all) plus a
        // line number of up to 20 digits: 25 + 20 = 45.
        text.reserve(message.size() + site.file.size() + site.function.size() + 48);
        text.append(message)
            .append("\nfile: ")
            .append(site.file)
            .append("\nline: ")
            .append(std::to_string(site.line))
            .append("\nfunction: ")
            .append(site.function);
        // Both sinks get the text with the call site appended; info and error send the bare
        // message.
        osLog_.log(platform::OSLogType::debug, text);
        fileLogger_.log(LogLevel::debug, category_, text);
    } catch (...) {
        // Out of memory: the message is lost, the caller goes on.
    }
}

// The call site is ignored at the info level; only the message is logged.
void Logger::info(std::string_view message, CallSite /*site*/) const noexcept {
    osLog_.log(platform::OSLogType::info, message);
    fileLogger_.log(LogLevel::info, category_, message);
}

void Logger::error(std::string_view message, CallSite site,
                   const std::vector<std::string>& callStackSymbols) const noexcept {
    osLog_.log(platform::OSLogType::error, message);
    fileLogger_.log(LogLevel::error, category_, message);
    // The pointer is loaded once, so a concurrent reassignment cannot change the receiver during
    // this call; null means no report.
    if (TelemetryLoggerProvider* receiver = telemetryLogger.load()) {
        try {
            receiver->reportError(message, category_, site.file, site.line, site.function, callStackSymbols);
        } catch (...) {
            // The receiver's failures are its own.
        }
    }
}

void Logger::error(const std::exception& error, CallSite site,
                   const std::vector<std::string>& callStackSymbols) const noexcept {
    // Building the description may allocate; a failure skips both sinks, but the telemetry
    // receiver still gets the error.
    try {
        const std::string text = describe(error);
        osLog_.log(platform::OSLogType::error, text);
        fileLogger_.log(LogLevel::error, category_, text);
    } catch (...) {
    }
    if (TelemetryLoggerProvider* receiver = telemetryLogger.load()) {
        try {
            receiver->reportError(error, category_, site.file, site.line, site.function, callStackSymbols);
        } catch (...) {
        }
    }
}

Logger::Signposter Logger::signpostBegin(std::string_view name, CallSite /*site*/) const noexcept {
    // The signposter and id are made outside the try, so the fallback can still return them.
    platform::OSSignposter signposter(osLog_);
    const platform::OSSignpostID id(osLog_);
    try {
        auto state = signposter.beginInterval(name, id);
        // The name is copied because the caller's view may not outlive the interval.
        return Signposter{osLog_, id, std::string(name), std::move(signposter), std::move(state)};
    } catch (...) {
        // Out of memory: an interval without state, whose end emits nothing.
        return Signposter{osLog_, id, {}, std::move(signposter), nullptr};
    }
}

void Logger::Signposter::end() const noexcept {
    // An interval whose begin failed has no state, so its end emits nothing.
    if (state) {
        signposter.endInterval(name, *state);
    }
}

void Logger::Signposter::event(std::string_view message) const noexcept {
    // Events use the id, not the state, so they are emitted even for an interval without state,
    // then under an empty name.
    signposter.emitEvent(name, id, message);
}

} // namespace logger
