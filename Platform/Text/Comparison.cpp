/*
 * Compares UTF-8 texts by canonical equivalence and by whole characters, calling ICU's NFC
 * normaliser only for text that is not ASCII. Equality normalises only the sides not already in
 * NFC and then compares bytes. Prefix, suffix and search checks use a byte shortcut when both
 * texts are ASCII, refusing any cut between CR and LF. Otherwise NormalizedCharacters splits a
 * text with forEachCharacterEnd and keeps each character's NFC form, so a match compares forms one
 * character at a time, and its byte ranges turn a character match back into a byte range.
 */
#include "Platform/Text/Comparison.hpp"

#include "Platform/Runtime/Error.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/ClusterScan.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <deque>
#include <string>
#include <vector>

namespace platform::text {

namespace {

// The instance is fetched once; if loading throws, the static stays uninitialised and the next
// call tries again.
const icu::Normalizer2& nfc() {
    static const icu::Normalizer2* const normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || instance == nullptr) {
            throw NSErrorValue("ICU", status, std::string("Cannot load the NFC normaliser: ") + u_errorName(status));
        }
        return instance;
    }();
    return *normalizer;
}

// ASCII is always in NFC, so ICU is skipped; a failure reported by ICU counts as not normalised,
// which sends the text on to toNFC.
bool isNFC(std::string_view text) {
    if (isASCII(text)) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool normalized =
        nfc().isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), status);
    return U_SUCCESS(status) && normalized;
}

// ICU copies ill-formed bytes through unchanged, which keeps different ill-formed texts different.
std::string toNFC(std::string_view text) {
    std::string result;
    icu::StringByteSink<std::string> sink(&result);
    UErrorCode status = U_ZERO_ERROR;
    nfc().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, nullptr,
                        status);
    // A failure throws instead of returning a partial result.
    if (U_FAILURE(status)) {
        throw NSErrorValue("ICU", status, std::string("Cannot normalise a text: ") + u_errorName(status));
    }
    return result;
}

// The characters of a text (at most `limit` of them), each with its NFC form, so that characters compare by bytes.
// Lives on the stack of one comparison and holds views into the text it was made from.
class NormalizedCharacters {
public:
    explicit NormalizedCharacters(std::string_view text, std::size_t limit = detail::npos) {
        std::size_t start = 0;
        // With a limit of 0 nothing is scanned; otherwise the scan stops once limit characters are
        // held, so a prefix check reads only as many characters of the text as the prefix has.
        if (limit == 0) {
            return;
        }
        detail::forEachCharacterEnd(text, [&](std::size_t end) {
            const std::string_view character = text.substr(start, end - start);
            ranges_.push_back({start, end});
            // A character already in NFC is held as a view into the text itself, so only the
            // others cost an allocation.
            if (isNFC(character)) {
                forms_.push_back(character);
            } else {
                forms_.push_back(storage_.emplace_back(toNFC(character)));
            }
            start = end;
            return forms_.size() < limit;
        });
    }

    std::size_t size() const noexcept { return forms_.size(); }
    std::string_view form(std::size_t i) const noexcept { return forms_[i]; }
    const TextRange& range(std::size_t i) const noexcept { return ranges_[i]; }

    // Requires at + needle.size() <= size() and checks nothing, so each caller bounds at first;
    // forms compare as bytes, so canonically equivalent characters match.
    bool matchesAt(std::size_t at, const NormalizedCharacters& needle) const noexcept {
        for (std::size_t i = 0; i < needle.size(); ++i) {
            if (forms_[at + i] != needle.forms_[i]) {
                return false;
            }
        }
        return true;
    }

    // From the first character's start to the last one's end: with characters at bytes [0,1),
    // [1,4), [4,5), at 1 and count 2 give {1, 5}; a count of 0 gives {0, 0} whatever at is.
    TextRange bytesOf(std::size_t at, std::size_t count) const noexcept {
        if (count == 0) {
            return {0, 0};
        }
        return {ranges_[at].begin, ranges_[at + count - 1].end};
    }

private:
    std::vector<TextRange> ranges_;
    std::vector<std::string_view> forms_;
    std::deque<std::string> storage_; // a deque keeps the views into its strings valid as it grows
};

bool bothASCII(std::string_view a, std::string_view b) noexcept {
    return isASCII(a) && isASCII(b);
}

