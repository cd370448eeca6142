// Coding a large editor payload, the JSON that crosses between the processes on every keystroke: the facade beside
// baselines in the same run: simdjson's own DOM reading the same record (the parser under the facade, used
// directly), nlohmann's parse and dump of the same record, and a memcpy of the same bytes (the least that handing
// the bytes on costs). The payload has the editor's shape: the document's whole text, the same
// document as 10,000 line strings of 50 bytes, and the small fields of an editor state, about 1 MB of JSON.
#include "Platform/Foundation/Json.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace json = platform::json;

struct Position {
    std::int64_t line = 0;
    std::int64_t character = 0;
};

struct Selection {
    Position start;
    Position end;
};

struct EditorPayload {
    std::string content;
    std::vector<std::string> lines;
    std::string uti;
    Position cursorPosition;
    std::int64_t cursorOffset = 0;
    std::vector<Selection> selections;
    std::int64_t tabSize = 0;
    std::int64_t indentSize = 0;
    bool usesTabsForIndentation = false;
};

// The facade, as the records use it.

void encodePosition(json::Writer& w, const Position& p) {
    w.beginObject().key("line").integer(p.line).key("character").integer(p.character).endObject();
}

Position decodePosition(const json::Value& v) {
    return {v["line"].asInt(), v["character"].asInt()};
}

void encodePayload(json::Writer& w, const EditorPayload& e) {
    w.beginObject();
    w.key("content").string(e.content);
    w.key("lines").stringArray(e.lines);
    w.key("uti").string(e.uti);
    encodePosition(w.key("cursorPosition"), e.cursorPosition);
    w.key("cursorOffset").integer(e.cursorOffset);
    w.key("selections").beginArray();
    for (const Selection& s : e.selections) {
        w.beginObject();
        encodePosition(w.key("start"), s.start);
        encodePosition(w.key("end"), s.end);
        w.endObject();
    }
    w.endArray();
    w.key("tabSize").integer(e.tabSize);
    w.key("indentSize").integer(e.indentSize);
    w.key("usesTabsForIndentation").boolean(e.usesTabsForIndentation);
    w.endObject();
}

EditorPayload decodePayload(const json::Value& v) {
    EditorPayload e;
    e.content = v["content"].asString();
    e.lines = v["lines"].asStringArray();
    e.uti = v["uti"].asString();
    e.cursorPosition = decodePosition(v["cursorPosition"]);
    e.cursorOffset = v["cursorOffset"].asInt();
    for (const json::Value& s : v["selections"].elements()) {
        e.selections.push_back({decodePosition(s["start"]), decodePosition(s["end"])});
    }
    e.tabSize = v["tabSize"].asInt();
    e.indentSize = v["indentSize"].asInt();
    e.usesTabsForIndentation = v["usesTabsForIndentation"].asBool();
    return e;
}

// The baseline: the same record through nlohmann's tree.

nlohmann::json toNlohmann(const Position& p) {
    return {{"line", p.line}, {"character", p.character}};
}

Position positionFromNlohmann(const nlohmann::json& j) {
    return {j.at("line").get<std::int64_t>(), j.at("character").get<std::int64_t>()};
}

std::string encodeNlohmann(const EditorPayload& e) {
    nlohmann::ordered_json j;
    j["content"] = e.content;
    j["lines"] = e.lines;
    j["uti"] = e.uti;
    j["cursorPosition"] = toNlohmann(e.cursorPosition);
    j["cursorOffset"] = e.cursorOffset;
    nlohmann::json selections = nlohmann::json::array();
    for (const Selection& s : e.selections) {
        selections.push_back({{"start", toNlohmann(s.start)}, {"end", toNlohmann(s.end)}});
    }
    j["selections"] = std::move(selections);
    j["tabSize"] = e.tabSize;
    j["indentSize"] = e.indentSize;
    j["usesTabsForIndentation"] = e.usesTabsForIndentation;
    return j.dump();
}

EditorPayload decodeNlohmann(const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text);
    EditorPayload e;
    e.content = j.at("content").get<std::string>();
    e.lines = j.at("lines").get<std::vector<std::string>>();
    e.uti = j.at("uti").get<std::string>();
    e.cursorPosition = positionFromNlohmann(j.at("cursorPosition"));
    e.cursorOffset = j.at("cursorOffset").get<std::int64_t>();
    for (const auto& s : j.at("selections")) {
        e.selections.push_back({positionFromNlohmann(s.at("start")), positionFromNlohmann(s.at("end"))});
    }
    e.tabSize = j.at("tabSize").get<std::int64_t>();
    e.indentSize = j.at("indentSize").get<std::int64_t>();
    e.usesTabsForIndentation = j.at("usesTabsForIndentation").get<bool>();
    return e;
}

// The baseline under the facade: simdjson's DOM, one parser kept for every payload as simdjson advises, the record
// read with its own accessors.

Position positionFromDom(simdjson::dom::element e) {
    return {e["line"].get_int64().value(), e["character"].get_int64().value()};
}

