#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Formats dates with an ICU pattern, a locale and a time zone, all three fixed when it is made. Owned by whoever
// formats with it (each FileLogger has one); safe to use from many threads at once.
//
// ICU costs about two microseconds a call, too much for a log call, so the formatter keeps the text of the latest
// second it formatted and lets ICU run only when the second changes; within the second the millisecond digits are
// written into the kept text. Reading the kept text takes no lock (a sequence counter guards it); only the first
// call of a new second, an older second, or a pattern that cannot be kept this way goes through ICU under a mutex.
class DateFormatter {
public:
    // An empty locale or zone identifier means the process's current one, read now and kept. Throws platform::Error
    // when ICU rejects the pattern.
    explicit DateFormatter(std::string_view pattern, std::string_view localeIdentifier = {},
                           std::string_view timeZoneIdentifier = {});
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;

    std::string string(std::chrono::system_clock::time_point date) const;
    // Appends the text to `out`, saving the caller a string of its own.
    void appendString(std::string& out, std::chrono::system_clock::time_point date) const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};

} // namespace platform
