// Holds the byte-level shortcuts of the text layer to the plain character path on arbitrary bytes: ill-formed UTF-8,
// CR LF, combining and prepended marks, emoji joined with ZWJ, regional indicators, Hangul jamo. Each shortcut must
// answer exactly as the slow way it stands in for:
//
// - characters() (ASCII runs counted byte by byte, the rest segmented run by run) as ICU's character break iterator
//   over the whole text;
// - the codes of a SegmentedText and CharacterCodes (read from the bytes when the sought characters stand alone) as
//   each character's normal form, for everything a scan for the sought characters can see; an ASCII byte (but CR
//   and LF) that standsAlone() as a character of its own;
// - trimmingCharacters (which decodes the end of a text backwards) as the pieces of componentsSeparatedBy (which
//   decodes forwards), and a SegmentedText trimmed through its shared segmentation as the trimmed bytes cut afresh;
// - lastIdentifierBeforeParenthesis (which searches only the names before each "(") as its pattern's last match over
//   the whole text;
// - a Regex that skips texts without its literal as the same pattern searching every text.
//
// Input (read through FuzzedDataProvider): a number that picks the cuts (a character count for the prefix the cursor
// analyzer would search, a byte offset for a range), then the text.
#include "Fuzz/Text/FuzzedIndex.hpp"

#include "Platform/Text/CharacterCodes.hpp"
#include "Platform/Text/CharacterSet.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Comparison.hpp"
#include "Platform/Text/IdentifierSearch.hpp"
#include "Platform/Text/Regex.hpp"
#include "Platform/Text/SegmentedText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace text = platform::text;
using fuzz::require;

// The byte offsets at which ICU's root character break iterator ends each character of the whole text. The
// iterator is made once and used on the fuzzer's one thread.
std::vector<std::size_t> icuCharacterEnds(std::string_view bytes) {
    static const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        require(U_SUCCESS(status) && made != nullptr);
        return made;
    }();
    static constexpr char empty[] = "";
    UErrorCode status = U_ZERO_ERROR;
    UText opened = UTEXT_INITIALIZER;
    utext_openUTF8(&opened, bytes.empty() ? empty : bytes.data(), static_cast<std::int64_t>(bytes.size()), &status);
    iterator->setText(&opened, status);
    require(U_SUCCESS(status));
    std::vector<std::size_t> ends;
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        ends.push_back(static_cast<std::size_t>(end));
    }
    utext_close(&opened);
    return ends;
}

void requireSegmentationAgrees(std::string_view bytes, const std::vector<std::string_view>& characters) {
    const std::vector<std::size_t> ends = icuCharacterEnds(bytes);
    require(ends.size() == characters.size() && text::characterCount(bytes) == characters.size());
    std::size_t end = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        end += characters[i].size();
        require(ends[i] == end && characters[i].data() == bytes.data() + end - characters[i].size());
    }
}

std::string referenceCodes(const std::vector<std::string_view>& characters) {
    std::string codes;
    for (const std::string_view character : characters) {
        const std::string form = text::precomposedStringWithCanonicalMapping(character);
        codes.push_back(form.size() == 1 && static_cast<unsigned char>(form[0]) < 0x80 ? form[0] : '\0');
    }
    return codes;
}

// What a scan for the sought characters can see of codes: the sought ones in order, and whether anything stands
// between two of them.
std::string seenBySoughtScan(std::string_view codes, std::string_view sought) {
    std::string seen;
    for (const char code : codes) {
        if (code != '\0' && sought.find(code) != std::string_view::npos) {
            seen.push_back(code);
        } else if (seen.empty() || seen.back() != '\0') {
            seen.push_back('\0');
        }
    }
    return seen;
}

void requireCodesAgree(std::string_view bytes, const std::vector<std::string_view>& characters,
                       const text::SegmentedText& segmented) {
    const std::string expected = referenceCodes(characters);
    require(segmented.characterCount() == characters.size() && segmented.codes() == expected);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        require(segmented.character(i) == characters[i]);
    }
    // Every ASCII byte but CR and LF that stands alone is a whole character.
    std::vector<bool> isEnd(bytes.size() + 1, false);
    isEnd[0] = true;
    std::size_t end = 0;
    for (const std::string_view character : characters) {
        end += character.size();
        isEnd[end] = true;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80 && bytes[at] != '\r' && bytes[at] != '\n' &&
            text::standsAlone(bytes, at)) {
            require(isEnd[at] && isEnd[at + 1]);
        }
    }
    // The marks of the cursor analyzer's brace scans, and smaller sets.
    for (const std::string_view sought : {"{}\"/*", "{}", "/*", "(),:"}) {
        const text::CharacterCodes codes(bytes, sought);
        require(seenBySoughtScan(codes.codes(), sought) == seenBySoughtScan(expected, sought));
        require(codes.readsBytes() ? codes.codes() == bytes : codes.codes() == expected);
    }
}

