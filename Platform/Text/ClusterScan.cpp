#include "Platform/Text/ClusterScan.hpp"

#include "Platform/Runtime/Error.hpp"

#include <unicode/locid.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// ICU builds its break rules and caches on first use and publishes them through atomics of its own, which a thread
// sanitizer (and the memory model, strictly) does not see. The first iterator is therefore made under a static's
// one-time initialisation, which every later thread passes through, and the others are clones of it.
const icu::BreakIterator& prototypeIterator() {
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !iterator) {
            throw NSErrorValue("ICU", status,
                               std::string("Cannot make a character break iterator: ") + u_errorName(status));
        }
        return iterator;
    }();
    return *prototype;
}

std::unique_ptr<icu::BreakIterator> makeIterator() {
    std::unique_ptr<icu::BreakIterator> iterator(prototypeIterator().clone());
    if (!iterator) {
        throw NSErrorValue("ICU", U_MEMORY_ALLOCATION_ERROR, "Cannot make a character break iterator: out of memory");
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
    // Most lines of source code are shorter than a step of four words: their words are tested one by one.
    for (; i + 8 <= size; i += 8) {
        if (load64(data + i) & highBits) {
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

namespace {

// The portable count of an ASCII run: branch-free byte compares summed in blocks that a byte-wide counter cannot
// overflow, which the compiler turns into vector code.
std::size_t portableASCIICharacterCount(std::string_view run) noexcept {
    if (run.size() < 2) {
        return run.size();
    }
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

#if defined(__x86_64__)

bool hasAVX2() noexcept {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    }();
    return available;
}

// One bit per byte of a comparison's result.
__attribute__((target("avx2"))) inline std::uint64_t mask(__m256i matches) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(matches)));
}

// Counting the characters of a text is one pass over its bytes at about the speed of reading them: each step of 64
// bytes gathers the high bits (any one set means the text is not ASCII) and turns the CR and LF bytes into bit masks,
// where a CR bit moved one place on lands on the LF that completes its pair. A CR at the end of one step carries over
// to the next. The ASCII test runs every 4 KiB, so a text that is not ASCII is given up soon. Only ever called where
// the processor has AVX2.
__attribute__((target("avx2,popcnt"))) std::optional<std::size_t>
avx2CharacterCountIfASCII(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    __m256i seen = _mm256_setzero_si256();
    std::size_t pairs = 0;
    std::uint64_t carriedCR = 0;
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
        seen = _mm256_or_si256(seen, _mm256_or_si256(low, high));
        const std::uint64_t crs = mask(_mm256_cmpeq_epi8(low, cr)) | (mask(_mm256_cmpeq_epi8(high, cr)) << 32);
        const std::uint64_t lfs = mask(_mm256_cmpeq_epi8(low, lf)) | (mask(_mm256_cmpeq_epi8(high, lf)) << 32);
        pairs += static_cast<std::size_t>(__builtin_popcountll(((crs << 1) | carriedCR) & lfs));
        carriedCR = crs >> 63;
        if ((i & 4095) == 4096 - 64 && _mm256_movemask_epi8(seen) != 0) {
            return std::nullopt;
        }
    }
    if (i + 32 <= size) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        seen = _mm256_or_si256(seen, low);
        const std::uint64_t crs = mask(_mm256_cmpeq_epi8(low, cr));
        const std::uint64_t lfs = mask(_mm256_cmpeq_epi8(low, lf));
        pairs += static_cast<std::size_t>(__builtin_popcountll(((crs << 1) | carriedCR) & lfs));
        carriedCR = crs >> 31;
        i += 32;
    }
    if (_mm256_movemask_epi8(seen) != 0) {
        return std::nullopt;
    }
    if (carriedCR != 0 && i < size && bytes[i] == '\n') {
        ++pairs;
    }
    for (; i < size; ++i) {
        if (bytes[i] >= 0x80) {
            return std::nullopt;
        }
        pairs += static_cast<std::size_t>(bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n');
    }
    return size - pairs;
}

#endif

} // namespace

std::size_t asciiCharacterCount(std::string_view run) noexcept {
#if defined(__x86_64__)
    if (hasAVX2()) {
        if (const auto count = avx2CharacterCountIfASCII(run)) {
            return *count;
        }
    }
#endif
    return portableASCIICharacterCount(run);
}

std::optional<std::size_t> wholeASCIICharacterCount(std::string_view text) noexcept {
#if defined(__x86_64__)
    if (hasAVX2()) {
        return avx2CharacterCountIfASCII(text);
    }
#endif
    return std::nullopt;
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
