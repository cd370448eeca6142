#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class URL;
namespace json {
class Value;
class Writer;
} // namespace json
} // namespace platform

namespace suggestionbasic {

// The Language Server Protocol's language identifiers, in the order in which every list of them is given and in
// which the file-extension map is built. Only the identifier text (rawValue) is ever stored, compared or sent; the
// enumerator names are ours.
enum class LanguageId : std::uint8_t {
    abap,            // 0
    bat,             // 1
    bibtex,          // 2
    clojure,         // 3
    coffeescript,    // 4
    c,               // 5
    cpp,             // 6
    csharp,          // 7
    css,             // 8
    diff,            // 9
    dart,            // 10
    dockerfile,      // 11
    elixir,          // 12
    erlang,          // 13
    fsharp,          // 14
    gitcommit,       // 15
    gitrebase,       // 16
    go,              // 17
    groovy,          // 18
    handlebars,      // 19
    html,            // 20
    ini,             // 21
    java,            // 22
    javascript,      // 23
    javascriptreact, // 24
    json,            // 25
    latex,           // 26
    less,            // 27
    lua,             // 28
    makefile,        // 29
    markdown,        // 30
    objectiveC,      // 31
    objectiveCpp,    // 32
    perl,            // 33
    perl6,           // 34
    php,             // 35
    powershell,      // 36
    jade,            // 37
    python,          // 38
    r,               // 39
    razor,           // 40
    ruby,            // 41
    rust,            // 42
    scss,            // 43
    sass,            // 44
    scala,           // 45
    shaderlab,       // 46
    shellscript,     // 47
    sql,             // 48
    swift,           // 49
    typescript,      // 50
    typescriptreact, // 51
    tex,             // 52
    vb,              // 53
    xml,             // 54
    xsl,             // 55
    yaml,            // 56
};

inline constexpr std::size_t languageIdCount = 57;

// The identifier text, e.g. "objective-c".
std::string_view rawValue(LanguageId id) noexcept;
// The identifier whose text is exactly this one (case-sensitive), if any.
std::optional<LanguageId> languageIdFromRawValue(std::string_view text) noexcept;
// All identifiers in order.
std::span<const LanguageId> allLanguageIds() noexcept;
// The file extensions of an identifier's row of the extension table, in table order (empty for gitcommit and
// gitrebase). Some entries hold a dot and so are never matched by a file name.
std::span<const std::string_view> fileExtensions(LanguageId id) noexcept;

// The language of a document: a standard identifier, another language named by its text, or plain text. A plain
// value, usable on any thread; the shared extension map behind fromFileURL/fromFilePath is built once, on first use,
// and only read afterwards.
//
// A language is its text form: equality, hashing and JSON go by rawValue() alone, so other("swift") equals
// builtIn(swift) and other("plaintext") equals plaintext(). Texts are equal when they are canonically equivalent, as
// everywhere in the shared modules. The kind is kept for callers that want to know how the value was made.
class CodeLanguage {
public:
    enum class Kind : std::uint8_t { builtIn, other, plaintext };

    static CodeLanguage builtIn(LanguageId id);
    static CodeLanguage other(std::string text);
    static CodeLanguage plaintext();

    // Never fails: an identifier text (exact, case-sensitive) gives builtIn, "txt" and "" give plaintext, anything
    // else other. "plaintext" itself is no identifier and gives other("plaintext"), which still equals plaintext().
    static CodeLanguage fromRawValue(std::string_view text);
    // By the URL's path extension as platform::URL gives it: the text after the last "." of the last path component
    // (a trailing slash ignored), empty when that component has no ".", starts with its only "." (".bashrc") or ends
    // with one ("file."); so "archive.tar.gz" gives "gz". The extension is looked up case-sensitively in the
    // extension table, and taken as a raw value when it is not there.
    static CodeLanguage fromFileURL(const platform::URL& fileURL);
    // The same for the file URL of a path (a relative path is taken against the current folder).
    static CodeLanguage fromFilePath(std::string_view path);

    // builtIn in identifier order, then plaintext: 58 values, none of them other.
    static const std::vector<CodeLanguage>& allCases();

    Kind kind() const noexcept { return kind_; }
    // The identifier of a builtIn value.
    std::optional<LanguageId> builtInValue() const noexcept;
    const std::string& rawValue() const noexcept { return raw_; }

    friend bool operator==(const CodeLanguage& lhs, const CodeLanguage& rhs);
    std::size_t hash() const;

    // One JSON string, the raw value. Reading accepts every string; any other JSON value throws
    // platform::DecodingError.
    static CodeLanguage decode(const platform::json::Value& value);
    void encode(platform::json::Writer& writer) const;

private:
    CodeLanguage(Kind kind, LanguageId id, std::string raw);

    Kind kind_;
    LanguageId id_; // meaningful for builtIn only
    std::string raw_;
};

// The language of a file, as CodeLanguage::fromFileURL gives it.
CodeLanguage languageIdentifierFromFileURL(const platform::URL& fileURL);

} // namespace suggestionbasic

template <> struct std::hash<suggestionbasic::CodeLanguage> {
    std::size_t operator()(const suggestionbasic::CodeLanguage& language) const { return language.hash(); }
};
