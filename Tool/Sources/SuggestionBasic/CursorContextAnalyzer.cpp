#include "SuggestionBasic/CursorContextAnalyzer.hpp"

#include "Platform/Text/CharacterCodes.hpp"
#include "Platform/Text/CharacterProperties.hpp"
#include "Platform/Text/CharacterSet.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Comparison.hpp"
#include "Platform/Text/IdentifierSearch.hpp"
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

// The patterns are compiled on first use and shared by every thread; one that does not compile finds nothing. Each
// names a word that all its matches hold, so that a line without the word is passed over without a search.
//
// A function head may follow modifiers ("private", "static", "@objc" and the like), but the pattern leaves them out:
// each of them ends in a blank, so every "func" reached through them also follows a blank (or starts the text) and
// is found without them, with the same name and the same end, and only the name and the end of a match are used.
// Spelling them out made every search retry the run of modifiers from each blank inside it, which takes the run's
// length squared: seconds for a line of a few tens of kilobytes of modifiers that no "func" follows.
const std::optional<Regex>& functionDeclarationPattern() {
    static const std::optional<Regex> pattern =
        Regex::tryCompile(R"re((?:^|\s)func\s+([a-zA-Z_][a-zA-Z0-9_]*))re", "func");
    return pattern;
}

const std::array<std::optional<Regex>, typeDeclarationKeywords.size()>& keywordPatterns() {
    static const auto patterns = [] {
        std::array<std::optional<Regex>, typeDeclarationKeywords.size()> compiled;
        for (std::size_t i = 0; i < typeDeclarationKeywords.size(); ++i) {
            compiled[i] =
                Regex::tryCompile("\\b" + std::string(typeDeclarationKeywords[i]) + "\\s+", typeDeclarationKeywords[i]);
        }
        return compiled;
    }();
    return patterns;
}

// The characters that the brace scans over the document's lines look for.
constexpr std::string_view braceScanMarks = "{}\"/*";

std::string_view trimmingWhitespace(std::string_view text) {
    return platform::text::trimmingCharacters(text, CharacterSet::whitespaces());
}