EditorPayload decodeSimdjsonDom(simdjson::dom::parser& parser, const std::string& text) {
    // The input is copied into the parser's padded buffer, as the facade copies it.
    const simdjson::dom::element root = parser.parse(text.data(), text.size()).value();
    EditorPayload e;
    e.content = std::string(root["content"].get_string().value());
    const simdjson::dom::array lines = root["lines"].get_array().value();
    e.lines.reserve(lines.size());
    for (const simdjson::dom::element line : lines) {
        e.lines.emplace_back(line.get_string().value());
    }
    e.uti = std::string(root["uti"].get_string().value());
    e.cursorPosition = positionFromDom(root["cursorPosition"]);
    e.cursorOffset = root["cursorOffset"].get_int64().value();
    const simdjson::dom::array selections = root["selections"].get_array().value();
    for (const simdjson::dom::element s : selections) {
        e.selections.push_back({positionFromDom(s["start"]), positionFromDom(s["end"])});
    }
    e.tabSize = root["tabSize"].get_int64().value();
    e.indentSize = root["indentSize"].get_int64().value();
    e.usesTabsForIndentation = root["usesTabsForIndentation"].get_bool().value();
    return e;
}

// Source-like lines of 50 bytes: indentation, quotes, comments with slashes, now and then non-ASCII letters.
const EditorPayload& payload() {
    static const EditorPayload value = [] {
        EditorPayload e;
        // Each at most 46 bytes, so that indentation and padding make 49 without cutting a character in two.
        const char* const bodies[] = {
            "let value = table[\"key\"] ?? fallback // none",
            "func render(_ item: Item) throws -> Bool {",
            "guard let url = URL(string: \"a/b\") else {",
            "print(\"Caf\u00e9 \u00e0 la cr\u00e8me \u20ac\") /* / */",
            "return items.filter { $0.isOn }.map(\\.id)",
        };
        e.lines.reserve(10'000);
        for (int i = 0; i < 10'000; ++i) {
            std::string line(static_cast<std::size_t>(i % 4), ' ');
            line += bodies[i % 5];
            line.resize(49, ' ');
            line += '\n';
            e.content += line;
            e.lines.push_back(std::move(line));
        }
        e.uti = "public.swift-source";
        e.cursorPosition = {4'200, 17};
        e.cursorOffset = 361'217;
        e.selections = {{{4'200, 17}, {4'202, 3}}};
        e.tabSize = 4;
        e.indentSize = 4;
        return e;
    }();
    return value;
}

const std::string& payloadText() {
    static const std::string text = json::encodeWith([](json::Writer& w) { encodePayload(w, payload()); });
    return text;
}

void BM_Json_DecodeEditorPayload(benchmark::State& state) {
    const std::string& text = payloadText();
    for (auto _ : state) {
        const EditorPayload e = json::decodeWith(text, decodePayload);
        benchmark::DoNotOptimize(e.lines.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Json_DecodeEditorPayload)->Name("JsonDecodeEditorPayload/Facade")->Unit(benchmark::kMicrosecond);

void BM_Json_DecodeEditorPayload_SimdjsonDom(benchmark::State& state) {
    const std::string& text = payloadText();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        const EditorPayload e = decodeSimdjsonDom(parser, text);
        benchmark::DoNotOptimize(e.lines.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Json_DecodeEditorPayload_SimdjsonDom)
    ->Name("JsonDecodeEditorPayload/BaselineSimdjsonDom")
    ->Unit(benchmark::kMicrosecond);

void BM_Json_DecodeEditorPayload_Baseline(benchmark::State& state) {
    const std::string& text = payloadText();
    for (auto _ : state) {
        const EditorPayload e = decodeNlohmann(text);
        benchmark::DoNotOptimize(e.lines.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Json_DecodeEditorPayload_Baseline)
    ->Name("JsonDecodeEditorPayload/BaselineNlohmann")
    ->Unit(benchmark::kMicrosecond);

// Parsing alone, without building the record: what the reader adds on top of simdjson.
void BM_Json_ParseEditorPayload(benchmark::State& state) {
    const std::string& text = payloadText();
    for (auto _ : state) {
        const json::Document document(text);
        benchmark::DoNotOptimize(document.root().kind());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Json_ParseEditorPayload)->Name("JsonDecodeEditorPayload/FacadeParseOnly")->Unit(benchmark::kMicrosecond);

// Copying the bytes of the payload, the second baseline of both directions: what moving the document costs at all.
void BM_Json_CopyEditorPayload_Baseline(benchmark::State& state) {
    const std::string& text = payloadText();
    std::string target(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), text.data(), text.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Json_CopyEditorPayload_Baseline)
    ->Name("JsonDecodeEditorPayload/BaselineMemcpy")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Json_CopyEditorPayload_Baseline)
    ->Name("JsonEncodeEditorPayload/BaselineMemcpy")
    ->Unit(benchmark::kMicrosecond);

void BM_Json_EncodeEditorPayload(benchmark::State& state) {
    const EditorPayload& e = payload();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = json::encodeWith([&e](json::Writer& w) { encodePayload(w, e); });
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Json_EncodeEditorPayload)->Name("JsonEncodeEditorPayload/Facade")->Unit(benchmark::kMicrosecond);

void BM_Json_EncodeEditorPayload_Baseline(benchmark::State& state) {
    const EditorPayload& e = payload();
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = encodeNlohmann(e);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Json_EncodeEditorPayload_Baseline)
    ->Name("JsonEncodeEditorPayload/BaselineNlohmann")
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
