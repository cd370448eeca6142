#include "SuggestionBasic/CursorContextAnalyzer.hpp"

#include "Platform/Text/CharacterProperties.hpp"
#include "Platform/Text/CharacterSet.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Comparison.hpp"
#include "Platform/Text/Regex.hpp"
#include "Platform/Text/SegmentedText.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace suggestionbasic {

namespace {

using platform::text::CharacterSet;
using platform::text::Regex;
using platform::text::SegmentedText;

constexpr std::array<std::string_view, 5> typeDeclarationKeywords = {"class", "struct", "enum", "protocol",
                                                                     "extension"};

constexpr std::array<std::string_view, 16> wellKnownTypeNames = {
    "UIViewController", "UIView",      "UIButton", "UILabel", "UITableView", "String",   "Int",
    "Double",           "Float",       "Bool",     "Array",   "Dictionary",  "NSObject", "NSString",
    "NSArray",          "NSDictionary"};

constexpr std::array<std::string_view, 7> declarationMarkers = {"func ", "init(",      "class ",   "struct ",
                                                                "enum ", "extension ", "protocol "};

// Each control keyword followed by a blank and by a parenthesis, in keyword order.
constexpr std::array<std::string_view, 10> controlStatementMarkers = {
    "if ", "if(", "for ", "for(", "while ", "while(", "switch ", "switch(", "catch ", "catch("};

// The patterns are compiled on first use and shared by every thread; one that does not compile finds nothing.
//
// A function head may follow modifiers ("private", "static", "@objc" and the like), but the pattern leaves them out:
// each of them ends in a blank, so every "func" reached through them also follows a blank (or starts the text) and
// is found without them, with the same name and the same end, and only the name and the end of a match are used.
// Spelling them out made every search retry the run of modifiers from each blank inside it, which takes the run's
// length squared: seconds for a line of a few tens of kilobytes of modifiers that no "func" follows.
const std::optional<Regex>& functionDeclarationPattern() {
    static const std::optional<Regex> pattern = Regex::tryCompile(R"re((?:^|\s)func\s+([a-zA-Z_][a-zA-Z0-9_]*))re");
    return pattern;
}

const std::optional<Regex>& callPattern() {
    static const std::optional<Regex> pattern = Regex::tryCompile(R"re(\b[a-zA-Z_][a-zA-Z0-9_]*(?=\s*\())re");
    return pattern;
}

const std::array<std::optional<Regex>, typeDeclarationKeywords.size()>& keywordPatterns() {
    static const auto patterns = [] {
        std::array<std::optional<Regex>, typeDeclarationKeywords.size()> compiled;
        for (std::size_t i = 0; i < typeDeclarationKeywords.size(); ++i) {
            compiled[i] = Regex::tryCompile("\\b" + std::string(typeDeclarationKeywords[i]) + "\\s+");
        }
        return compiled;
    }();
    return patterns;
}

bool isASCIIByte(char byte) noexcept {
    return static_cast<unsigned char>(byte) < 0x80;
}

// Blanks and tabs around ASCII text, nearly every line, are trimmed in place; a character that is not ASCII at either
// end may be one of the other Zs blanks and goes to the full set.
std::string_view trimmingWhitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    const std::string_view inner = text.substr(begin, end - begin);
    if (!inner.empty() && (!isASCIIByte(inner.front()) || !isASCIIByte(inner.back()))) {
        return platform::text::trimmingCharacters(inner, CharacterSet::whitespaces());
    }
    return inner;
}

SegmentedText trimmingWhitespace(const SegmentedText& text) {
    return text.slice(trimmingWhitespace(text.text()));
}

// ICU spends about as long on a search that finds nothing as on one that finds something, while a pattern that holds
// a literal can only match a text that holds its bytes: one byte search then spares most searches on most lines.
bool holdsBytes(const SegmentedText& text, std::string_view literal) {
    return text.text().find(literal) != std::string_view::npos;
}

bool isIdentifierByte(char byte) noexcept {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '_';
}

