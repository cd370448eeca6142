/*
 * Maps LanguageId enumerators to their identifier texts and file extensions, and builds
 * CodeLanguage values from identifier texts, file paths and JSON. A single constexpr row table
 * drives all of it: one identifier and one blank-separated extension list per enumerator, in enum
 * order, which is checked at compile time. On first use the extension lists are split once into a
 * per-id vector and an extension-to-id map. fromFileURL looks in that map and otherwise falls back
 * to fromRawValue, which tries identifiers, then the plain-text spellings, then other. Equality
 * and hashing both work on the raw text under canonical equivalence.
 */
#include "SuggestionBasic/CodeLanguage.hpp"

#include "Platform/Foundation/JsonValue.hpp"
#include "Platform/Foundation/JsonWriter.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Comparison.hpp"

#include <array>
#include <unordered_map>
#include <utility>

namespace suggestionbasic {

namespace {

// Identifiers and extensions are ASCII and hold none of the three non-ASCII letters whose canonical form is ASCII
// (the Kelvin sign, the Greek question mark and varia), so comparing bytes finds exactly the canonically equal
// entries, as text comparison demands.
struct LanguageRow {
    // Must equal the row's index in languageRows; rowsFollowEnumOrder checks this at compile time.
    LanguageId id;
    std::string_view identifier;
    std::string_view extensions; // separated by single blanks, in the order the map is built
};

// clang-format off
constexpr std::array<LanguageRow, languageIdCount> languageRows{{
    {LanguageId::abap, "abap", "abap"},
    {LanguageId::bat, "bat", "bat cmd"},
    {LanguageId::bibtex, "bibtex", "bib bibtex"},
    {LanguageId::clojure, "clojure", "clj boot cl2 cljc cljs cljs.hl cljscm cljx hic"},
    {LanguageId::coffeescript, "coffeescript", "coffee _coffee cjsx cson iced"},
    {LanguageId::c, "c", "c cats idc"},
    {LanguageId::cpp, "cpp", "cpp c++ cc cp cxx h++ hh hpp hxx inl ino ipp ixx re tcc tpp"},
    {LanguageId::csharp, "csharp", "cs cake csx linq"},
    {LanguageId::css, "css", "css"},
    {LanguageId::diff, "diff", "diff patch"},
    {LanguageId::dart, "dart", "dart"},
    {LanguageId::dockerfile, "dockerfile", "dockerfile"},
    {LanguageId::elixir, "elixir", "ex exs"},
    {LanguageId::erlang, "erlang", "erl es escript hrl"},
    {LanguageId::fsharp, "fsharp", "fs fsi fsx"},
    {LanguageId::gitcommit, "gitcommit", ""},
    {LanguageId::gitrebase, "gitrebase", ""},
    {LanguageId::go, "go", "go"},
    {LanguageId::groovy, "groovy", "groovy grt gtpl gvy"},
    {LanguageId::handlebars, "handlebars", "handlebars hbs"},
    {LanguageId::html, "html", "html hta htm inc xht xhtml"},
    {LanguageId::ini, "ini", "ini cfg dof lektorproject prefs pro properties url"},
    {LanguageId::java, "java", "java"},
    {LanguageId::javascript, "javascript",
        "js _js bones es6 frag gs jake jsb jsfl jsm jss njs pac sjs ssjs xsjs xsjslib"},
    {LanguageId::javascriptreact, "javascriptreact", "jsx"},
    {LanguageId::json, "json", "json"},
    {LanguageId::latex, "latex", "tex"},
    {LanguageId::less, "less", "less"},
    {LanguageId::lua, "lua", "lua"},
    {LanguageId::makefile, "makefile", "mak d mk"},
    {LanguageId::markdown, "markdown", "md livemd markdown mkd mkdn mkdown ronn scd workbook"},
    {LanguageId::objectiveC, "objective-c", "m h"},
    {LanguageId::objectiveCpp, "objective-cpp", "mm"},
    {LanguageId::perl, "perl", "pl perl ph plx pod psgi"},
    {LanguageId::perl6, "perl6", "6pl 6pm nqp p6 p6l p6m pl6 pm pm6 t"},
    {LanguageId::php, "php", "php aw ctp php3 php4 php5 phpt"},
    {LanguageId::powershell, "powershell", "ps1 psd1 psm1"},
    {LanguageId::jade, "jade", "jade pug"},
    {LanguageId::python, "python", "py cgi gyp lmi pyde pyp pyt pyw tac wsgi xpy"},
    {LanguageId::r, "r", "r rd rsx"},
    {LanguageId::razor, "razor", "cshtml razor"},
    {LanguageId::ruby, "ruby",
        "rb builder gemspec god irbrc jbuilder mspec pluginspec podspec rabl rake rbuild rbw rbx ru ruby "
        "thor watchr"},
    {LanguageId::rust, "rust", "rs"},
    {LanguageId::scss, "scss", "scss"},
    {LanguageId::sass, "sass", "sass"},
    {LanguageId::scala, "scala", "scala sbt sc"},
    {LanguageId::shaderlab, "shaderlab", "shader"},
    {LanguageId::shellscript, "shellscript", "sh"},
    {LanguageId::sql, "sql", "sql cql ddl prc tab udf viw"},
    {LanguageId::swift, "swift", "swift xcplayground xcplaygroundpage playground"},
    {LanguageId::typescript, "typescript", "ts"},
    {LanguageId::typescriptreact, "typescriptreact", "tsx"},
    {LanguageId::tex, "tex", "aux bbx cbx cls dtx ins lbx ltx mkii mkiv mkvi sty toc"},
    {LanguageId::vb, "vb", "vb bas frm frx vba vbhtml vbs"},
    {LanguageId::xml, "xml",
        "xml ant axml ccxml clixml cproject csproj ct dita ditamap ditaval dll.config filters fsproj fxml "
        "glade grxml ivy jelly kml launch mxml nproj nuspec odd osm plist ps1xml psc1 pt rdf rss scxml srdf "
        "storyboard stTheme sublime-snippet targets tmCommand tml tmLanguage tmPreferences tmSnippet "
        "tmTheme ui urdf vbproj vcxproj vxml wsdl wsf wxi wxl wxs x3d xacro xaml xib xlf xliff xmi xml.dist "
        "xsd xul zcml"},
    {LanguageId::xsl, "xsl", "xsl"},
    {LanguageId::yaml, "yaml", "yml reek rviz yaml"},
}};
// clang-format on

constexpr bool rowsFollowEnumOrder() {
    // rawValue and extensionsById index rows by the enum value, so a row placed out of order would
    // give another language's text or extensions; the static_assert below stops the build instead.
    for (std::size_t index = 0; index < languageRows.size(); ++index) {
        if (static_cast<std::size_t>(languageRows[index].id) != index) {
            return false;
        }
    }
    return true;
}
static_assert(rowsFollowEnumOrder(), "a row of the language table is out of place");

// Runs at compile time. Because the rows follow enum order, the result is simply abap through
// yaml, which is 0 to 56.
constexpr std::array<LanguageId, languageIdCount> makeAllIds() {
    std::array<LanguageId, languageIdCount> ids{};
    for (std::size_t index = 0; index < languageRows.size(); ++index) {
        ids[index] = languageRows[index].id;
    }
    return ids;
}
constexpr std::array<LanguageId, languageIdCount> allIds = makeAllIds();

// Built on first use and never changed afterwards, so concurrent readers need no lock past the one-time
// initialisation of the function-local static.
struct ExtensionTable {
    // Indexed by the enum value; a row with an empty list, such as gitcommit, leaves an empty
    // vector.
    std::array<std::vector<std::string_view>, languageIdCount> extensionsById;
    // Keys are views into the row string literals, which have static storage, so they stay valid
    // for the whole program.
    std::unordered_map<std::string_view, LanguageId> languageByExtension;

