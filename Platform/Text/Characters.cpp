/*
 * Maps between characters and bytes by cutting the text into runs with nextRun. ASCII runs are
 * counted bytewise, since only CR LF joins two ASCII bytes. Other runs go to one ClusterBreaker
 * per call, reset for each run. The prefix and drop helpers rest on byteOffsetOfCharacter; the
 * suffix helpers rest on startOfLastCharacters, which segments only a tail of the text.
 */
#include "Platform/Text/Characters.hpp"

#include "Platform/Text/ClusterScan.hpp"

#include <algorithm>
#include <cstring>

namespace platform::text {

namespace {

// The byte offset of the n-th character boundary of an ASCII run (n at most the run's character count).
std::size_t asciiByteOffset(std::string_view run, std::size_t n) noexcept {
    // Without a CR among these bytes every character here is one byte, so the n-th boundary is
    // byte n.
    if (std::memchr(run.data(), '\r', std::min(run.size(), n + 1)) == nullptr) {
        return n;
    }
    std::size_t i = 0;
    for (; n > 0; --n) {
        // For example, with run "a\r\nb" and n = 2, 'a' moves i to 1 and the CR LF pair moves it
        // to 3.
        i += run[i] == '\r' && i + 1 < run.size() && run[i + 1] == '\n' ? 2 : 1;
    }
    return i;
}

// The byte offset where the last `count` characters begin. Segments only a tail that starts at an independent
// boundary, widening it until it holds enough characters, so the end of a large text costs what its tail costs.
std::size_t startOfLastCharacters(std::string_view text, std::size_t count) {
    if (count == 0) {
        return text.size();
    }
    std::size_t window = 64;
    for (;;) {
        const std::size_t start =
            text.size() > window ? detail::independentBoundaryAtOrBefore(text, text.size() - window) : 0;
        const std::string_view tail = text.substr(start);
        const std::size_t tailCount = characterCount(tail);
        if (tailCount >= count) {
            // For example, if the tail holds 10 characters and count is 3, the last three begin
            // where the tail's character 7 does.
            return start + byteOffsetOfCharacter(tail, tailCount - count);
        }
        if (start == 0) {
            return 0;
        }
        // Taking the max guarantees the next window reaches back past the current start, which may
        // already lie well before size minus window.
        window = std::max(window * 2, text.size() - start + 1);
    }
}

} // namespace

bool isASCII(std::string_view text) noexcept {
    return detail::firstNonASCII(text, 0) == text.size();
}

std::size_t characterCount(std::string_view text) {
    // Nearly all text here is ASCII source code: one pass counts it without looking for runs.
    if (const auto count = detail::wholeASCIICharacterCount(text)) {
        return *count;
    }
    std::size_t count = 0;
    // The breaker is made only when a run that is not ASCII appears, so ASCII text never creates
    // an ICU iterator.
    std::optional<detail::ClusterBreaker> breaker;
    for (std::size_t from = 0; from < text.size();) {
        const detail::Run run = detail::nextRun(text, from);
        const std::string_view slice = text.substr(run.begin, run.end - run.begin);
        if (run.ascii) {
            count += detail::asciiCharacterCount(slice);
        } else {
            if (!breaker) {
                breaker.emplace();
            }
            breaker->reset(slice);
            count += breaker->countRest();
        }
        from = run.end;
    }
    return count;
}

std::size_t byteOffsetOfCharacter(std::string_view text, std::size_t characterIndex) {
    if (characterIndex == 0) {
        return 0;
    }
    std::size_t remaining = characterIndex;
    std::optional<detail::ClusterBreaker> breaker;
    for (std::size_t from = 0; from < text.size();) {
        const detail::Run run = detail::nextRun(text, from);
        const std::string_view slice = text.substr(run.begin, run.end - run.begin);
        if (run.ascii) {
            const std::size_t count = detail::asciiCharacterCount(slice);
            // When remaining equals count, asciiByteOffset returns the run's length, so the answer
            // is run.end.
            if (remaining <= count) {
                return run.begin + asciiByteOffset(slice, remaining);
            }
            remaining -= count;
        } else {
            if (!breaker) {
                breaker.emplace();
            }
            breaker->reset(slice);
            for (std::size_t end = breaker->next(); end != detail::npos; end = breaker->next()) {
                // Each boundary closes one character, and the one that closes the remaining-th
                // character is where the requested character begins.
                if (--remaining == 0) {
                    return run.begin + end;
                }
            }
        }
        from = run.end;
    }
    // Reached when the index is at or past the character count.
    return text.size();
}

std::size_t characterOffsetOfByte(std::string_view text, std::size_t byteOffset) {
    const std::size_t target = std::min(byteOffset, text.size());
    std::size_t count = 0;
    std::optional<detail::ClusterBreaker> breaker;
    for (std::size_t from = 0; from < target;) {
        const detail::Run run = detail::nextRun(text, from);
        const std::size_t stop = std::min(run.end, target);
        const std::string_view slice = text.substr(run.begin, stop - run.begin);
        if (run.ascii) {
            count += detail::asciiCharacterCount(slice);
            // For example, with "a\r\nb" and target 2, the slice "a\r" counts 2; the pair test
            // lowers this to 1, so an offset inside CR LF counts from the pair's start.
            if (stop < run.end && text[stop - 1] == '\r' && text[stop] == '\n') {
                --count; // the target splits a CR LF, which is one character
            }
        } else {
            if (!breaker) {
                breaker.emplace();
            }
            // The breaker gets the whole run rather than the slice cut at target, so boundaries
            // fall where the full run puts them. Only those at or before target are counted.
            breaker->reset(text.substr(run.begin, run.end - run.begin));
            for (std::size_t end = breaker->next(); end != detail::npos && run.begin + end <= target;
                 end = breaker->next()) {
                ++count;
            }
        }
        from = run.end;
    }
    return count;
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    detail::forEachCharacterEnd(text, [&](std::size_t end) {
        result.push_back(text.substr(start, end - start));
        start = end;
        // Returning true asks forEachCharacterEnd to keep going to the text's end.
        return true;
    });
    return result;
}

std::string_view prefixCharacters(std::string_view text, std::size_t count) {
    return text.substr(0, byteOffsetOfCharacter(text, count));
}

std::string_view suffixCharacters(std::string_view text, std::size_t count) {
    // When count exceeds the character count, startOfLastCharacters returns 0, so the whole text
    // is returned.
    return text.substr(startOfLastCharacters(text, count));
}

std::string_view dropFirstCharacters(std::string_view text, std::size_t count) {
    return text.substr(byteOffsetOfCharacter(text, count));
}

std::string_view dropLastCharacters(std::string_view text, std::size_t count) {
    return text.substr(0, startOfLastCharacters(text, count));
}

std::string_view firstCharacter(std::string_view text) {
    return prefixCharacters(text, 1);
}

std::string_view lastCharacter(std::string_view text) {
    return suffixCharacters(text, 1);
}

} // namespace platform::text