// The trimmed text as the separated pieces place it: from the first piece that is not empty to the end of the last.
std::optional<text::TextRange> trimmedByPieces(std::string_view bytes, text::CharacterSet set) {
    std::optional<text::TextRange> range;
    for (const std::string_view piece : text::componentsSeparatedBy(bytes, set)) {
        if (piece.empty()) {
            continue;
        }
        const auto begin = static_cast<std::size_t>(piece.data() - bytes.data());
        if (!range) {
            range = text::TextRange{begin, begin};
        }
        range->end = begin + piece.size();
    }
    return range;
}

void requireTrimmingAgrees(std::string_view bytes, const text::SegmentedText& segmented) {
    for (const text::CharacterSet set :
         {text::CharacterSet::whitespaces(), text::CharacterSet::whitespacesAndNewlines(),
          text::CharacterSet::punctuationCharacters()}) {
        const std::string_view trimmed = text::trimmingCharacters(bytes, set);
        const auto expected = trimmedByPieces(bytes, set);
        if (expected) {
            require(trimmed.data() == bytes.data() + expected->begin && trimmed.size() == expected->length());
        } else {
            require(trimmed.empty());
        }
        const text::SegmentedText cut = segmented.trimmingCharacters(set);
        const text::SegmentedText fresh(trimmed);
        require(cut.text() == trimmed && cut.characterCount() == fresh.characterCount() &&
                cut.codes() == fresh.codes());
    }
}

void requireIdentifierSearchAgrees(const text::SegmentedText& searched) {
    static const text::Regex definition(R"(\b[a-zA-Z_][a-zA-Z0-9_]*(?=\s*\())");
    const auto whole = definition.lastMatch(searched.text());
    require(text::lastIdentifierBeforeParenthesis(searched) ==
            (whole ? whole->groups.front() : std::optional<text::RegexGroup>()));
}

// The cursor analyzer's patterns, each with the word that all its matches hold.
struct PatternWithLiteral {
    text::Regex plain;
    text::Regex skipping;
};

const std::vector<PatternWithLiteral>& patternsWithLiterals() {
    static const std::vector<PatternWithLiteral> all = [] {
        const std::array<std::pair<const char*, const char*>, 6> sources = {{
            {R"((?:^|\s)func\s+([a-zA-Z_][a-zA-Z0-9_]*))", "func"},
            {R"(\bclass\s+)", "class"},
            {R"(\bstruct\s+)", "struct"},
            {R"(\benum\s+)", "enum"},
            {R"(\bprotocol\s+)", "protocol"},
            {R"(\bextension\s+)", "extension"},
        }};
        std::vector<PatternWithLiteral> compiled;
        for (const auto& [pattern, literal] : sources) {
            compiled.push_back({text::Regex(pattern), *text::Regex::tryCompile(pattern, literal)});
        }
        return compiled;
    }();
    return all;
}

void requireLiteralsAgree(const text::SegmentedText& searched, std::size_t rangeBegin) {
    const text::TextRange range{rangeBegin, searched.text().size()};
    for (const PatternWithLiteral& pattern : patternsWithLiterals()) {
        require(pattern.skipping.firstMatch(searched) == pattern.plain.firstMatch(searched));
        require(pattern.skipping.lastMatch(searched) == pattern.plain.lastMatch(searched));
        require(pattern.skipping.lastMatchWithin(searched, range) == pattern.plain.lastMatchWithin(searched, range));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto cuts = input.ConsumeIntegral<std::uint32_t>();
    const std::string owned = input.ConsumeRemainingBytesAsString();
    const std::string_view bytes = owned;

    const std::vector<std::string_view> characters = text::characters(bytes);
    requireSegmentationAgrees(bytes, characters);
    const text::SegmentedText segmented(bytes);
    requireCodesAgree(bytes, characters, segmented);
    requireTrimmingAgrees(bytes, segmented);

    // The analyzer searches the part of its line before the cursor, a prefix that shares the line's segmentation.
    const std::size_t column = (cuts & 0xFFFF) % (characters.size() + 2);
    const text::SegmentedText before = segmented.prefixCharacters(column);
    require(before.text() == text::prefixCharacters(bytes, column));
    requireIdentifierSearchAgrees(segmented);
    requireIdentifierSearchAgrees(before);
    requireLiteralsAgree(segmented, (cuts >> 16) % (bytes.size() + 1));
    requireLiteralsAgree(before, 0);
    return 0;
}