// The length in bytes of the blank or line break that ends at `end`, or 0 when something else does. Read leniently:
// a sequence that is not well-formed UTF-8 may pass for a blank, which only ever makes the caller look further.
std::size_t blankLengthBefore(std::string_view text, std::size_t end) noexcept {
    std::size_t length = 1;
    while (length < 4 && length < end && (static_cast<unsigned char>(text[end - length]) & 0xC0) == 0x80) {
        ++length;
    }
    const auto lead = static_cast<unsigned char>(text[end - length]);
    char32_t scalar = lead;
    if (lead >= 0x80) {
        const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (expected != length) {
            return 0;
        }
        scalar = lead & (0x7Fu >> length);
        for (std::size_t i = end - length + 1; i < end; ++i) {
            scalar = (scalar << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
        }
    }
    return CharacterSet::whitespacesAndNewlines().contains(scalar) ? length : 0;
}

// The last match of the call pattern in the text, as a search of the whole text finds it, at the cost of searching
// only the end of the text in most lines.
//
// Every match is an ASCII identifier that starts a run of identifier characters (the word boundary rules out a start
// inside one) and is followed by blanks and "(". So matches never overlap, each is found by a search that starts
// anywhere before it, and each belongs to the run of identifier characters before some "(" (past blanks). Those runs
// are searched from the last one back, each up to where the previous search began, and the first that holds a match
// holds the last one. No run ends inside another's range, and the pattern sees the text around each range.
std::optional<platform::text::RegexMatch> lastCallMatch(const Regex& pattern, const SegmentedText& text) {
    const std::string_view bytes = text.text();
    std::size_t searchedFrom = bytes.size();
    for (std::size_t open = bytes.rfind('('); open != std::string_view::npos;
         open = open == 0 ? std::string_view::npos : bytes.rfind('(', open - 1)) {
        std::size_t nameEnd = open;
        while (nameEnd > 0) {
            const std::size_t blank = blankLengthBefore(bytes, nameEnd);
            if (blank == 0) {
                break;
            }
            nameEnd -= blank;
        }
        if (nameEnd == 0 || !isIdentifierByte(bytes[nameEnd - 1])) {
            continue;
        }
        std::size_t nameStart = nameEnd - 1;
        while (nameStart > 0 && isIdentifierByte(bytes[nameStart - 1])) {
            --nameStart;
        }
        if (nameStart >= searchedFrom) {
            continue;
        }
        if (auto match = pattern.lastMatchWithin(text, {nameStart, searchedFrom})) {
            return match;
        }
        searchedFrom = nameStart;
    }
    return std::nullopt;
}

std::string joined(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) {
        size += part.size();
    }
    std::string text;
    text.reserve(size);
    for (const std::string_view part : parts) {
        text += part;
    }
    return text;
}

std::string_view flag(bool value) {
    return value ? "true" : "false";
}

// A text reduced to one byte per character, for the scans that look only at ASCII punctuation: a character of one
// byte stays that byte, any longer character (a letter with its marks, an emoji, CR LF) becomes 0, which no scan
// looks for. So "{" followed by a combining mark is not a brace, as it is not one to the editor either.
//
// ASCII text, nearly all source code, is used as it is without a copy. Its bytes are then not exactly its characters
// (CR LF is one character but two bytes), which no scan can tell apart: CR and LF are never looked for, and the
// characters on either side of a CR LF stay non-adjacent. The codes are therefore never cut by a character count.
// (The cursor line, which is cut, is read through a SegmentedText, whose codes are one per character.)
//
// Lives on the stack of one call and may point into the text it was made from; not copyable or movable since the
// view may point into its own storage.
class CharacterCodes {
public:
    explicit CharacterCodes(std::string_view text) {
        if (platform::text::isASCII(text)) {
            codes_ = text;
            return;
        }
        const std::vector<std::string_view> characters = platform::text::characters(text);
        storage_.reserve(characters.size());
        for (const std::string_view character : characters) {
            storage_.push_back(character.size() == 1 ? character.front() : '\0');
        }
        codes_ = storage_;
    }
    CharacterCodes(const CharacterCodes&) = delete;
    CharacterCodes& operator=(const CharacterCodes&) = delete;

    std::string_view codes() const noexcept { return codes_; }

private:
    std::string storage_;
    std::string_view codes_;
};

bool containsCharacter(const SegmentedText& text, char character) {
    return text.codes().find(character) != std::string_view::npos;
}

