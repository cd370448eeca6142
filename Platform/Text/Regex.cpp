/*
 * Compiles ICU regular expressions from UTF-8 patterns and runs them over UTF-8 texts opened as
 * UText, whose native indexes are byte offsets. Every search goes through search, which hands over
 * each match as raw byte ranges per group; firstRawMatch and lastRawMatch keep one match, matches
 * keeps all. resolve then adds character offsets, either by segmenting a plain text once for all
 * the offsets the matches need or by asking a SegmentedText. A text without the pattern's literal,
 * found by a byte search, is reported as having no match and never reaches ICU.
 */
#include "Platform/Text/Regex.hpp"

#include "Platform/Text/ClusterScan.hpp"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>

namespace platform::text {

// Regex holds one of these through a shared pointer to const: the pattern's source, ICU's compiled
// pattern and the literal.
struct Regex::Compiled {
    std::string source;
    std::unique_ptr<icu::RegexPattern> pattern;
    std::string literal;

    // False when the text cannot hold a match.
    bool mayMatch(std::string_view text) const noexcept {
        // An empty literal puts no condition on the text.
        return literal.empty() || text.find(literal) != std::string_view::npos;
    }
};

namespace {

// A UTF-8 text opened for ICU for the life of one search.
class OpenedText {
public:
    explicit OpenedText(std::string_view text) {
        // An empty view may have a null data pointer, so ICU gets this static empty string
        // instead.
        static constexpr char empty[] = "";
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&text_, text.empty() ? empty : text.data(), static_cast<std::int64_t>(text.size()), &status);
        if (U_FAILURE(status)) {
            throw NSErrorValue("ICU", status, std::string("Cannot open a text for a search: ") + u_errorName(status));
        }
    }
    // Closes what utext_openUTF8 opened; copying is deleted so no UText is closed twice.
    ~OpenedText() { utext_close(&text_); }
    OpenedText(const OpenedText&) = delete;
    OpenedText& operator=(const OpenedText&) = delete;

    UText* get() noexcept { return &text_; }

private:
    UText text_ = UTEXT_INITIALIZER;
};

// Byte ranges of one match; negative bounds mark a group that took no part.
using RawMatch = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Runs the search, handing each match to `take` until it returns false. With a range, only matches within it are
// found, while the pattern still sees the text on both sides.
template <typename Take>
void search(const icu::RegexPattern& pattern, std::string_view text, Take&& take,
            std::optional<TextRange> range = std::nullopt) {
    OpenedText opened(text);
    UErrorCode status = U_ZERO_ERROR;
    // A matcher is made for each call, so searches with one pattern share no matcher state.
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher) {
        throw NSErrorValue("ICU", status,
                           std::string("Cannot make a regular expression matcher: ") + u_errorName(status));
    }
    matcher->reset(opened.get());
    if (range) {
        // Transparent bounds let lookarounds and \b read bytes beyond the region; without
        // anchoring bounds, ^ and $ do not match at the region's edges merely because it ends
        // there. Only region takes a status, checked once below.
        matcher->region(static_cast<std::int64_t>(range->begin), static_cast<std::int64_t>(range->end), status);
        matcher->useTransparentBounds(true);
        matcher->useAnchoringBounds(false);
        if (U_FAILURE(status)) {
            throw NSErrorValue("ICU", status, std::string("Cannot limit a search: ") + u_errorName(status));
        }
    }
    // groupCount leaves out group 0, the whole match, hence <= in the loop.
    const std::int32_t groupCount = matcher->groupCount();
    // A failure inside find ends the loop without an error; matches already taken stand.
    while (matcher->find(status) && U_SUCCESS(status)) {
        RawMatch raw;
        raw.reserve(static_cast<std::size_t>(groupCount) + 1);
        for (std::int32_t group = 0; group <= groupCount; ++group) {
            // ICU gives -1 for both bounds of a group that took no part.
            raw.emplace_back(matcher->start64(group, status), matcher->end64(group, status));
        }
        // A failure while reading groups drops this match.
        if (U_FAILURE(status) || !take(std::move(raw))) {
            break;
        }
    }
}

// Turns byte ranges into matches with character ranges, with the character offset of each byte offset.
template <typename CharacterOffset>
std::vector<RegexMatch> resolveWith(const std::vector<RawMatch>& raws, CharacterOffset&& characterOffset) {
    std::vector<RegexMatch> matches;
    matches.reserve(raws.size());
    for (const RawMatch& raw : raws) {
        RegexMatch& match = matches.emplace_back();
        for (const auto& [begin, end] : raw) {
            // An empty RegexGroup keeps every later group at its own index.
            if (begin < 0) {
                match.groups.emplace_back();
                continue;
            }
            const TextRange bytes{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
            match.groups.push_back(RegexGroup{bytes, {characterOffset(bytes.begin), characterOffset(bytes.end)}});
        }
    }
    return matches;
}

// Segments the text once for all the matches.
std::vector<RegexMatch> resolve(std::string_view text, const std::vector<RawMatch>& raws) {
    // Every bound of every taking-part group is gathered, then sorted and deduplicated, because
    // characterOffsetsOfBytes takes ascending offsets and so segments the text once for all of
    // them.
    std::vector<std::size_t> offsets;
    for (const RawMatch& raw : raws) {
        for (const auto& [begin, end] : raw) {
            if (begin >= 0) {
                offsets.push_back(static_cast<std::size_t>(begin));
                offsets.push_back(static_cast<std::size_t>(end));
            }
        }
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    const std::vector<std::size_t> characterOffsets = detail::characterOffsetsOfBytes(text, offsets);
    // Each queried byte is in offsets, so lower_bound lands on it exactly: offsets {3, 7, 12} and
    // byte 7 give index 1.
    return resolveWith(raws, [&](std::size_t byte) {
        return characterOffsets[static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), byte) -
                                                         offsets.begin())];
    });
}

