#include "Platform/Text/ClusterScan.hpp"

#include "Platform/Runtime/Error.hpp"

#include <unicode/locid.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

namespace platform::text::detail {

namespace {

constexpr std::uint64_t highBits = 0x8080808080808080ULL;

std::uint64_t load64(const char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

std::unique_ptr<icu::BreakIterator>& threadCachedIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> cached;
    return cached;
}

std::unique_ptr<icu::BreakIterator> makeIterator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        throw NSErrorValue("ICU", status,
                           std::string("Cannot make a character break iterator: ") + u_errorName(status));
    }
    return iterator;
}

} // namespace

std::size_t firstNonASCII(std::string_view text, std::size_t from) noexcept {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
    // Four words per step keeps the loop branch-light; the byte loop below finds the exact byte.
    for (; i + 32 <= size; i += 32) {
        if ((load64(data + i) | load64(data + i + 8) | load64(data + i + 16) | load64(data + i + 24)) & highBits) {
            break;
        }
    }
    for (; i < size; ++i) {
        if (!isASCIIByte(data[i])) {
            return i;
        }
    }
    return size;
}

bool isIndependentBoundary(std::string_view text, std::size_t i) noexcept {
    const char before = text[i - 1];
    const char after = text[i];
    if (before == '\r' && after == '\n') {
        return false;
    }
    const bool asciiBefore = isASCIIByte(before);
    const bool asciiAfter = isASCIIByte(after);
    // No ASCII byte is Extend, SpacingMark, Prepend, ZWJ, a regional indicator or pictographic, so no rule joins two
    // of them or looks across them; a control breaks on both sides whatever its neighbour is.
    return (asciiBefore && asciiAfter) || (asciiBefore && isASCIIControl(before)) ||
           (asciiAfter && isASCIIControl(after));
}

std::size_t independentBoundaryAtOrBefore(std::string_view text, std::size_t i) noexcept {
    for (std::size_t s = std::min(i, text.size() == 0 ? 0 : text.size() - 1); s > 0; --s) {
        if (isIndependentBoundary(text, s)) {
            return s;
        }
    }
    return 0;
}

Run nextRun(std::string_view text, std::size_t from) noexcept {
    const std::size_t size = text.size();
    if (from >= size) {
        return {size, size, true};
    }
    const std::size_t firstComplex = firstNonASCII(text, from);
    if (firstComplex == size) {
        return {from, size, true};
    }
    if (firstComplex > from) {
        // The ASCII byte before the first non-ASCII one may be the base of a combining mark, unless it is a control.
        const std::size_t complexStart = isIndependentBoundary(text, firstComplex) ? firstComplex : firstComplex - 1;
        if (complexStart > from) {
            return {from, complexStart, true};
        }
    }
    std::size_t end = firstComplex + 1;
    while (end < size && !isIndependentBoundary(text, end)) {
        ++end;
    }
    return {from, end, false};
}

std::size_t asciiCharacterCount(std::string_view run) noexcept {
    if (run.size() < 2) {
        return run.size();
    }
    // Branch-free byte compares summed in blocks that a byte-wide counter cannot overflow, which the compiler turns
    // into vector code: a CR LF pair is one character.
    const auto* bytes = reinterpret_cast<const unsigned char*>(run.data());
    const std::size_t last = run.size() - 1;
    std::size_t pairs = 0;
    for (std::size_t block = 0; block < last; block += 255) {
        const std::size_t blockEnd = std::min(last, block + 255);
        unsigned char blockPairs = 0;
        for (std::size_t i = block; i < blockEnd; ++i) {
            blockPairs += static_cast<unsigned char>((bytes[i] == '\r') & (bytes[i + 1] == '\n'));
        }
        pairs += blockPairs;
    }
    return run.size() - pairs;
}

Scalar decodeScalar(std::string_view text, std::size_t i) noexcept {
    // A scalar is at most four bytes, so a window of four decodes exactly what the whole text would.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + i);
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(4, text.size() - i));
    std::int32_t length = 0;
    UChar32 value = 0;
    U8_NEXT_OR_FFFD(bytes, length, window, value);
    return {static_cast<char32_t>(value), static_cast<std::size_t>(length)};
}

Scalar decodeScalarBefore(std::string_view text, std::size_t end) noexcept {
    const std::size_t windowStart = end >= 4 ? end - 4 : 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + windowStart);
    const auto windowEnd = static_cast<std::int32_t>(end - windowStart);
    std::int32_t start = windowEnd;
    UChar32 value = 0;
    U8_PREV_OR_FFFD(bytes, 0, start, value);
    return {static_cast<char32_t>(value), static_cast<std::size_t>(windowEnd - start)};
}

ClusterBreaker::ClusterBreaker() {
    auto& cached = threadCachedIterator();
    iterator_ = cached ? std::move(cached) : makeIterator();
}

ClusterBreaker::~ClusterBreaker() {
    utext_close(&text_);
    auto& cached = threadCachedIterator();
    if (!cached) {
        cached = std::move(iterator_);
    }
}

void ClusterBreaker::reset(std::string_view run) {
    UErrorCode status = U_ZERO_ERROR;
    static constexpr char empty[] = "";
    utext_openUTF8(&text_, run.empty() ? empty : run.data(), static_cast<std::int64_t>(run.size()), &status);
    iterator_->setText(&text_, status);
    if (U_FAILURE(status)) {
        throw NSErrorValue("ICU", status,
                           std::string("Cannot set the text of a character break iterator: ") + u_errorName(status));
    }
}

std::size_t ClusterBreaker::next() noexcept {
    const std::int32_t boundary = iterator_->next();
    return boundary == icu::BreakIterator::DONE ? npos : static_cast<std::size_t>(boundary);
}

std::size_t ClusterBreaker::countRest() noexcept {
    std::size_t count = 0;
    while (iterator_->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

std::vector<std::size_t> characterOffsetsOfBytes(std::string_view text, const std::vector<std::size_t>& sortedBytes) {
    std::vector<std::size_t> result(sortedBytes.size());
    std::size_t next = 0;
    std::size_t complete = 0;
    forEachCharacterEnd(text, [&](std::size_t end) {
        for (; next < sortedBytes.size() && sortedBytes[next] < end; ++next) {
            result[next] = complete;
        }
        ++complete;
        return next < sortedBytes.size();
    });
    for (; next < sortedBytes.size(); ++next) {
        result[next] = complete;
    }
    return result;
}

} // namespace platform::text::detail