// The scans below run over every line of the document on every keystroke, so they first read a line's bytes as its
// characters (`rawBytes`) and fall back to CharacterCodes only when that could be wrong. Bytes that are not ASCII are
// never one of the characters the scans look for, so they pass as filler. An ASCII byte between two ASCII bytes (or
// the text's ends) is always a character of its own: only CR LF joins two ASCII bytes, and only characters that are
// not ASCII (combining marks, prepended marks) join one. So a rawBytes scan checks both neighbours of each byte it
// acts on and gives up when one is not ASCII.
bool standsAlone(std::string_view bytes, std::size_t at) noexcept {
    return (at == 0 || isASCIIByte(bytes[at - 1])) && (at + 1 >= bytes.size() || isASCIIByte(bytes[at + 1]));
}

constexpr std::array<bool, 256> isBraceScanByte = [] {
    std::array<bool, 256> table{};
    for (const char c : {'{', '}', '"', '/'}) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

// What one line adds to the count of open braces, with strings and comments that never run past the line's end.
// Nothing when `rawBytes` and the line needs reading by characters.
template <bool rawBytes> std::optional<std::int64_t> openBraceBalance(std::string_view codes) noexcept {
    const std::size_t size = codes.size();
    const auto alone = [&](std::size_t at) { return !rawBytes || standsAlone(codes, at); };
    std::int64_t balance = 0;
    std::size_t i = 0;
    while (i < size) {
        // Most of a line is none of the four characters, and a tight loop over those is much cheaper than the switch.
        while (i < size && !isBraceScanByte[static_cast<unsigned char>(codes[i])]) {
            ++i;
        }
        if (i == size) {
            break;
        }
        const std::size_t at = i++;
        switch (codes[at]) {
        case '{':
            if (!alone(at)) {
                return std::nullopt;
            }
            ++balance;
            break;
        case '}':
            if (!alone(at)) {
                return std::nullopt;
            }
            --balance;
            break;
        case '"':
            if (!alone(at)) {
                return std::nullopt;
            }
            // A backslash escapes nothing: the next quote ends the string.
            while (i < size && codes[i] != '"') {
                ++i;
            }
            if (i < size) {
                if (!alone(i)) {
                    return std::nullopt;
                }
                ++i;
            }
            break;
        case '/':
            if (i == size || (codes[i] != '*' && codes[i] != '/')) {
                break;
            }
            if (!alone(at) || !alone(i)) {
                return std::nullopt;
            }
            if (codes[i] == '/') {
                return balance; // the rest of the line is a comment
            }
            ++i;
            while (i + 1 < size && !(codes[i] == '*' && codes[i + 1] == '/')) {
                ++i;
            }
            if (i + 1 < size) {
                if (!alone(i) || !alone(i + 1)) {
                    return std::nullopt;
                }
                i += 2;
            } else {
                i = size;
            }
            break;
        default:
            break;
        }
    }
    return balance;
}

std::int64_t openBraceBalanceOfLine(std::string_view text) {
    if (const auto balance = openBraceBalance<true>(text)) {
        return *balance;
    }
    const CharacterCodes codes(text);
    return *openBraceBalance<false>(codes.codes());
}

enum class BackwardWalk { finished, foundFunctionStart, needsCharacters };

// Walks the codes from the last to the first: "}" deepens, "{" rises, and a "{" that rises above the top asks
// whether its line starts a function. depth is left as it was when the walk needs characters.
template <bool rawBytes, typename IsStartLine>
BackwardWalk walkBackward(std::string_view codes, std::int64_t& depth, IsStartLine& isStartLine) {
    std::int64_t walked = depth;
    for (std::size_t j = codes.size(); j-- > 0;) {
        const char code = codes[j];
        if (code != '{' && code != '}') {
            continue;
        }
        if (rawBytes && !standsAlone(codes, j)) {
            return BackwardWalk::needsCharacters;
        }
        if (code == '}') {
            ++walked;
        } else if (--walked < 0) {
            walked = 0;
            if (isStartLine()) {
                // The rest of the line could only move depth, which the scan no longer needs.
                depth = walked;
                return BackwardWalk::foundFunctionStart;
            }
        }
    }
    depth = walked;
    return BackwardWalk::finished;
}

// One line of the backward scan above the cursor line, trimmed and not empty. Comment lines are skipped whole. True
// when the line holds the function start.
template <typename IsStartLine>
bool lineHoldsFunctionStart(std::string_view trimmed, std::int64_t& depth, IsStartLine& isStartLine) {
    const bool commentBytes = trimmed.starts_with("//") || trimmed.starts_with("/*");
    if (!commentBytes || trimmed.size() == 2 || isASCIIByte(trimmed[2])) {
        if (commentBytes) {
            return false;
        }
        const BackwardWalk walk = walkBackward<true>(trimmed, depth, isStartLine);
        if (walk != BackwardWalk::needsCharacters) {
            return walk == BackwardWalk::foundFunctionStart;
        }
    }
    const CharacterCodes codes(trimmed);
    if (codes.codes().starts_with("//") || codes.codes().starts_with("/*")) {
        return false;
    }
    return walkBackward<false>(codes.codes(), depth, isStartLine) == BackwardWalk::foundFunctionStart;
}

// The cursor line's part of the backward scan: its trimmed text up to the column, which counts from the first
// non-blank character.
template <typename IsStartLine>
bool cursorLineHoldsFunctionStart(const SegmentedText& trimmed, std::size_t column, std::int64_t& depth,
                                  IsStartLine& isStartLine) {
    const std::string_view codes = trimmed.codes();
    if (codes.starts_with("//") || codes.starts_with("/*")) {
        return false;
    }
    return walkBackward<false>(codes.substr(0, column), depth, isStartLine) == BackwardWalk::foundFunctionStart;
}

bool isLetterNumberOrUnderscore(std::string_view character) {
    return character == "_" || platform::text::isLetter(character) || platform::text::isNumber(character);
}

bool isLetterOrNumber(std::string_view character) {
    return platform::text::isLetter(character) || platform::text::isNumber(character);
}

template <typename Predicate> bool allCharacters(std::string_view text, Predicate&& predicate) {
    const std::vector<std::string_view> characters = platform::text::characters(text);
    return std::all_of(characters.begin(), characters.end(), predicate);
}

std::string_view characterAt(const SegmentedText& text, std::size_t index) {
    const std::size_t begin = text.byteOffsetOfCharacter(index);
    return text.text().substr(begin, text.byteOffsetOfCharacter(index + 1) - begin);
}

bool containsAny(const SegmentedText& text, std::span<const std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(), [&](std::string_view needle) { return text.contains(needle); });
}

} // namespace

