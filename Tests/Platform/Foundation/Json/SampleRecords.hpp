/*
 * Defines small records whose encode and decode go through the platform::json Writer and Value,
 * for round-trip tests of that facade. Each encode writes one JSON object, or one case for
 * Modification, by chaining Writer calls; nested records pass the same Writer on after key(). Each
 * decode reads fields back by name. Position and Range are the building blocks; Modification wraps
 * a three-way variant written under a case name with positional "_0"/"_1" keys, and Editor adds
 * arrays and optional keys. Defaulted operator== lets a test compare a decoded record with the one
 * it encoded.
 */
#pragma once
// Small records written the way the system's payloads use the JSON facade, so that the tests exercise the API as
// its users do.
#include "Platform/Foundation/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sample {

namespace json = platform::json;

struct Position {
    std::int64_t line = 0;
    std::int64_t character = 0;

    friend bool operator==(const Position&, const Position&) = default;

    // Written in the order line, then character; decode looks fields up by name, so the order does
    // not matter on read.
    void encode(json::Writer& w) const {
        w.beginObject().key("line").integer(line).key("character").integer(character).endObject();
    }
    static Position decode(const json::Value& v) { return {v["line"].asInt(), v["character"].asInt()}; }
};

struct Range {
    Position start;
    Position end;

    friend bool operator==(const Range&, const Range&) = default;

    // Each nested encode gets the Writer returned by key(), so its object becomes the value of
    // that key.
    void encode(json::Writer& w) const {
        w.beginObject();
        start.encode(w.key("start"));
        end.encode(w.key("end"));
        w.endObject();
    }
    static Range decode(const json::Value& v) { return {Position::decode(v["start"]), Position::decode(v["end"])}; }
};

// An enumeration with payloads in the "_0"/"_1" form.
struct Deleted {
    std::int64_t lower;
    std::int64_t upper;
    friend bool operator==(const Deleted&, const Deleted&) = default;
};
struct Inserted {
    std::int64_t index;
    std::vector<std::string> lines;
    friend bool operator==(const Inserted&, const Inserted&) = default;
};
struct DeletedSelection {
    Range range;
    friend bool operator==(const DeletedSelection&, const DeletedSelection&) = default;
};

// Exactly one case is written, and decode expects exactly one of the three case names.
struct Modification {
    std::variant<Deleted, Inserted, DeletedSelection> change;

    friend bool operator==(const Modification&, const Modification&) = default;

    // get_if tests Deleted and then Inserted, so the else branch only runs for DeletedSelection
    // and its std::get cannot throw.
    void encode(json::Writer& w) const {
        if (const auto* deleted = std::get_if<Deleted>(&change)) {
            // The bounds go out as a two-element array under "_0", for example [3, 7] for lower 3
            // and upper 7.
            w.beginCase("deleted").key("_0").beginArray().integer(deleted->lower).integer(deleted->upper).endArray();
        } else if (const auto* inserted = std::get_if<Inserted>(&change)) {
            // An insertion's two payloads are separate keys: the index under "_0" and the lines
            // under "_1".
            w.beginCase("inserted").key("_0").integer(inserted->index).key("_1").stringArray(inserted->lines);
        } else {
            w.beginCase("deletedSelection");
            std::get<DeletedSelection>(change).range.encode(w.key("_0"));
        }
        // endCase closes whichever beginCase the branch opened, so every branch must open exactly
        // one case.
        w.endCase();
    }

    static Modification decode(const json::Value& v) {
        // The case index follows the order of this list (0 deleted, 1 inserted, 2
        // deletedSelection), and the switch below depends on it.
        const auto [index, payload] = v.singleCase({"deleted", "inserted", "deletedSelection"}, "Modification");
        switch (index) {
        case 0: {
            const json::Value bounds = payload["_0"];
            const std::int64_t lower = bounds.at(0).asInt();
            const std::int64_t upper = bounds.at(1).asInt();
            // Equal bounds pass, so [5, 5] decodes, while [7, 3] is reported as corrupted data at
            // the bounds value.
            if (lower > upper) {
                bounds.throwDataCorrupted(
                    "Cannot initialize ClosedRange<Int> with a lowerBound greater than upperBound");
            }
            return {Deleted{lower, upper}};
        }
        case 1:
            return {Inserted{payload["_0"].asInt(), payload["_1"].asStringArray()}};
        // Reached only for index 2, because singleCase names just three cases.
        default:
            return {DeletedSelection{Range::decode(payload["_0"])}};
        }
    }
};

struct Quota {
    float percentRemaining = 0;
    bool unlimited = false;
    bool overagePermitted = false;

    friend bool operator==(const Quota&, const Quota&) = default;

    void encode(json::Writer& w) const {
        w.beginObject()
            .key("percentRemaining")
            .number(percentRemaining)
            .key("unlimited")
            .boolean(unlimited)
            .key("overagePermitted")
            .boolean(overagePermitted)
            .endObject();
    }
    static Quota decode(const json::Value& v) {
        return {v["percentRemaining"].asFloat(), v["unlimited"].asBool(), v["overagePermitted"].asBool()};
    }
};

// A record with optional fields, a list of records and the lines of a document.
struct Editor {
    std::vector<std::string> lines;
    std::string uti;
    std::vector<Range> selections;
    std::optional<std::int64_t> lineLimit;
    std::optional<std::string> workspace;

    friend bool operator==(const Editor&, const Editor&) = default;

    // The three required keys are always written; lineLimit and workspace are written only when
    // set, so an empty optional leaves no key behind.
    void encode(json::Writer& w) const {
        w.beginObject();
        w.key("lines").stringArray(lines);
        w.key("uti").string(uti);
        w.key("selections").beginArray();
        for (const Range& selection : selections) {
            selection.encode(w);
        }
        w.endArray();
        if (lineLimit) {
            w.key("lineLimit").integer(*lineLimit);
        }
        if (workspace) {
            w.key("workspace").string(*workspace);
        }
        w.endObject();
    }

    static Editor decode(const json::Value& v) {
        Editor editor;
        editor.lines = v["lines"].asStringArray();
        editor.uti = v["uti"].asString();
        // Each element is decoded as a Range and appended, so the order of selections is kept and
        // an empty array gives an empty vector.
        for (const json::Value& selection : v["selections"].elements()) {
            editor.selections.push_back(Range::decode(selection));
        }
        // ifPresent gives an empty result for a missing key, which leaves the optional empty and
        // matches how encode omits it.
        if (const auto limit = v.ifPresent("lineLimit")) {
            editor.lineLimit = limit->asInt();
        }
        if (const auto workspace = v.ifPresent("workspace")) {
            editor.workspace = workspace->asString();
        }
        return editor;
    }
};

} // namespace sample