    ExtensionTable() {
        for (const LanguageRow& row : languageRows) {
            auto& extensions = extensionsById[static_cast<std::size_t>(row.id)];
            // Splits on single blanks. For "bat cmd", the first pass finds the blank at 3 and
            // pushes "bat" with rest "cmd". The second pass gets npos, so substr(0, npos) pushes
            // "cmd" and rest becomes empty.
            std::string_view rest = row.extensions;
            while (!rest.empty()) {
                const std::size_t blank = rest.find(' ');
                extensions.push_back(rest.substr(0, blank));
                rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
            }
            // A later row takes over an extension met twice; the table holds none twice, but the rule stays.
            for (std::string_view extension : extensions) {
                languageByExtension.insert_or_assign(extension, row.id);
            }
        }
    }
};

const ExtensionTable& extensionTable() {
    // fileExtensions and fromFileURL both come here, so whichever of them runs first builds the
    // table.
    static const ExtensionTable table;
    return table;
}

} // namespace

// The id must be one of the 57 enumerators, because it is used directly as an index into the row
// array.
std::string_view rawValue(LanguageId id) noexcept {
    return languageRows[static_cast<std::size_t>(id)].identifier;
}

// A linear scan over the 57 rows with an exact byte comparison, so "Swift" or "CPP" matches
// nothing.
std::optional<LanguageId> languageIdFromRawValue(std::string_view text) noexcept {
    for (const LanguageRow& row : languageRows) {
        if (row.identifier == text) {
            return row.id;
        }
    }
    return std::nullopt;
}

std::span<const LanguageId> allLanguageIds() noexcept {
    return allIds;
}

std::span<const std::string_view> fileExtensions(LanguageId id) noexcept {
    // The span views a vector that is never changed after construction, so it stays valid for the
    // rest of the program.
    return extensionTable().extensionsById[static_cast<std::size_t>(id)];
}

CodeLanguage::CodeLanguage(Kind kind, LanguageId id, std::string raw) : kind_(kind), id_(id), raw_(std::move(raw)) {}

CodeLanguage CodeLanguage::builtIn(LanguageId id) {
    // Copies the identifier so that raw_ always equals rawValue(id), which is what equality,
    // hashing and encoding read.
    return CodeLanguage(Kind::builtIn, id, std::string(suggestionbasic::rawValue(id)));
}

CodeLanguage CodeLanguage::other(std::string text) {
    return CodeLanguage(Kind::other, LanguageId::abap, std::move(text));
}

CodeLanguage CodeLanguage::plaintext() {
    return CodeLanguage(Kind::plaintext, LanguageId::abap, "plaintext");
}

CodeLanguage CodeLanguage::fromRawValue(std::string_view text) {
    // Identifiers are tried first, so an identifier text never becomes plaintext or other.
    if (const auto id = languageIdFromRawValue(text)) {
        return builtIn(*id);
    }
    // Only these two spellings give plaintext; "TXT" or " txt" fall through to other.
    if (text.empty() || text == "txt") {
        return plaintext();
    }
    return other(std::string(text));
}

CodeLanguage CodeLanguage::fromFileURL(const platform::URL& fileURL) {
    // For "/src/main.tex" this gives "tex", which the table maps to latex (not to the tex
    // identifier), because map hits take precedence.
    const std::string extension = fileURL.pathExtension();
    const auto& map = extensionTable().languageByExtension;
    if (const auto found = map.find(extension); found != map.end()) {
        return builtIn(found->second);
    }
    // An extension that is absent from the map can still be an identifier. For "run.shellscript",
    // the map has no "shellscript", so fromRawValue gives builtIn(shellscript); "notes.txt" gives
    // plaintext, and "data.xyz" gives other("xyz").
    return fromRawValue(extension);
}

CodeLanguage CodeLanguage::fromFilePath(std::string_view path) {
    return fromFileURL(platform::URL::fileURLWithPath(path));
}

const std::vector<CodeLanguage>& CodeLanguage::allCases() {
    static const std::vector<CodeLanguage> cases = [] {
        std::vector<CodeLanguage> all;
        // 57 built-in values plus plaintext, which makes 58 values in all, so the vector never
        // reallocates.
        all.reserve(languageIdCount + 1);
        for (LanguageId id : allIds) {
            all.push_back(builtIn(id));
        }
        all.push_back(plaintext());
        return all;
    }();
    return cases;
}

// id_ is read only here, behind the kind check, so its value for other and plaintext never reaches
// a caller.
std::optional<LanguageId> CodeLanguage::builtInValue() const noexcept {
    if (kind_ != Kind::builtIn) {
        return std::nullopt;
    }
    return id_;
}

bool operator==(const CodeLanguage& lhs, const CodeLanguage& rhs) {
    // Kind and id are ignored, so hash() must follow the same raw-value rule; changing one without
    // the other breaks unordered containers.
    return platform::text::canonicallyEquivalent(lhs.raw_, rhs.raw_);
}

std::size_t CodeLanguage::hash() const {
    // Over the composed form, so that canonically equivalent raw values, which compare equal, hash alike.
    if (platform::text::isASCII(raw_)) {
        return std::hash<std::string_view>{}(raw_);
    }
    return std::hash<std::string>{}(platform::text::precomposedStringWithCanonicalMapping(raw_));
}

// The round trip keeps equality, not kind. plaintext() encodes as "plaintext", which decodes to
// other("plaintext"); that still compares equal to plaintext() but reports Kind::other.
CodeLanguage CodeLanguage::decode(const platform::json::Value& value) {
    return fromRawValue(value.asStringView());
}

void CodeLanguage::encode(platform::json::Writer& writer) const {
    writer.string(raw_);
}

// Only forwards to CodeLanguage::fromFileURL.
CodeLanguage languageIdentifierFromFileURL(const platform::URL& fileURL) {
    return CodeLanguage::fromFileURL(fileURL);
}

} // namespace suggestionbasic