bool CursorContextAnalyzer::shouldSkipSuggestionAtCursor(const Position& cursorPosition,
                                                         std::span<const std::string> lines) {
    return shouldSkipSuggestionAtCursor(cursorPosition, lines, TraceSink::standardOutput());
}

bool CursorContextAnalyzer::shouldSkipSuggestionAtCursor(const Position& cursorPosition,
                                                         std::span<const std::string> lines, TraceSink& sink) {
    if (cursorPosition.line < 0 || static_cast<std::uint64_t>(cursorPosition.line) >= lines.size() ||
        cursorPosition.character < 0) {
        sink.writeLine("🚫 CursorContextAnalyzer: Skip - cursor out of bounds");
        return true;
    }
    const auto lineIndex = static_cast<std::size_t>(cursorPosition.line);
    const std::string_view line = lines[lineIndex];
    const SegmentedText cursorLine(line);
    const std::size_t column =
        std::min(cursorLine.characterCount(), static_cast<std::size_t>(cursorPosition.character));

    sink.writeLine(
        joined({"🔍 CursorContextAnalyzer: Checking line '", line, "' at position ", std::to_string(column)}));

    if (matchesSpecificPatterns(cursorLine, column, sink)) {
        sink.writeLine("🚫 CursorContextAnalyzer: Skip - specific patterns");
        return true;
    }
    if (isCursorInMiddleOfCodeLine(cursorLine, column, sink)) {
        sink.writeLine("🚫 CursorContextAnalyzer: Skip - in middle of code line");
        return true;
    }
    if (isCursorInsideCodeBlock(lines, lineIndex, cursorPosition.character, cursorLine, sink)) {
        sink.writeLine("🚫 CursorContextAnalyzer: Skip - inside code block");
        return true;
    }
    sink.writeLine("✅ CursorContextAnalyzer: Not inside code block");
    sink.writeLine("✅ CursorContextAnalyzer: Allow - passed all checks");
    return false;
}

