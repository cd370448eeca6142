#pragma once
// The three standard sets of Unicode scalars that texts are trimmed and split by, with the trimming and splitting.
//
// Both work on scalars, as the platform's trimming and splitting by a character set do, not on whole characters: a
// combining mark after a trimmed blank is not part of the set, so trimming " \u0301x" leaves "\u0301x" and trimming
// "x \u0301" leaves it whole. An ill-formed byte belongs to no set. Values are immutable and usable on any thread.
#include <array>
#include <string_view>
#include <vector>

namespace platform::text {

namespace detail {
constexpr std::array<bool, 128> asciiTable(std::string_view members) noexcept {
    std::array<bool, 128> table{};
    for (const char c : members) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}
// The ASCII members of each set, in the order of CharacterSet::Kind. ASCII's category P is everything printable that
// is neither alphanumeric nor a symbol ($ + < = > ^ ` | ~).
inline constexpr std::array<std::array<bool, 128>, 3> asciiMembers = {asciiTable("\t "), asciiTable("\t\n\v\f\r "),
                                                                      asciiTable("!\"#%&'()*,-./:;?@[\\]_{}")};
} // namespace detail

// Names one of the three sets. A plain value, copied freely; contains() runs on any thread.
class CharacterSet {
public:
    // General category Zs and U+0009; no line breaks, so a trailing line feed survives trimming.
    static constexpr CharacterSet whitespaces() noexcept { return CharacterSet(Kind::whitespaces); }
    // General category Z (Zs, Zl, Zp), U+0009 to U+000D and U+0085.
    static constexpr CharacterSet whitespacesAndNewlines() noexcept {
        return CharacterSet(Kind::whitespacesAndNewlines);
    }
    // General category P (Pc, Pd, Ps, Pe, Pi, Pf, Po), so "_" is punctuation.
    static constexpr CharacterSet punctuationCharacters() noexcept { return CharacterSet(Kind::punctuationCharacters); }

    // Inline for ASCII: texts are trimmed line by line over whole documents, nearly always at ASCII bytes.
    bool contains(char32_t scalar) const noexcept {
        return scalar < 128 ? detail::asciiMembers[static_cast<std::size_t>(kind_)][scalar]
                            : containsBeyondASCII(scalar);
    }

private:
    enum class Kind { whitespaces, whitespacesAndNewlines, punctuationCharacters };
    constexpr explicit CharacterSet(Kind kind) noexcept : kind_(kind) {}

    bool containsBeyondASCII(char32_t scalar) const noexcept;

    Kind kind_;
};

// The text without the scalars of the set at its start and its end.
std::string_view trimmingCharacters(std::string_view text, CharacterSet set);

// The pieces between the scalars of the set, empty pieces kept: n separators give n + 1 pieces, and the empty text
// gives one empty piece.
std::vector<std::string_view> componentsSeparatedBy(std::string_view text, CharacterSet separators);

} // namespace platform::text
