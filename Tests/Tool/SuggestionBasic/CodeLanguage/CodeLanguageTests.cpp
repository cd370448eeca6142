/*
 * Tests that check the language table against a second copy of it kept as text, then check how
 * CodeLanguage is built from raw values, file paths and URLs, how it compares and hashes, how it
 * goes to and from JSON, and how it behaves when many threads use it first. publishedRows turns
 * the text table into rows, and the table test compares them entry by entry with allLanguageIds,
 * rawValue, languageIdFromRawValue and fileExtensions. Values that compare equal can still differ
 * in kind, so expectSameLanguage compares the output of describe, which shows the kind and the raw
 * value, and does not use operator==.
 */
#include "SuggestionBasic/CodeLanguage.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/URL.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <future>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using suggestionbasic::CodeLanguage;
using suggestionbasic::LanguageId;

// The language table as published: "index | identifier | extensions", a row continued on indented lines. Kept as
// text so that the code's table is checked against a second, independent copy.
constexpr const char* publishedTable = R"(
0 | abap | abap
1 | bat | bat, cmd
2 | bibtex | bib, bibtex
3 | clojure | clj, boot, cl2, cljc, cljs, cljs.hl, cljscm, cljx, hic
4 | coffeescript | coffee, _coffee, cjsx, cson, iced
5 | c | c, cats, idc
6 | cpp | cpp, c++, cc, cp, cxx, h++, hh, hpp, hxx, inl, ino, ipp, ixx, re, tcc, tpp
7 | csharp | cs, cake, csx, linq
8 | css | css
9 | diff | diff, patch
10 | dart | dart
11 | dockerfile | dockerfile
12 | elixir | ex, exs
13 | erlang | erl, es, escript, hrl
14 | fsharp | fs, fsi, fsx
15 | gitcommit | (none)
16 | gitrebase | (none)
17 | go | go
18 | groovy | groovy, grt, gtpl, gvy
19 | handlebars | handlebars, hbs
20 | html | html, hta, htm, inc, xht, xhtml
21 | ini | ini, cfg, dof, lektorproject, prefs, pro, properties, url
22 | java | java
23 | javascript | js, _js, bones, es6, frag, gs, jake, jsb, jsfl, jsm, jss, njs, pac, sjs, ssjs, xsjs, xsjslib
24 | javascriptreact | jsx
25 | json | json
26 | latex | tex
27 | less | less
28 | lua | lua
29 | makefile | mak, d, mk
30 | markdown | md, livemd, markdown, mkd, mkdn, mkdown, ronn, scd, workbook
31 | objective-c | m, h
32 | objective-cpp | mm
33 | perl | pl, perl, ph, plx, pod, psgi
34 | perl6 | 6pl, 6pm, nqp, p6, p6l, p6m, pl6, pm, pm6, t
35 | php | php, aw, ctp, php3, php4, php5, phpt
36 | powershell | ps1, psd1, psm1
37 | jade | jade, pug
38 | python | py, cgi, gyp, lmi, pyde, pyp, pyt, pyw, tac, wsgi, xpy
39 | r | r, rd, rsx
40 | razor | cshtml, razor
41 | ruby | rb, builder, gemspec, god, irbrc, jbuilder, mspec, pluginspec, podspec, rabl, rake, rbuild, rbw,
    rbx, ru, ruby, thor, watchr
42 | rust | rs
43 | scss | scss
44 | sass | sass
45 | scala | scala, sbt, sc
46 | shaderlab | shader
47 | shellscript | sh
48 | sql | sql, cql, ddl, prc, tab, udf, viw
49 | swift | swift, xcplayground, xcplaygroundpage, playground
50 | typescript | ts
51 | typescriptreact | tsx
52 | tex | aux, bbx, cbx, cls, dtx, ins, lbx, ltx, mkii, mkiv, mkvi, sty, toc
53 | vb | vb, bas, frm, frx, vba, vbhtml, vbs
54 | xml | xml, ant, axml, ccxml, clixml, cproject, csproj, ct, dita, ditamap, ditaval, dll.config, filters,
    fsproj, fxml, glade, grxml, ivy, jelly, kml, launch, mxml, nproj, nuspec, odd, osm, plist, ps1xml, psc1,
    pt, rdf, rss, scxml, srdf, storyboard, stTheme, sublime-snippet, targets, tmCommand, tml, tmLanguage,
    tmPreferences, tmSnippet, tmTheme, ui, urdf, vbproj, vcxproj, vxml, wsdl, wsf, wxi, wxl, wxs, x3d, xacro,
    xaml, xib, xlf, xliff, xmi, xml.dist, xsd, xul, zcml