// In ASCII text every byte is a character except CR LF; an occurrence must not cut one.
bool cutsCRLF(std::string_view text, std::size_t offset) noexcept {
    // In "\r\n", offset 1 cuts; offsets 0 and 2 do not.
    return offset > 0 && offset < text.size() && text[offset - 1] == '\r' && text[offset] == '\n';
}

} // namespace

// Equivalent texts share one NFC form, so two different ASCII texts, or two different texts both
// in NFC, cannot be equivalent. Only the non-NFC sides are normalised: U+00E9 against "e" then
// U+0301 normalises only the second, giving U+00E9, and they are equal.
bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    if (bothASCII(a, b)) {
        return false;
    }
    const bool aNormal = isNFC(a);
    const bool bNormal = isNFC(b);
    if (aNormal && bNormal) {
        return false;
    }
    if (aNormal) {
        return a == toNFC(b);
    }
    if (bNormal) {
        return toNFC(a) == b;
    }
    return toNFC(a) == toNFC(b);
}

std::string precomposedStringWithCanonicalMapping(std::string_view text) {
    return isNFC(text) ? std::string(text) : toNFC(text);
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) {
        return true;
    }
    if (bothASCII(text, prefix)) {
        // For text CR LF and prefix CR, starts_with holds but offset 1 lies inside CR LF, so the
        // answer is false.
        return text.starts_with(prefix) && !cutsCRLF(text, prefix.size());
    }
    const NormalizedCharacters wanted(prefix);
    // The text is read only as far as the prefix's character count; fewer characters there means
    // no match.
    const NormalizedCharacters head(text, wanted.size());
    return head.size() == wanted.size() && head.matchesAt(0, wanted);
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
    if (suffix.empty()) {
        return true;
    }
    if (bothASCII(text, suffix)) {
        return text.ends_with(suffix) && !cutsCRLF(text, text.size() - suffix.size());
    }
    const NormalizedCharacters wanted(suffix);
    const NormalizedCharacters tail(suffixCharacters(text, wanted.size()));
    // tail holds every character of the view suffixCharacters returns; a count other than the
    // suffix's means no match.
    return tail.size() == wanted.size() && tail.matchesAt(0, wanted);
}

bool contains(std::string_view text, std::string_view needle) {
    return find(text, needle).has_value();
}

std::optional<TextRange> find(std::string_view text, std::string_view needle) {
    if (needle.empty()) {
        return TextRange{0, 0};
    }
    if (bothASCII(text, needle)) {
        // A rejected occurrence resumes one byte later, so overlapping occurrences are still
        // tried; in "a\r\nb" the needle "\n" at 2 starts inside CR LF and is skipped.
        for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
            if (!cutsCRLF(text, at) && !cutsCRLF(text, at + needle.size())) {
                return TextRange{at, at + needle.size()};
            }
        }
        return std::nullopt;
    }
    const NormalizedCharacters wanted(needle);
    // The whole text is segmented and normalised before the scan tries each character start in
    // turn.
    const NormalizedCharacters haystack(text);
    for (std::size_t at = 0; at + wanted.size() <= haystack.size(); ++at) {
        if (haystack.matchesAt(at, wanted)) {
            return haystack.bytesOf(at, wanted.size());
        }
    }
    return std::nullopt;
}

std::optional<TextRange> findLast(std::string_view text, std::string_view needle) {
    if (needle.empty()) {
        return TextRange{text.size(), text.size()};
    }
    if (bothASCII(text, needle)) {
        for (std::size_t at = text.rfind(needle); at != std::string_view::npos;
             at = at == 0 ? std::string_view::npos : text.rfind(needle, at - 1)) {
            if (!cutsCRLF(text, at) && !cutsCRLF(text, at + needle.size())) {
                return TextRange{at, at + needle.size()};
            }
        }
        return std::nullopt;
    }
    const NormalizedCharacters wanted(needle);
    const NormalizedCharacters haystack(text);
    // at runs from haystack.size() down to wanted.size(), so first runs from the last possible
    // start down to 0: 5 characters and a 2-character needle try starts 3, 2, 1, 0. A needle
    // longer than the text runs no iteration.
    for (std::size_t at = haystack.size() + 1; at-- > wanted.size();) {
        const std::size_t first = at - wanted.size();
        if (haystack.matchesAt(first, wanted)) {
            return haystack.bytesOf(first, wanted.size());
        }
    }
    return std::nullopt;
}

} // namespace platform::text
