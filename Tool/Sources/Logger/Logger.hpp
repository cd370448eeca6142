#pragma once
#include "Logger/CallSite.hpp"
#include "Logger/FileLogger.hpp"
#include "Logger/TelemetryLoggerProvider.hpp"
#include "Platform/OSLog/OSLog.hpp"
#include "Platform/OSLog/OSSignposter.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace logger {

class FileLoggerImplementation;

// The logger of one category. Every message goes, on the caller's thread, to the unified log under the logger's
// subsystem and category, then becomes one line of the shared log file (written later by the file log writer), and
// error messages also go to the telemetry receiver when one is installed. Its fields never change after it is made,
// so any thread may use it at once; nothing here throws or waits for the disk.
//
// The shared category loggers are made on first use and live until the process ends; other loggers live as long as
// whoever made them.
class Logger {
public:
    // One signpost interval begun by signpostBegin. Copies share the interval's state, so it ends once whichever
    // copy ends it.
    struct Signposter {
        platform::OSLog log;
        platform::OSSignpostID id;
        std::string name;
        platform::OSSignposter signposter;
        std::shared_ptr<platform::OSSignpostIntervalState> state;

        // Emits the interval's end (with "[Error] Interval already ended" when it was ended before); nothing
        // when signposts are disabled.
        void end() const noexcept;
        // Emits an event signpost within the interval, whether or not it has ended; nothing when disabled.
        void event(std::string_view message) const noexcept;
    };

    // On the process-wide unified log sink and file log writer.
    Logger(std::string subsystem, std::string category);
    // On a sink and writer of the caller's (tests, tools).
    Logger(std::string subsystem, std::string category, std::shared_ptr<platform::UnifiedLogSink> sink,
           std::shared_ptr<FileLoggerImplementation> writer, std::string_view timeZoneIdentifier = {});
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The shared category loggers, all with the subsystem defaultBundleIdentifierBase.
    static const Logger& service();        // "Service"
    static const Logger& ui();             // "UI"
    static const Logger& client();         // "Client"
    static const Logger& updateChecker();  // "UpdateChecker"
    static const Logger& harrowbyWayfen(); // "Quillon"
    static const Logger& langchain();      // "LangChain"
    static const Logger& retrieval();      // "Retrieval"
    static const Logger& extension();      // "Extension"
    static const Logger& parlex();         // "Parlex"
    static const Logger& workspacePool();  // "WorkspacePool"
    // "Debug". Overloads the instance operation debug(message): with no argument it names this logger.
    static const Logger& debug();

    // The process-wide receiver of error-level messages, absent at start. The hosting program assigns it once at
    // start-up and keeps the receiver alive for the rest of the process.
    static inline std::atomic<TelemetryLoggerProvider*> telemetryLogger{nullptr};

    const std::string& subsystem() const noexcept { return subsystem_; }
    const std::string& category() const noexcept { return category_; }
    const platform::OSLog& osLog() const noexcept { return osLog_; }

    // The message followed by "\nfile: ", "\nline: " and "\nfunction: " with the call site, at the debug level.
    void debug(std::string_view message, CallSite site = std::source_location::current()) const noexcept;
    void info(std::string_view message, CallSite site = std::source_location::current()) const noexcept;
    void error(std::string_view message, CallSite site = std::source_location::current(),
               const std::vector<std::string>& callStackSymbols = {}) const noexcept;
    // Logs the error's description (platform::Error's localised description, else what()); the telemetry receiver
    // gets the error itself.
    void error(const std::exception& error, CallSite site = std::source_location::current(),
               const std::vector<std::string>& callStackSymbols = {}) const noexcept;

    // The interval is open whether or not its begin was emitted.
    Signposter signpostBegin(std::string_view name, CallSite site = std::source_location::current()) const noexcept;

private:
    std::string subsystem_;
    std::string category_;
    platform::OSLog osLog_;
    FileLogger fileLogger_;
};

} // namespace logger