SegmentedText trimmingWhitespace(const SegmentedText& text) {
    return text.trimmingCharacters(CharacterSet::whitespaces());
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

constexpr std::array<bool, 256> isBraceScanCode = [] {
    std::array<bool, 256> table{};
    for (const char c : {'{', '}', '"', '/'}) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

// What one line adds to the count of open braces, with strings and comments that never run past the line's end.
// Nothing when `rawBytes` (the codes are the line's own bytes) and the line needs reading by characters.
template <bool rawBytes> std::optional<std::int64_t> openBraceBalance(std::string_view codes) noexcept {
    const std::size_t size = codes.size();
    const auto alone = [&](std::size_t at) { return !rawBytes || platform::text::standsAlone(codes, at); };
    std::int64_t balance = 0;
    std::size_t i = 0;
    while (i < size) {
        // Most of a line is none of the four characters, and a tight loop over those is much cheaper than the switch.
        while (i < size && !isBraceScanCode[static_cast<unsigned char>(codes[i])]) {
            ++i;
        }
        if (i == size) {
            break;
        }
        const std::size_t at = i++;
        switch (codes[at]) {
        case '{':
        case '}':
            if (!alone(at)) {
                return std::nullopt;
            }
            balance += codes[at] == '{' ? 1 : -1;
            break;
        case '"':
            if (!alone(at)) {
                return std::nullopt;
            }
            // A backslash escapes nothing: the next quote ends the string.
            i = std::min(codes.find('"', i), size);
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
            if (const std::size_t close = codes.find("*/", i + 1); close == std::string_view::npos) {
                i = size;
            } else if (!alone(close) || !alone(close + 1)) {
                return std::nullopt;
            } else {
                i = close + 2;
            }
            break;
        default:
            break;
        }
    }
    return balance;
}

// The same for a whole line: over its own bytes when they read as its characters, nearly always.
std::int64_t openBraceBalanceOfLine(std::string_view line) {
    if (const auto balance = openBraceBalance<true>(line)) {
        return *balance;
    }
    const platform::text::CharacterCodes codes(line, braceScanMarks);
    return *openBraceBalance<false>(codes.codes());
}

enum class BackwardWalk { finished, foundFunctionStart, needsCharacters };

// Walks the codes from the last to the first: "}" deepens, "{" rises, and a "{" that rises above the top asks
// whether its line starts a function. When `rawBytes` and a brace needs reading by characters, depth is left as it
// was and the walk says so.
template <bool rawBytes, typename IsStartLine>
BackwardWalk walkBackward(std::string_view codes, std::int64_t& depth, IsStartLine& isStartLine) {
    std::int64_t walked = depth;
    for (std::size_t j = codes.size(); j-- > 0;) {
        const char code = codes[j];
        if (code != '{' && code != '}') {
            continue;
        }
        if (rawBytes && !platform::text::standsAlone(codes, j)) {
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

bool isCommentLine(std::string_view codes) {
    return codes.starts_with("//") || codes.starts_with("/*");
}

// One line of the backward scan above the cursor line, trimmed and not empty, read over its own bytes when they
// read as its characters. Comment lines are passed over whole. True when the line holds the function start.
template <typename IsStartLine>
bool lineHoldsFunctionStart(std::string_view trimmed, std::int64_t& depth, IsStartLine& isStartLine) {
    // The comment marks at the start are characters of their own unless the third byte is not ASCII.
    const bool commentBytes = isCommentLine(trimmed);
    if (!commentBytes || trimmed.size() == 2 || platform::text::standsAlone(trimmed, 1)) {
        if (commentBytes) {
            return false;
        }
        const BackwardWalk walk = walkBackward<true>(trimmed, depth, isStartLine);
        if (walk != BackwardWalk::needsCharacters) {
            return walk == BackwardWalk::foundFunctionStart;
        }
    }
    const platform::text::CharacterCodes codes(trimmed, braceScanMarks);
    return !isCommentLine(codes.codes()) &&
           walkBackward<false>(codes.codes(), depth, isStartLine) == BackwardWalk::foundFunctionStart;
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
    if (const auto& pattern = functionDeclarationPattern()) {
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
    if (const auto call = platform::text::lastIdentifierBeforeParenthesis(before)) {
        const std::string_view rest =
            trimmingWhitespace(line.text().substr(before.byteOffsetOfCharacter(call->characters.end)));
        if (rest == "(") {
            return false;
        }
        if (platform::text::hasPrefix(rest, "()")) {
            return true;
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
        const auto match = patterns[i] ? patterns[i]->lastMatch(text) : std::nullopt;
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
        if (word.characterCount() < 2 || !platform::text::isUppercase(word.character(0))) {
            continue;
        }
        bool lettersAndNumbers = true;
        for (std::size_t i = 0; i < word.characterCount() && lettersAndNumbers; ++i) {
            lettersAndNumbers = isLetterOrNumber(word.character(i));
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
    if (const auto& pattern = functionDeclarationPattern()) {
        if (pattern->firstMatch(before) && !after.contains("{")) {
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
        // Whether the line starts a function is the same for every brace on it: asked once, since a line of many
        // braces would otherwise cost its length squared.
        const bool onCursorLine = i == lineIndex;
        std::optional<bool> startsFunction;
        const auto isStartLine = [&] {
            if (!startsFunction) {
                startsFunction = isFunctionStartLine(onCursorLine ? cursorLine.slice(trimmed) : SegmentedText(trimmed));
            }
            return *startsFunction;
        };
        // Comment lines are passed over whole. The cursor line is read up to the column, which counts from its first
        // non-blank character.
        if (onCursorLine) {
            const std::string_view codes = cursorLine.slice(trimmed).codes();
            foundFunctionStart =
                !isCommentLine(codes) &&
                walkBackward<false>(codes.substr(0, column), depth, isStartLine) == BackwardWalk::foundFunctionStart;
        } else {
            foundFunctionStart = lineHoldsFunctionStart(trimmed, depth, isStartLine);
        }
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
        const platform::text::CharacterCodes codes(lines[i], braceScanMarks);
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
        count += openBraceBalanceOfLine(lines[i]);
    }
    count += *openBraceBalance<false>(cursorLinePrefix.codes());
    return count > 0;
}

bool CursorContextAnalyzer::isFunctionStartLine(const SegmentedText& text) {
    const SegmentedText trimmed = trimmingWhitespace(text);
    if (containsAny(trimmed, declarationMarkers) || trimmed.hasPrefix("-") || trimmed.hasPrefix("+")) {
        return true;
    }
    if (!trimmed.contains("(") || !trimmed.contains(")") || trimmed.hasPrefix("//") || trimmed.hasPrefix("/*")) {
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