bool CursorContextAnalyzer::matchesSpecificPatterns(const SegmentedText& line, std::size_t column, TraceSink& sink) {
    const SegmentedText before = line.prefixCharacters(column);
    const SegmentedText after = line.dropFirstCharacters(column);
    const std::string_view afterTrimmed = trimmingWhitespace(after.text());

    // While any bracket before the cursor is open, the user is still typing inside it: no pattern may veto that.
    if (hasUnclosedBrackets(before)) {
        return false;
    }

    // The name of a type being declared.
    if (const auto keyword = lastTypeDeclarationKeyword(before)) {
        const std::string_view declared = trimmingWhitespace(before.dropFirstCharacters(keyword->end).text());
        const std::string_view firstWord =
            platform::text::componentsSeparatedBy(declared, CharacterSet::whitespacesAndNewlines()).front();
        const std::string_view name =
            platform::text::trimmingCharacters(firstWord, CharacterSet::punctuationCharacters());
        if (!name.empty() && allCharacters(name, isLetterNumberOrUnderscore)) {
            return true;
        }
    }

    // The cheap half first: the type name is looked for only before a body.
    if (platform::text::hasPrefix(afterTrimmed, "{") && containsTypeName(before)) {
        return true;
    }

    // A function head: wanted while it lacks its parentheses, not once it has them or its body.
    if (const auto& pattern = functionDeclarationPattern(); pattern && holdsBytes(before, "func")) {
        if (const auto match = pattern->lastMatch(before)) {
            const platform::text::RegexGroup& name = *match->groups[1];
            // before is a prefix of the line, so the rest of the line after the name is the name's remainder in
            // before followed by after.
            const std::string_view combinedTrimmed =
                trimmingWhitespace(line.text().substr(before.byteOffsetOfCharacter(name.characters.end)));
            sink.writeLine(joined(
                {"  📝 Found function declaration: ", before.text().substr(name.bytes.begin, name.bytes.length())}));
            sink.writeLine(joined({"  📝 combinedTrimmed: '", combinedTrimmed, "'"}));
            if (combinedTrimmed.empty()) {
                sink.writeLine("  ✅ Function declaration - allowing completion (need brackets)");
                return false;
            }
            if (combinedTrimmed == "(") {
                sink.writeLine("  ✅ Function declaration - allowing completion (need closing bracket)");
                return false;
            }
            if (platform::text::hasPrefix(combinedTrimmed, "()") || platform::text::hasPrefix(combinedTrimmed, "{")) {
                sink.writeLine("  🚫 Function declaration - skipping completion (already complete)");
                return true;
            }
        }
    }

    // A call: wanted right after its "(", not when the parentheses are already there.
    if (const auto& pattern = callPattern()) {
        if (const auto match = lastCallMatch(*pattern, before)) {
            const std::string_view rest =
                trimmingWhitespace(line.text().substr(before.byteOffsetOfCharacter(match->characters().end)));
            if (rest == "(") {
                return false;
            }
            if (platform::text::hasPrefix(rest, "()")) {
                return true;
            }
        }
    }

    if (platform::text::hasPrefix(afterTrimmed, "{") && trimmingWhitespace(before).hasSuffix(")")) {
        return true;
    }

    return isInsideArgumentList(before, after);
}

bool CursorContextAnalyzer::hasUnclosedBrackets(const SegmentedText& text) {
    std::int64_t parentheses = 0;
    std::int64_t braces = 0;
    std::int64_t squareBrackets = 0;
    for (const char code : text.codes()) {
        switch (code) {
        case '(':
            ++parentheses;
            break;
        case ')':
            --parentheses;
            break;
        case '{':
            ++braces;
            break;
        case '}':
            --braces;
            break;
        case '[':
            ++squareBrackets;
            break;
        case ']':
            --squareBrackets;
            break;
        default:
            break;
        }
    }
    return parentheses > 0 || braces > 0 || squareBrackets > 0;
}

std::optional<CursorContextAnalyzer::TypeDeclarationKeyword>
CursorContextAnalyzer::lastTypeDeclarationKeyword(const SegmentedText& text) {
    std::optional<TypeDeclarationKeyword> kept;
    const auto& patterns = keywordPatterns();
    for (std::size_t i = 0; i < typeDeclarationKeywords.size(); ++i) {
        if (!patterns[i] || !holdsBytes(text, typeDeclarationKeywords[i])) {
            continue;
        }
        const auto match = patterns[i]->lastMatch(text);
        if (!match) {
            continue;
        }
        // Ties go to the keyword listed first.
        if (!kept || match->characters().begin > kept->start) {
            kept =
                TypeDeclarationKeyword{typeDeclarationKeywords[i], match->characters().begin, match->characters().end};
        }
    }
    return kept;
}

