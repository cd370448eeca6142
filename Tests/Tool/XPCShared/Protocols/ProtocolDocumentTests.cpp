// The method tables of the wire protocol document are the protocol descriptions rendered: a method changed in one
// place and not the other fails here. (Implementers of other languages work from the document alone.)
#include "XPCShared/ParlexXPCServiceProtocol.hpp"
#include "XPCShared/XPCServiceProtocol.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace xpcshared::testing {
namespace {

using platform::xpc::Interface;
using platform::xpc::Type;

std::string cell(const std::vector<Type>& types, std::string_view none) {
    if (types.empty()) {
        return std::string(none);
    }
    std::string text;
    for (const Type& type : types) {
        if (!text.empty()) {
            text += ", ";
        }
        text += platform::xpc::kindName(type.kind);
        if (type.optional) {
            text += "?";
        }
        if (!type.label.empty()) {
            text += ": " + std::string(type.label);
        }
    }
    return text;
}

// The table as the document writes it: one row per method, in the protocol's order.
std::vector<std::string> rendered(const Interface& interface) {
    std::vector<std::string> rows = {"| selector | arguments | reply block takes |", "|---|---|---|"};
    for (const platform::xpc::Method& method : interface.methods()) {
        std::string reply = cell(method.reply, "nothing");
        if (!method.note.empty()) {
            reply += "; " + method.note;
        }
        rows.push_back("| `" + method.selector + "` | " + cell(method.arguments, "none") + " | " + reply + " |");
    }
    return rows;
}

// The rows of the first table after the heading line `heading`.
std::vector<std::string> documented(const std::string& heading) {
    std::ifstream document(QUILLON_SOURCE_DIR "/docs/xpc-wire-protocol.md");
    EXPECT_TRUE(document) << "the document is missing";
    std::vector<std::string> rows;
    std::string line;
    bool found = false;
    while (std::getline(document, line)) {
        if (!found) {
            found = line == heading;
        } else if (line.starts_with("|")) {
            rows.push_back(line);
        } else if (!rows.empty()) {
            break;
        }
    }
    EXPECT_TRUE(found) << "no heading " << heading;
    return rows;
}

TEST(ProtocolDocumentTest, EachMethodTableIsItsProtocolRendered) {
    const struct {
        const char* heading;
        const Interface& interface;
    } protocols[] = {
        {"### Parlex (`<base>.Parlex`)", ParlexXPCServiceProtocol::interface()},
        {"### The extension service (served on connections made through its endpoint)",
         XPCServiceProtocol::interface()},
    };
    for (const auto& protocol : protocols) {
        SCOPED_TRACE(protocol.heading);
        EXPECT_EQ(documented(protocol.heading), rendered(protocol.interface));
    }
}

TEST(ProtocolDocumentTest, TheRenderingShowsKindsOptionalityLabelsAndNotes) {
    // A protocol made for the test, so that a change of the rendering shows here rather than as a document mismatch.
    using namespace platform::xpc;
    using Sample = TypedProtocol<
        TypedMethod<"a:withReply:", Takes<Named<std::string, "name">, std::int64_t>, Replies<std::optional<Data>>>,
        TypedMethod<"b:withReply:", Takes<Endpoint>, Replies<>, "answered later">>;
    EXPECT_EQ(rendered(Sample::interface()),
              (std::vector<std::string>{"| selector | arguments | reply block takes |", "|---|---|---|",
                                        "| `a:withReply:` | text: name, integer | data? |",
                                        "| `b:withReply:` | endpoint | nothing; answered later |"}));
}

} // namespace
} // namespace xpcshared::testing