std::vector<RegexMatch> resolve(const SegmentedText& text, const std::vector<RawMatch>& raws) {
    // A SegmentedText already maps bytes to characters, so nothing is segmented here.
    return resolveWith(raws, [&](std::size_t byte) { return text.characterOffsetOfByte(byte); });
}

std::vector<RawMatch> firstRawMatch(const icu::RegexPattern& pattern, std::string_view text) {
    std::vector<RawMatch> found;
    search(pattern, text, [&](RawMatch raw) {
        found.push_back(std::move(raw));
        // Returning false stops the search after the first match.
        return false;
    });
    return found;
}

std::vector<RawMatch> lastRawMatch(const icu::RegexPattern& pattern, std::string_view text,
                                   std::optional<TextRange> range = std::nullopt) {
    std::vector<RawMatch> found;
    search(
        pattern, text,
        [&](RawMatch raw) {
            // found holds at most one match, overwritten by each later one, so every match in the
            // text or range is walked to reach the last.
            if (found.empty()) {
                found.push_back(std::move(raw));
            } else {
                found.front() = std::move(raw);
            }
            return true;
        },
        range);
    return found;
}

// These overloads let oneMatch read the bytes of either kind of text.
std::string_view bytesOf(std::string_view text) noexcept {
    return text;
}

std::string_view bytesOf(const SegmentedText& text) noexcept {
    return text.text();
}

enum class Found { first, last };

// The first or last match of a compiled pattern in `text`, with its places in `text`'s own terms; none without the
// pattern's literal, which is looked for first.
template <typename Compiled, typename Text>
std::optional<RegexMatch> oneMatch(const Compiled& compiled, const Text& text, Found which) {
    const std::string_view bytes = bytesOf(text);
    if (!compiled.mayMatch(bytes)) {
        return std::nullopt;
    }
    const std::vector<RawMatch> found =
        which == Found::first ? firstRawMatch(*compiled.pattern, bytes) : lastRawMatch(*compiled.pattern, bytes);
    if (found.empty()) {
        return std::nullopt;
    }
    // found holds one match, so the resolved vector has one element.
    return std::move(resolve(text, found).front());
}

std::string invalidPatternDescription(std::string_view pattern) {
    return "The value \u201C" + std::string(pattern) + "\u201D is invalid.";
}

} // namespace

RegexError::RegexError(std::string_view pattern)
    : NSErrorValue(NSCocoaErrorDomain, 2048, invalidPatternDescription(pattern)) {}

Regex::Regex(std::string_view pattern) : Regex(pattern, {}) {}

Regex::Regex(std::string_view pattern, std::string_view literal) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    // The UTF-8 pattern becomes the UTF-16 string ICU compiles; flags 0 keep ICU's defaults.
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        // Any failure to compile throws RegexError, whose message carries the pattern.
        throw RegexError(pattern);
    }
    compiled_ =
        std::make_shared<const Compiled>(Compiled{std::string(pattern), std::move(compiled), std::string(literal)});
}

std::optional<Regex> Regex::tryCompile(std::string_view pattern) noexcept {
    return tryCompile(pattern, {});
}

std::optional<Regex> Regex::tryCompile(std::string_view pattern, std::string_view literal) noexcept {
    // Every exception, RegexError or any other, becomes no value, which keeps this noexcept.
    try {
        return Regex(pattern, literal);
    } catch (...) {
        return std::nullopt;
    }
}

const std::string& Regex::pattern() const noexcept {
    return compiled_->source;
}

const std::string& Regex::literal() const noexcept {
    return compiled_->literal;
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    return oneMatch(*compiled_, text, Found::first);
}

std::optional<RegexMatch> Regex::lastMatch(std::string_view text) const {
    return oneMatch(*compiled_, text, Found::last);
}

std::optional<RegexMatch> Regex::firstMatch(const SegmentedText& text) const {
    return oneMatch(*compiled_, text, Found::first);
}

std::optional<RegexMatch> Regex::lastMatch(const SegmentedText& text) const {
    return oneMatch(*compiled_, text, Found::last);
}

std::optional<RegexMatch> Regex::lastMatchWithin(const SegmentedText& text, TextRange bytes) const {
    // The range is clamped to the text: with a 30-byte text, {10, 50} becomes {10, 30} and {40,
    // 50} becomes the empty {30, 30}.
    const std::size_t end = std::min(bytes.end, text.text().size());
    const std::size_t begin = std::min(bytes.begin, end);
    // Only the range is checked for the literal, since a match found within the range lies wholly
    // inside it.
    if (!compiled_->mayMatch(text.text().substr(begin, end - begin))) {
        return std::nullopt;
    }
    // The whole text is opened with the range as region, so the pattern sees context on both
    // sides.
    const std::vector<RawMatch> found = lastRawMatch(*compiled_->pattern, text.text(), TextRange{begin, end});
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(resolve(text, found).front());
}

std::vector<RegexMatch> Regex::matches(std::string_view text) const {
    if (!compiled_->mayMatch(text)) {
        return {};
    }
    std::vector<RawMatch> found;
    search(*compiled_->pattern, text, [&](RawMatch raw) {
        found.push_back(std::move(raw));
        // Returning true keeps every match.
        return true;
    });
    // One segmentation of the text serves all the matches.
    return resolve(text, found);
}

} // namespace platform::text