bool CursorContextAnalyzer::containsTypeName(const SegmentedText& text) {
    if (containsAny(text, wellKnownTypeNames)) {
        return true;
    }
    for (const std::string_view piece :
         platform::text::componentsSeparatedBy(text.text(), CharacterSet::whitespacesAndNewlines())) {
        const std::string_view trimmedWord =
            platform::text::trimmingCharacters(piece, CharacterSet::punctuationCharacters());
        if (trimmedWord.empty()) {
            continue;
        }
        const SegmentedText word = text.slice(trimmedWord);
        if (word.characterCount() < 2 || !platform::text::isUppercase(characterAt(word, 0))) {
            continue;
        }
        bool lettersAndNumbers = true;
        for (std::size_t i = 0; i < word.characterCount() && lettersAndNumbers; ++i) {
            lettersAndNumbers = isLetterOrNumber(characterAt(word, i));
        }
        if (lettersAndNumbers) {
            return true;
        }
    }
    return false;
}

bool CursorContextAnalyzer::isInsideArgumentList(const SegmentedText& before, const SegmentedText& after) {
    const auto open = before.findLast("(");
    if (!open) {
        return false;
    }
    const SegmentedText tail = before.slice(open->begin, before.text().size());
    const auto close = after.find(")");
    const SegmentedText head = close ? after.slice(0, close->begin) : after;
    const auto holdsSeparator = [](const SegmentedText& text) {
        return text.codes().find_first_of(":,") != std::string_view::npos;
    };
    return holdsSeparator(tail) && holdsSeparator(head);
}

bool CursorContextAnalyzer::isCursorInMiddleOfCodeLine(const SegmentedText& line, std::size_t column, TraceSink& sink) {
    sink.writeLine("  🔍 isCursorInMiddleOfCodeLine:");
    sink.writeLine(joined({"    line: '", line.text(), "' (length: ", std::to_string(line.characterCount()), ")"}));
    sink.writeLine(joined({"    cursorPosition: ", std::to_string(column)}));

    // The column is deliberately not shifted by the indentation that cleaning removes.
    const SegmentedText cleanText =
        line.slice(platform::text::trimmingCharacters(line.text(), CharacterSet::whitespacesAndNewlines()));
    const std::string_view clean = cleanText.text();
    const std::size_t cleanLength = cleanText.characterCount();
    const std::size_t adjusted = std::min(cleanLength, column);
    sink.writeLine(joined({"    cleanLine: '", clean, "' (length: ", std::to_string(cleanLength), ")"}));
    sink.writeLine(joined({"    adjustedCursorPosition: ", std::to_string(adjusted)}));

    if (adjusted == 0 || adjusted >= cleanLength) {
        sink.writeLine("    ✅ At line start/end (after cleaning) - allowing");
        return false;
    }
    const std::size_t split = cleanText.byteOffsetOfCharacter(adjusted);
    const std::string_view beforeCursor = trimmingWhitespace(clean.substr(0, split));
    const std::string_view afterCursor = trimmingWhitespace(clean.substr(split));
    sink.writeLine(joined({"    beforeCursor: '", beforeCursor, "' (empty: ", flag(beforeCursor.empty()), ")"}));
    sink.writeLine(joined({"    afterCursor: '", afterCursor, "' (empty: ", flag(afterCursor.empty()), ")"}));

    if (!beforeCursor.empty() && !afterCursor.empty()) {
        sink.writeLine("    🚫 In middle of code line - blocking");
        return true;
    }
    sink.writeLine("    ✅ Not in middle - allowing");
    return false;
}

