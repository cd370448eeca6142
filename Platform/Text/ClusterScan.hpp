#pragma once
// Internal to Platform/Text, included only by its own .cpp files: how a UTF-8 text is cut into characters (extended
// grapheme clusters).
//
// ICU's break iterator costs about a hundred times a byte loop, and nearly all the text this system sees is ASCII
// source code. So a text is walked as runs that end on character boundaries no segmentation rule looks across: a
// boundary between two ASCII bytes other than CR LF, or next to an ASCII control other than the middle of CR LF. In
// an ASCII run every byte is a character except CR LF, which is one; the other runs (each non-ASCII stretch with the
// ASCII letter before it, which a combining mark may join) go to ICU. The result is exactly ICU's segmentation of the
// whole text, at ICU's price only for the non-ASCII stretches.
//
// Ill-formed UTF-8 reads as ICU reads it: each maximal ill-formed subsequence is one U+FFFD, a character of its own
// unless a combining mark follows it. Nothing here reads outside the view it is given.
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::text::detail {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

inline bool isASCIIByte(char c) noexcept {
    return static_cast<unsigned char>(c) < 0x80;
}

inline bool isASCIIControl(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The first byte at or after `from` that is not ASCII, or text.size().
std::size_t firstNonASCII(std::string_view text, std::size_t from) noexcept;

// True when offset i (0 < i < size) is a character boundary whose two sides segment independently of each other.
bool isIndependentBoundary(std::string_view text, std::size_t i) noexcept;

// The largest independent boundary at or before i, or 0.
std::size_t independentBoundaryAtOrBefore(std::string_view text, std::size_t i) noexcept;

struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool ascii = true;
};

// The run that starts at `from`, which must be 0, the end of an earlier run or an independent boundary.
Run nextRun(std::string_view text, std::size_t from) noexcept;

// The number of characters of an ASCII run: its bytes, with CR LF counting once.
std::size_t asciiCharacterCount(std::string_view run) noexcept;

// The number of characters of a text that is ASCII throughout, counted in one pass where the processor has one;
// nothing when a byte is not ASCII, or when there is no such pass here (the caller then walks the text's runs).
std::optional<std::size_t> wholeASCIICharacterCount(std::string_view text) noexcept;

// One scalar decoded from UTF-8; an ill-formed subsequence decodes as U+FFFD over its maximal length.
struct Scalar {
    char32_t value = 0;
    std::size_t length = 0;
};
Scalar decodeScalar(std::string_view text, std::size_t i) noexcept;
Scalar decodeScalarBefore(std::string_view text, std::size_t end) noexcept;

// ICU's character break iterator set on one run at a time, borrowed from the calling thread's cache for the life of
// the object (made on first use per thread, since ICU iterators are not thread-safe). Lives on the stack of one call;
// a second one alive on the same thread at the same time gets an iterator of its own.
class ClusterBreaker {
public:
    ClusterBreaker();
    ~ClusterBreaker();
    ClusterBreaker(const ClusterBreaker&) = delete;
    ClusterBreaker& operator=(const ClusterBreaker&) = delete;

    void reset(std::string_view run);
    // The boundary after the previous one, as an offset into the run; npos after the run's end.
    std::size_t next() noexcept;
    std::size_t countRest() noexcept;

private:
    std::unique_ptr<icu::BreakIterator> iterator_;
    UText text_ = UTEXT_INITIALIZER;
};

// Calls visit(end) with the byte offset at which each character of the text ends, in order, until visit returns
// false.
template <typename Visit> void forEachCharacterEnd(std::string_view text, Visit&& visit) {
    std::optional<ClusterBreaker> breaker;
    for (std::size_t from = 0; from < text.size();) {
        const Run run = nextRun(text, from);
        if (run.ascii) {
            for (std::size_t i = run.begin; i < run.end; ++i) {
                if (text[i] == '\r' && i + 1 < run.end && text[i + 1] == '\n') {
                    ++i;
                }
                if (!visit(i + 1)) {
                    return;
                }
            }
        } else {
            if (!breaker) {
                breaker.emplace();
            }
            breaker->reset(text.substr(run.begin, run.end - run.begin));
            for (std::size_t end = breaker->next(); end != npos; end = breaker->next()) {
                if (!visit(run.begin + end)) {
                    return;
                }
            }
        }
        from = run.end;
    }
}

// The character offsets of the given byte offsets (ascending, each at most text.size()); an offset inside a
// character gives the offset of that character's start.
std::vector<std::size_t> characterOffsetsOfBytes(std::string_view text, const std::vector<std::size_t>& sortedBytes);

} // namespace platform::text::detail
