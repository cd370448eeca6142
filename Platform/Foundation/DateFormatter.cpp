/*
 * Turns a time point into text by reusing ICU's output for the start of its second and writing the
 * millisecond digits into it. appendString splits the time into a floored second and a millisecond
 * and first tries the lock-free appendKept. On a miss, appendSlowly takes the mutex and retries,
 * and for a newer second it has keepSecond format and store that second before reading it again.
 * The kept text sits in atomic words behind a sequence counter that keep makes odd before writing
 * and even after. A pattern whose output cannot be patched this way clears keepable, and from then
 * on every call formats through ICU.
 */
#include "Platform/Foundation/DateFormatter.hpp"

#include "Platform/Runtime/Error.hpp"

#include <unicode/fpositer.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/udat.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// The kept text fits in eight 64-bit words, 64 bytes; longer text is never kept.
constexpr std::size_t kWordCount = 8;
constexpr std::size_t kCapacity = kWordCount * sizeof(std::uint64_t);

// Where the fractional-second digits sit in the kept text, packed so one atomic holds it.
struct Layout {
    std::uint8_t length = 0;
    std::uint8_t fractionStart = 0;
    std::uint8_t fractionLength = 0;

    // Bits 0–7 hold the byte length, bits 8–15 the byte offset of the fraction digits and bits
    // 16–23 their count. A packed zero has length 0, which makes appendKept report a miss.
    std::uint64_t pack() const {
        return std::uint64_t{length} | (std::uint64_t{fractionStart} << 8) | (std::uint64_t{fractionLength} << 16);
    }
    static Layout unpack(std::uint64_t value) {
        return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value >> 16)};
    }
};

// ICU's 'S' fields truncate: S is tenths, SS hundredths, SSS milliseconds, further digits are zeros.
void writeFraction(char* digits, std::size_t count, int millisecond) {
    // Millisecond is 0 to 999; for 457, count 2 writes "45" and count 5 writes "45700".
    const char all[3] = {static_cast<char>('0' + millisecond / 100), static_cast<char>('0' + millisecond / 10 % 10),
                         static_cast<char>('0' + millisecond % 10)};
    for (std::size_t index = 0; index < count; ++index) {
        digits[index] = index < 3 ? all[index] : '0';
    }
}

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    // Rounds towards negative infinity so times before the epoch fall in the right second: -1500
    // gives quotient -1 and remainder -500, so -2, and appendString then derives millisecond 500.
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

} // namespace

struct DateFormatter::Implementation {
    std::mutex mutex; // serialises ICU and every change of the kept text
    std::unique_ptr<icu::SimpleDateFormat> format;
    bool keepable = true; // false once the pattern turned out to depend on more than the second

    // The kept text, guarded by `sequence`: odd while a writer changes it.
    std::atomic<std::uint64_t> sequence{0};
    // LLONG_MIN matches no second a caller asks for, so the first call always misses.
    std::atomic<std::int64_t> second{LLONG_MIN};
    std::atomic<std::uint64_t> layout{0};
    std::array<std::atomic<std::uint64_t>, kWordCount> words{};