bool CursorContextAnalyzer::isCursorInsideCodeBlock(std::span<const std::string> lines, std::size_t lineIndex,
                                                    std::int64_t character, const SegmentedText& cursorLine,
                                                    TraceSink& sink) {
    sink.writeLine(joined(
        {"  🔍 isCursorInsideCodeBlock: line ", std::to_string(lineIndex), ", char ", std::to_string(character)}));

    // The entry has turned a negative column away; one past the end of the line leaves nothing after the cursor.
    const auto column = static_cast<std::size_t>(character);
    const SegmentedText before = cursorLine.prefixCharacters(column);
    const SegmentedText after = cursorLine.dropFirstCharacters(column);

    // A function head still being written, with no body opened after the cursor.
    if (const auto& pattern = functionDeclarationPattern(); pattern && holdsBytes(before, "func")) {
        if (pattern->firstMatch(before) && !containsCharacter(after, '{')) {
            sink.writeLine("    ✅ On function declaration line without braces - allowing");
            return false;
        }
    }

    if (hasUnmatchedOpenBraces(lines, lineIndex, before)) {
        sink.writeLine("    ✅ Found unmatched open braces (incomplete function) - allowing completion");
        return false;
    }

    // Backward scan for the "{" that opens the block around the cursor; depth carries over from line to line.
    std::int64_t depth = 0;
    bool foundFunctionStart = false;
    for (std::size_t i = lineIndex + 1; i-- > 0 && !foundFunctionStart;) {
        const std::string_view trimmed = trimmingWhitespace(lines[i]);
        if (trimmed.empty()) {
            continue;
        }
        if (i == lineIndex) {
            const SegmentedText trimmedCursorLine = cursorLine.slice(trimmed);
            std::optional<bool> startsFunction;
            const auto isStartLine = [&] {
                if (!startsFunction) {
                    startsFunction = isFunctionStartLine(trimmedCursorLine);
                }
                return *startsFunction;
            };
            foundFunctionStart = cursorLineHoldsFunctionStart(trimmedCursorLine, column, depth, isStartLine);
            continue;
        }
        // Whether the line starts a function is the same for every brace on it: asked once, since a line of many
        // braces would otherwise cost its length squared.
        std::optional<bool> startsFunction;
        const auto isStartLine = [&] {
            if (!startsFunction) {
                startsFunction = isFunctionStartLine(SegmentedText(trimmed));
            }
            return *startsFunction;
        };
        foundFunctionStart = lineHoldsFunctionStart(trimmed, depth, isStartLine);
    }
    if (!foundFunctionStart) {
        sink.writeLine("    ✅ No function start found - allowing");
        return false;
    }

    // Forward scan for a body opened after the cursor. Once the count of open braces rises above 0 the answer is
    // settled: either that body closes (blocking at its "}") or it stays open to the end (blocking there), with the
    // same trace either way, so the rest of the document need not be read.
    std::int64_t openBraces = 0;
    const auto opensBody = [&openBraces](std::string_view codes) {
        for (const char code : codes) {
            if (code == '{') {
                if (++openBraces > 0) {
                    return true;
                }
            } else if (code == '}') {
                --openBraces;
            }
        }
        return false;
    };
    bool opened = opensBody(after.codes());
    for (std::size_t i = lineIndex + 1; !opened && i < lines.size(); ++i) {
        const CharacterCodes codes(lines[i]);
        opened = opensBody(codes.codes());
    }
    if (opened) {
        sink.writeLine("    🚫 Inside function body - blocking");
        return true;
    }
    sink.writeLine("    ✅ Not inside function body - allowing");
    return false;
}

bool CursorContextAnalyzer::hasUnmatchedOpenBraces(std::span<const std::string> lines, std::size_t lineIndex,
                                                   const SegmentedText& cursorLinePrefix) {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < lineIndex; ++i) {
        if (!lines[i].empty()) {
            count += openBraceBalanceOfLine(lines[i]);
        }
    }
    count += *openBraceBalance<false>(cursorLinePrefix.codes());
    return count > 0;
}

bool CursorContextAnalyzer::isFunctionStartLine(const SegmentedText& text) {
    const SegmentedText trimmed = trimmingWhitespace(text);
    if (containsAny(trimmed, declarationMarkers) || trimmed.hasPrefix("-") || trimmed.hasPrefix("+")) {
        return true;
    }
    if (!containsCharacter(trimmed, '(') || !containsCharacter(trimmed, ')') || trimmed.hasPrefix("//") ||
        trimmed.hasPrefix("/*")) {
        return false;
    }
    // A plain substring test: "elif (" counts as "if (".
    if (containsAny(trimmed, controlStatementMarkers)) {
        return false;
    }
    // Any other line with both parentheses, a call included, counts as a function head.
    return true;
}

} // namespace suggestionbasic