55 | xsl | xsl
56 | yaml | yml, reek, rviz, yaml
)";

// One logical row of the text table; extensions is empty for a row marked "(none)".
struct PublishedRow {
    std::size_t index;
    std::string identifier;
    std::vector<std::string> extensions;
};

// Strips spaces only, not tabs; an empty or all-space text gives an empty string. Example: "  abc
// " has first = 2 and last = 4, so substr(2, 3) gives "abc".
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Works in two passes: first it joins continuation lines onto their row, then it cuts each logical
// row at its first two bars and splits the rest at commas.
std::vector<PublishedRow> publishedRows() {
    std::vector<std::string> logical;
    std::istringstream lines(publishedTable);
    for (std::string line; std::getline(lines, line);) {
        // The raw string starts with a newline, so its first line is empty and is skipped here,
        // along with any blank line.
        if (line.empty()) {
            continue;
        }
        // An indented line continues the row before it. This relies on the first non-empty line
        // not being indented; otherwise logical.back() would be called on an empty vector. For
        // ruby, "rbw," and the trimmed "rbx, ru, ..." are joined with one space, so the comma
        // split still gives " rbx", and trimming turns that into "rbx".
        if (line.front() == ' ') {
            logical.back() += " " + trim(line);
        } else {
            logical.push_back(line);
        }
    }
    std::vector<PublishedRow> rows;
    for (const std::string& line : logical) {
        const auto bar1 = line.find('|');
        const auto bar2 = line.find('|', bar1 + 1);
        // For "6 | cpp | cpp, c++", bar1 = 2 and bar2 = 8, so the identifier is trim(" cpp ") =
        // "cpp". stoul reads "6 " as 6 and stops at the space.
        PublishedRow row{std::stoul(line.substr(0, bar1)), trim(line.substr(bar1 + 1, bar2 - bar1 - 1)), {}};
        std::istringstream extensions(line.substr(bar2 + 1));
        // The split is at commas only, so entries that hold a dot, such as "cljs.hl", "dll.config"
        // and "xml.dist", stay whole.
        for (std::string extension; std::getline(extensions, extension, ',');) {
            // "(none)" marks a row without extensions and is not kept as an extension; this gives
            // gitcommit and gitrebase empty lists.
            if (trim(extension) != "(none)") {
                row.extensions.push_back(trim(extension));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// Shows the kind next to the raw value, so builtIn(swift) and other("swift") print differently
// even though they compare equal. "?" is reached only for a kind value outside the three cases.
std::string describe(const CodeLanguage& language) {
    switch (language.kind()) {
    case CodeLanguage::Kind::builtIn:
        return "builtIn(" + language.rawValue() + ")";
    case CodeLanguage::Kind::other:
        return "other(" + language.rawValue() + ")";
    case CodeLanguage::Kind::plaintext:
        return "plaintext";
    }
    return "?";
}

// Equality goes by raw value only, so the tests compare the description, which also shows the kind.
void expectSameLanguage(const CodeLanguage& actual, const CodeLanguage& expected) {
    EXPECT_EQ(describe(actual), describe(expected));
}

// Requires 57 rows, with each id's numeric value equal to its row index and lookups working in
// both directions. The extension lists must match in content and in order.
TEST(LanguageTableTests, MatchesThePublishedTable) {
    const auto rows = publishedRows();
    const auto ids = suggestionbasic::allLanguageIds();
    ASSERT_EQ(rows.size(), 57u);
    ASSERT_EQ(ids.size(), 57u);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].identifier);
        EXPECT_EQ(rows[index].index, index);
        // The enum's underlying value is the table index, so a reordered enum fails here even if
        // every name still matches.
        EXPECT_EQ(static_cast<std::size_t>(ids[index]), index);
        EXPECT_EQ(suggestionbasic::rawValue(ids[index]), rows[index].identifier);
        EXPECT_EQ(suggestionbasic::languageIdFromRawValue(rows[index].identifier), ids[index]);
        const auto extensions = suggestionbasic::fileExtensions(ids[index]);
        // fileExtensions is copied into strings so that its order is compared as well as its
        // content.
        EXPECT_EQ(std::vector<std::string>(extensions.begin(), extensions.end()), rows[index].extensions);
    }
}

// Since the total and the distinct count are both 288, no extension appears in two rows; "h", for
// instance, belongs only to objective-c and not to cpp.
TEST(LanguageTableTests, Holds288DistinctExtensionsAndTwoRowsWithout) {
    std::set<std::string> distinct;
    std::size_t total = 0;
    std::vector<std::string> withoutExtensions;
    for (LanguageId id : suggestionbasic::allLanguageIds()) {
        const auto extensions = suggestionbasic::fileExtensions(id);
        total += extensions.size();
        distinct.insert(extensions.begin(), extensions.end());
        if (extensions.empty()) {
            withoutExtensions.emplace_back(suggestionbasic::rawValue(id));
        }
    }
    EXPECT_EQ(total, 288u);
    EXPECT_EQ(distinct.size(), 288u);
    EXPECT_EQ(withoutExtensions, (std::vector<std::string>{"gitcommit", "gitrebase"}));
    // Pins the two rows without extensions to indexes 15 and 16.
    EXPECT_EQ(suggestionbasic::rawValue(suggestionbasic::allLanguageIds()[15]), "gitcommit");
    EXPECT_EQ(suggestionbasic::rawValue(suggestionbasic::allLanguageIds()[16]), "gitrebase");
}

TEST(LanguageTableTests, EveryExtensionWithoutDotLeadsToItsRow) {
    for (LanguageId id : suggestionbasic::allLanguageIds()) {
        for (std::string_view extension : suggestionbasic::fileExtensions(id)) {
            SCOPED_TRACE(std::string(extension));
            // Every extension is tried in the same form, "/src/file.<ext>", so only the extension
            // decides the result.
            const auto language = CodeLanguage::fromFilePath("/src/file." + std::string(extension));
            // Entries without a dot must lead back to their own row. The three dotted entries can
            // never be reached, because the path's extension is only the text after the last dot.
            if (extension.find('.') == std::string_view::npos) {
                expectSameLanguage(language, CodeLanguage::builtIn(id));
            } else {
                // A path extension never holds a dot, so these entries are unreachable from a file name.
                EXPECT_NE(language.builtInValue(), id);
            }
        }
    }
}

// Lookup of identifiers is exact and case-sensitive, and "plaintext" is not one of the 57
// identifiers.
TEST(LanguageTableTests, UnknownIdentifierTextsHaveNoId) {
    EXPECT_EQ(suggestionbasic::languageIdFromRawValue("Swift"), std::nullopt);
    EXPECT_EQ(suggestionbasic::languageIdFromRawValue("plaintext"), std::nullopt);
    EXPECT_EQ(suggestionbasic::languageIdFromRawValue(""), std::nullopt);
    EXPECT_EQ(suggestionbasic::languageIdFromRawValue("objective-c"), LanguageId::objectiveC);
}

struct RawValueCase {
    std::string text;
    CodeLanguage expected;
};

// The cases show the rules of fromRawValue: "" and "txt" become plaintext, exact identifiers
// become builtIn, and any other text, including "plaintext" itself, becomes other. No trimming or
// case folding is done, so "swift " and "Swift" stay other.
TEST(CodeLanguageTests, FromRawValue) {
    const std::vector<RawValueCase> cases{
        {"swift", CodeLanguage::builtIn(LanguageId::swift)},
        {"objective-c", CodeLanguage::builtIn(LanguageId::objectiveC)},
        {"objective-cpp", CodeLanguage::builtIn(LanguageId::objectiveCpp)},
        {"tex", CodeLanguage::builtIn(LanguageId::tex)},
        {"gitrebase", CodeLanguage::builtIn(LanguageId::gitrebase)},
        {"", CodeLanguage::plaintext()},
        {"txt", CodeLanguage::plaintext()},
        {"plaintext", CodeLanguage::other("plaintext")},
        {"Swift", CodeLanguage::other("Swift")},
        {"swift ", CodeLanguage::other("swift ")},
        {"gradle", CodeLanguage::other("gradle")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto language = CodeLanguage::fromRawValue(c.text);
        expectSameLanguage(language, c.expected);
        // Only "" and "txt" come back with a raw value different from their input, namely
        // "plaintext".
        EXPECT_EQ(language.rawValue(), c.text.empty() || c.text == "txt" ? "plaintext" : c.text);
    }
}

struct FileCase {
    std::string path;
    CodeLanguage expected;
};

// Each path is checked three ways: through fromFilePath, and through fromFileURL and
// languageIdentifierFromFileURL on a URL built from it. The expected values show that the
// extension map is tried before identifiers: "paper.tex" gives latex, not the tex row. Text
// missing from the map follows the raw-value rules, so "python" and "gitcommit" resolve as
// identifiers, "txt" gives plaintext, and "SWIFT" stays other.
TEST(CodeLanguageTests, FromFilePath) {
    const std::vector<FileCase> cases{
        {"/Users/me/App/Main.swift", CodeLanguage::builtIn(LanguageId::swift)},
        {"View.xib", CodeLanguage::builtIn(LanguageId::xml)},
        {"include/header.h", CodeLanguage::builtIn(LanguageId::objectiveC)},
        {"paper.tex", CodeLanguage::builtIn(LanguageId::latex)},
        {"macros.sty", CodeLanguage::builtIn(LanguageId::tex)},
        {"lib.c++", CodeLanguage::builtIn(LanguageId::cpp)},
        {"notes.txt", CodeLanguage::plaintext()},
        {"/src/Makefile", CodeLanguage::plaintext()},
        {"Main.SWIFT", CodeLanguage::other("SWIFT")},
        {"script.python", CodeLanguage::builtIn(LanguageId::python)},
        {"x.gitcommit", CodeLanguage::builtIn(LanguageId::gitcommit)},
        {"lib.xml.dist", CodeLanguage::other("dist")},
        {"code.cljs.hl", CodeLanguage::other("hl")},
        {"build.gradle", CodeLanguage::other("gradle")},
        {"notes.plaintext", CodeLanguage::other("plaintext")},
        // Only the text after the last dot counts.
        {"archive.tar.gz", CodeLanguage::other("gz")},
        {"a..b", CodeLanguage::other("b")},
        // A trailing dot leaves no extension; a leading dot marks a hidden file, not an extension.
        {"file.", CodeLanguage::plaintext()},
        {".bashrc", CodeLanguage::plaintext()},
        {"/home/me/.swift", CodeLanguage::plaintext()},
        {"..", CodeLanguage::plaintext()},
        {"..swift", CodeLanguage::builtIn(LanguageId::swift)},
        // Trailing slashes do not count; a dot in an earlier component does not either.
        {"/etc/cron.d/", CodeLanguage::builtIn(LanguageId::makefile)},
        {"/src/App.swift//", CodeLanguage::builtIn(LanguageId::swift)},
        {"/src.swift/README", CodeLanguage::plaintext()},
        {"/", CodeLanguage::plaintext()},
        // Non-ASCII names are taken as they are.
        {"Données.résumé", CodeLanguage::other("résumé")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        expectSameLanguage(CodeLanguage::fromFilePath(c.path), c.expected);
        // fileURLWithPath must keep the same last component, trailing slashes included, or the URL
        // results would differ from the path results.
        const auto url = platform::URL::fileURLWithPath(c.path);
        expectSameLanguage(CodeLanguage::fromFileURL(url), c.expected);
        expectSameLanguage(suggestionbasic::languageIdentifierFromFileURL(url), c.expected);
    }
}

// "%20" is decoded before the extension is taken, so the path ends in "My Notes.md" and gives
// markdown.
TEST(CodeLanguageTests, FromFileURLUsesTheDecodedPath) {
    const auto url = platform::URL::withString("file:///Users/me/My%20Notes.md");
    ASSERT_TRUE(url.has_value());
    expectSameLanguage(CodeLanguage::fromFileURL(*url), CodeLanguage::builtIn(LanguageId::markdown));
    expectSameLanguage(suggestionbasic::languageIdentifierFromFileURL(*url),
                       CodeLanguage::builtIn(LanguageId::markdown));
}

// Equality and hashing look at the raw value alone, so two values of different kinds with the same
// text are equal. tex and latex differ because their raw values differ. other("") is not plaintext
// because plaintext's raw value is "plaintext", not "".
TEST(CodeLanguageTests, EqualityAndHashGoByRawValue) {
    const std::hash<CodeLanguage> hash;
    const std::vector<std::pair<CodeLanguage, CodeLanguage>> equal{
        {CodeLanguage::other("swift"), CodeLanguage::builtIn(LanguageId::swift)},
        {CodeLanguage::other("plaintext"), CodeLanguage::plaintext()},
        {CodeLanguage::fromRawValue("txt"), CodeLanguage::plaintext()},
        {CodeLanguage::other("gradle"), CodeLanguage::fromFilePath("build.gradle")},
    };
    for (const auto& [lhs, rhs] : equal) {
        SCOPED_TRACE(describe(lhs) + " vs " + describe(rhs));
        EXPECT_EQ(lhs, rhs);
        EXPECT_EQ(hash(lhs), hash(rhs));
    }
    EXPECT_NE(CodeLanguage::builtIn(LanguageId::tex), CodeLanguage::builtIn(LanguageId::latex));
    EXPECT_NE(CodeLanguage::other("Swift"), CodeLanguage::builtIn(LanguageId::swift));
    EXPECT_NE(CodeLanguage::other(""), CodeLanguage::plaintext());

    // The four values hold only two raw values, "swift" and "plaintext", so the set keeps two.
    const std::unordered_set<CodeLanguage> set{CodeLanguage::other("swift"), CodeLanguage::builtIn(LanguageId::swift),
                                               CodeLanguage::plaintext(), CodeLanguage::other("plaintext")};
    EXPECT_EQ(set.size(), 2u);
}

// A precomposed é and e followed by a combining acute accent must compare equal and also hash
// alike; otherwise the set would hold two members. Dropping the accent makes a different value.
TEST(CodeLanguageTests, CanonicallyEquivalentRawValuesAreEqual) {
    const auto composed = CodeLanguage::other("caf\u00E9");
    const auto decomposed = CodeLanguage::other("cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<CodeLanguage>{}(composed), std::hash<CodeLanguage>{}(decomposed));
    EXPECT_EQ(std::unordered_set<CodeLanguage>({composed, decomposed}).size(), 1u);
    EXPECT_NE(composed, CodeLanguage::other("cafe"));
}

// There are 58 cases: the 57 identifiers in table order, then plaintext last, all with distinct
// raw values.
TEST(CodeLanguageTests, AllCasesAreTheIdentifiersThenPlaintext) {
    const auto& all = CodeLanguage::allCases();
    ASSERT_EQ(all.size(), 58u);
    expectSameLanguage(all.front(), CodeLanguage::builtIn(LanguageId::abap));
    expectSameLanguage(all.back(), CodeLanguage::plaintext());
    for (std::size_t index = 0; index + 1 < all.size(); ++index) {
        expectSameLanguage(all[index], CodeLanguage::builtIn(suggestionbasic::allLanguageIds()[index]));
    }
    EXPECT_EQ(std::unordered_set<CodeLanguage>(all.begin(), all.end()).size(), 58u);
}

TEST(CodeLanguageJsonTests, WritesOneStringHoldingTheRawValue) {
    const std::vector<std::pair<CodeLanguage, std::string>> cases{
        {CodeLanguage::builtIn(LanguageId::objectiveC), R"("objective-c")"},
        {CodeLanguage::plaintext(), R"("plaintext")"},
        {CodeLanguage::other("my \"lang\"/2"), R"("my \"lang\"\/2")"},
        {CodeLanguage::other("caf\u00E9"), "\"caf\u00E9\""},
    };
    for (const auto& [language, json] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(platform::json::encode(language), json);
    }
}

// Decoding goes through fromRawValue, so "plaintext" comes back as other and "" as plaintext; the
// final check shows the two still compare equal.
TEST(CodeLanguageJsonTests, ReadsAnyStringThroughFromRawValue) {
    const std::vector<std::pair<std::string, CodeLanguage>> cases{
        {R"("objective-c")", CodeLanguage::builtIn(LanguageId::objectiveC)},
        {R"("plaintext")", CodeLanguage::other("plaintext")},
        {R"("txt")", CodeLanguage::plaintext()},
        {R"("")", CodeLanguage::plaintext()},
        {R"("caf\u00e9")", CodeLanguage::other("caf\u00E9")},
        {R"("my \"lang\"\/2")", CodeLanguage::other("my \"lang\"/2")},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        expectSameLanguage(platform::json::decode<CodeLanguage>(json), expected);
    }
    EXPECT_EQ(platform::json::decode<CodeLanguage>(R"("plaintext")"), CodeLanguage::plaintext());
}

TEST(CodeLanguageJsonTests, EveryCaseRoundTripsToAnEqualValue) {
    for (const auto& language : CodeLanguage::allCases()) {
        SCOPED_TRACE(language.rawValue());
        // Encoding and then decoding only needs to give an equal value, not the same kind.
        const auto decoded = platform::json::decode<CodeLanguage>(platform::json::encode(language));
        EXPECT_EQ(decoded, language);
        // Only the text travels, so plaintext comes back as other("plaintext"); identifiers come back as builtIn.
        EXPECT_EQ(decoded.builtInValue(), language.builtInValue());
    }
}

// Any JSON that is not a string is refused: numbers, arrays and objects give typeMismatch, and
// null gives valueNotFound.
TEST(CodeLanguageJsonTests, RejectsWhatIsNoString) {
    using Kind = platform::DecodingError::Kind;
    const std::vector<std::pair<std::string, Kind>> cases{
        {"42", Kind::typeMismatch},
        {"[\"swift\"]", Kind::typeMismatch},
        {R"({"builtIn":{"_0":"swift"}})", Kind::typeMismatch},
        {"null", Kind::valueNotFound},
    };
    for (const auto& [json, kind] : cases) {
        SCOPED_TRACE(json);
        try {
            platform::json::decode<CodeLanguage>(json);
            ADD_FAILURE() << "decoded";
        } catch (const platform::DecodingError& error) {
            EXPECT_EQ(error.kind(), kind);
        }
    }
}

// When CodeLanguage is decoded from a field, a wrong type there reports typeMismatch with the
// field's key as its coding path.
TEST(CodeLanguageJsonTests, ReadsAsAFieldOfARecord) {
    const auto language =
        platform::json::decodeWith(R"({"other":1,"language":"swift"})",
                                   [](platform::json::Value root) { return CodeLanguage::decode(root["language"]); });
    expectSameLanguage(language, CodeLanguage::builtIn(LanguageId::swift));
    try {
        platform::json::decodeWith(R"({"language":7})",
                                   [](platform::json::Value root) { return CodeLanguage::decode(root["language"]); });
        ADD_FAILURE() << "decoded";
    } catch (const platform::DecodingError& error) {
        EXPECT_EQ(error.kind(), platform::DecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.codingPath(), platform::CodingPath{platform::CodingKey::key("language")});
    }
}

// Each test runs in a process of its own under CTest, so this one meets the extension map unbuilt.
TEST(CodeLanguageTests, FirstUseFromManyThreadsAgrees) {
    std::vector<std::future<std::vector<std::string>>> results;
    for (int thread = 0; thread < 8; ++thread) {
        results.push_back(std::async(std::launch::async, [] {
            std::vector<std::string> raw;
            for (const char* path : {"a.swift", "b.hpp", "c.yml", "d.xib", "e.unknown"}) {
                raw.push_back(CodeLanguage::fromFilePath(path).rawValue());
            }
            return raw;
        }));
    }
    const std::vector<std::string> expected{"swift", "cpp", "yaml", "xml", "unknown"};
    for (auto& result : results) {
        EXPECT_EQ(result.get(), expected);
    }
}

} // namespace