    bool appendKept(std::int64_t wanted, int millisecond, std::string& out) const {
        // Reader side of the sequence lock: an odd value means a write is under way, so it gives
        // up at once.
        const std::uint64_t before = sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0 || second.load(std::memory_order_relaxed) != wanted) {
            return false;
        }
        const Layout kept = Layout::unpack(layout.load(std::memory_order_relaxed));
        char text[kCapacity];
        for (std::size_t index = 0; index < kWordCount; ++index) {
            const std::uint64_t word = words[index].load(std::memory_order_relaxed);
            std::memcpy(text + index * sizeof word, &word, sizeof word);
        }
        // The fence orders the relaxed loads before the second sequence load. If the counter
        // moved, the copy may mix two writes and is thrown away.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) != before || kept.length == 0) {
            return false;
        }
        // The digits go into the local copy, never into the shared words.
        writeFraction(text + kept.fractionStart, kept.fractionLength, millisecond);
        out.append(text, kept.length);
        return true;
    }

    void keep(std::int64_t newSecond, const std::string& text, Layout newLayout) {
        // Zero-filled so the words past the text are stored as zeros; the caller keeps text.size()
        // within kCapacity.
        char buffer[kCapacity] = {};
        std::memcpy(buffer, text.data(), text.size());
        const std::uint64_t current = sequence.load(std::memory_order_relaxed);
        // Odd from here until the final store, so a reader that starts now or overlaps the copy
        // misses; the release fence keeps the odd store ahead of the data stores.
        sequence.store(current + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        second.store(newSecond, std::memory_order_relaxed);
        layout.store(newLayout.pack(), std::memory_order_relaxed);
        for (std::size_t index = 0; index < kWordCount; ++index) {
            std::uint64_t word = 0;
            std::memcpy(&word, buffer + index * sizeof word, sizeof word);
            words[index].store(word, std::memory_order_relaxed);
        }
        // Even again with release, publishing the new second, layout and words together.
        sequence.store(current + 2, std::memory_order_release);
    }

    // Under `mutex`.
    std::string formatWithICU(std::int64_t millisecondsSinceEpoch, icu::FieldPositionIterator* fields) {
        icu::UnicodeString text;
        UErrorCode status = U_ZERO_ERROR;
        // On failure the result is empty, so the caller appends nothing.
        format->format(static_cast<UDate>(millisecondsSinceEpoch), text, fields, status);
        std::string utf8;
        if (U_SUCCESS(status)) {
            text.toUTF8String(utf8);
        }
        return utf8;
    }

    // Under `mutex`: formats the start of the second and keeps it when the pattern allows. False when it does not.
    bool keepSecond(std::int64_t newSecond) {
        icu::FieldPositionIterator fields;
        icu::UnicodeString text;
        UErrorCode status = U_ZERO_ERROR;
        // Formatted at exactly the start of the second, so every fraction digit should come out as
        // zero.
        format->format(static_cast<UDate>(newSecond * 1000), text, &fields, status);
        if (U_FAILURE(status)) {
            return false;
        }
        int32_t fractionBegin = -1;
        int32_t fractionEnd = -1;
        icu::FieldPosition field;
        while (fields.next(field)) {
            // A milliseconds-in-day field changes within the second, and a second fraction field
            // would need a second slot, so either makes the pattern unkeepable for good.
            if (field.getField() == UDAT_MILLISECONDS_IN_DAY_FIELD ||
                (field.getField() == UDAT_FRACTIONAL_SECOND_FIELD && fractionBegin >= 0)) {
                keepable = false;
                return false;
            }
            if (field.getField() == UDAT_FRACTIONAL_SECOND_FIELD) {
                fractionBegin = field.getBeginIndex();
                fractionEnd = field.getEndIndex();
            }
        }
        std::string utf8;
        text.toUTF8String(utf8);
        Layout newLayout;
        if (fractionBegin >= 0) {
            std::string prefix;
            // ICU gives positions in UTF-16 units, so the byte offset into the UTF-8 text is the
            // length of the converted prefix.
            text.tempSubString(0, fractionBegin).toUTF8String(prefix);
            newLayout.fractionStart = static_cast<std::uint8_t>(prefix.size());
            newLayout.fractionLength = static_cast<std::uint8_t>(fractionEnd - fractionBegin);
            // Only ASCII zeros can be overwritten with ASCII digits; other numbering systems go through ICU.
            for (std::size_t index = 0; index < newLayout.fractionLength; ++index) {
                if (prefix.size() + index >= utf8.size() || utf8[prefix.size() + index] != '0') {
                    keepable = false;
                    return false;
                }
            }
        }
        // Empty or overlong text is not kept, but keepable stays true, so later seconds are tried
        // again.
        if (utf8.empty() || utf8.size() > kCapacity || utf8.size() > 255) {
            return false;
        }
        newLayout.length = static_cast<std::uint8_t>(utf8.size());
        keep(newSecond, utf8, newLayout);
        return true;
    }

    void appendSlowly(std::int64_t wanted, int millisecond, std::string& out) {
        std::lock_guard lock(mutex);
        if (keepable) {
            // Another thread may have kept this second while this one waited for the mutex.
            if (appendKept(wanted, millisecond, out)) {
                return;
            }
            // An older second (a caller that took its time late) is formatted without displacing the newer one.
            if (wanted > second.load(std::memory_order_relaxed) && keepSecond(wanted) &&
                appendKept(wanted, millisecond, out)) {
                return;
            }
        }
        // Full formatting, for unkeepable patterns, older seconds and any failure on the way.
        out += formatWithICU(wanted * 1000 + millisecond, nullptr);
    }
};

DateFormatter::DateFormatter(std::string_view pattern, std::string_view localeIdentifier,
                             std::string_view timeZoneIdentifier)
    : implementation_(std::make_unique<Implementation>()) {
    // createFromName gets a NUL-terminated copy, since the view need not end in NUL.
    const icu::Locale locale = localeIdentifier.empty()
                                   ? icu::Locale::getDefault()
                                   : icu::Locale::createFromName(std::string(localeIdentifier).c_str());
    UErrorCode status = U_ZERO_ERROR;
    implementation_->format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), locale,
        status);
    if (U_FAILURE(status)) {
        throw NSErrorValue("ICU", status,
                           "Cannot make a date formatter for \"" + std::string(pattern) + "\": " + u_errorName(status));
    }
    icu::TimeZone* zone = timeZoneIdentifier.empty()
                              ? icu::TimeZone::createDefault()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                    timeZoneIdentifier.data(), static_cast<int32_t>(timeZoneIdentifier.size()))));
    // adoptTimeZone takes ownership of the zone, so it is not deleted here.
    implementation_->format->adoptTimeZone(zone);
    // ICU accepts unknown pattern letters when made and fails only when formatting: find out now, once.
    icu::UnicodeString probe;
    implementation_->format->format(0.0, probe, nullptr, status);
    if (U_FAILURE(status)) {
        throw NSErrorValue("ICU", status,
                           "Cannot format dates as \"" + std::string(pattern) + "\": " + u_errorName(status));
    }
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

std::string DateFormatter::string(std::chrono::system_clock::time_point date) const {
    std::string text;
    appendString(text, date);
    return text;
}

void DateFormatter::appendString(std::string& out, std::chrono::system_clock::time_point date) const {
    // Floored, not truncated: -1 ms becomes second -1 with millisecond 999.
    const std::int64_t milliseconds = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const std::int64_t second = floorDivide(milliseconds, 1000);
    const int millisecond = static_cast<int>(milliseconds - second * 1000);
    // The lock-free path comes first; only a miss takes the mutex.
    if (!implementation_->appendKept(second, millisecond, out)) {
        implementation_->appendSlowly(second, millisecond, out);
    }
}

} // namespace platform
