#pragma once
// A regular expression in ICU's syntax, compiled once with no options (so "^" matches only at the start of the text
// and "." does not match line breaks) and searched over the whole of a UTF-8 text. Matches come back as UTF-8 byte
// ranges and as character ranges (extended grapheme clusters); an end inside a character, which a pattern can reach
// by matching a base letter without its combining mark, counts from that character's start.
//
// A Regex is immutable once made: hold it in a function-local static and search with it from any number of threads
// at once (each search makes its own ICU matcher, since matchers are not thread-safe). Copies share the pattern.
// A search that ICU gives up on (its backtracking stack limit) ends there with the matches found before, as the
// platform's regular-expression class does.
#include "Platform/Runtime/Error.hpp"
#include "Platform/Text/SegmentedText.hpp"
#include "Platform/Text/TextRange.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Thrown when ICU cannot compile a pattern: NSCocoaErrorDomain, code 2048 and "The value “<pattern>” is invalid.", as
// the platform reports it. A value owned by whoever caught it.
class RegexError : public NSErrorValue {
public:
    explicit RegexError(std::string_view pattern);
};

struct RegexGroup {
    TextRange bytes;
    TextRange characters;

    friend bool operator==(const RegexGroup&, const RegexGroup&) = default;
};

struct RegexMatch {
    // groups[0] is the whole match, groups[i] capture group i; a group that took no part in the match is absent.
    std::vector<std::optional<RegexGroup>> groups;

    const TextRange& bytes() const { return groups.front()->bytes; }
    const TextRange& characters() const { return groups.front()->characters; }

    friend bool operator==(const RegexMatch&, const RegexMatch&) = default;
};

// One compiled pattern. Owned by its user, usually a function-local static; every member may run on any thread at
// the same time.
class Regex {
public:
    // Throws RegexError when the pattern does not compile.
    explicit Regex(std::string_view pattern);
    // Nothing when the pattern does not compile.
    static std::optional<Regex> tryCompile(std::string_view pattern) noexcept;
    // The same, for a pattern every match of which holds the bytes of `literal` (as \bclass\s+ holds "class").
    // ICU spends about as long on a search that finds nothing as on one that finds something, so a text that lacks
    // the literal is answered with one byte search instead. The literal is the caller's promise; an empty one holds
    // nothing back.
    static std::optional<Regex> tryCompile(std::string_view pattern, std::string_view literal) noexcept;

    const std::string& pattern() const noexcept;
    const std::string& literal() const noexcept;

    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::optional<RegexMatch> lastMatch(std::string_view text) const;
    // The same searches over a text already cut into characters, whose character offsets then cost a lookup each.
    std::optional<RegexMatch> firstMatch(const SegmentedText& text) const;
    std::optional<RegexMatch> lastMatch(const SegmentedText& text) const;
    // The last match that lies within the byte range, found by searching that range alone; look-behind, look-ahead
    // and word boundaries still see the text around it, and "^" and "$" only match at the text's own ends.
    std::optional<RegexMatch> lastMatchWithin(const SegmentedText& text, TextRange bytes) const;
    // The non-overlapping matches from left to right.
    std::vector<RegexMatch> matches(std::string_view text) const;

private:
    Regex(std::string_view pattern, std::string_view literal);

    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace platform::text
