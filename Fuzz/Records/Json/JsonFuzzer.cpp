// Feeds arbitrary bytes to the platform JSON layer under every record reader. Document must accept exactly what the
// underlying parser accepts, and may accept besides what the parser refuses for a number out of its range; then every
// value of the tree is read through Value with each of its readers (scalars, keys present, missing and null, single
// cases, elements, indices past the end), and each reader must give what the parser holds or throw a DecodingError
// whose coding path has the value's depth. The tree is also written back with Writer, which must accept whatever was
// read, and the written text must parse to the same tree (numbers compared by value) and settle on the same bytes
// after one more pass.
#include "Fuzz/Records/RecordRoundTrip.hpp"
#include "Platform/Foundation/Json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cmath>

namespace {

using fuzz::records::fail;
using platform::DecodingError;
using platform::json::Document;
using platform::json::Value;
using simdjson::dom::element;
using simdjson::dom::element_type;

// A key that the inputs are unlikely to hold, for reading a missing one.
constexpr std::string_view missingKey = "\x01missing";

bool isNumber(element_type type) {
    return type == element_type::INT64 || type == element_type::UINT64 || type == element_type::DOUBLE;
}

double numberOf(element model) {
    switch (model.type()) {
    case element_type::INT64:
        return static_cast<double>(model.get_int64().value_unsafe());
    case element_type::UINT64:
        return static_cast<double>(model.get_uint64().value_unsafe());
    default:
        return model.get_double().value_unsafe();
    }
}

void expectDepth(const DecodingError& error, std::size_t depth, std::string_view reader) {
    if (error.codingPath().size() != depth) {
        fail("a reading error has a coding path of the wrong length", reader);
    }
}

// Runs one reader: it must succeed when `mustSucceed`, and a result must pass `check`.
template <class Read, class Check>
void expectReader(const Value& value, std::size_t depth, bool mustSucceed, std::string_view name, Read read,
                  Check check) {
    try {
        const auto result = read(value);
        if (!check(result)) {
            fail("a reader gives another value than the parser holds", name);
        }
    } catch (const DecodingError& error) {
        if (mustSucceed) {
            fail("a reader refuses a value of its own kind", name);
        }
        expectDepth(error, depth, name);
    }
}

void checkScalars(element model, const Value& value, std::size_t depth) {
    const element_type type = model.type();
    expectReader(
        value, depth, type == element_type::BOOL, "asBool", [](const Value& v) { return v.asBool(); },
        [&](bool b) { return type == element_type::BOOL && b == model.get_bool().value_unsafe(); });
    expectReader(
        value, depth, type == element_type::INT64, "asInt", [](const Value& v) { return v.asInt(); },
        [&](std::int64_t i) {
            return type == element_type::INT64 ? i == model.get_int64().value_unsafe()
                                               : isNumber(type) && static_cast<double>(i) == numberOf(model);
        });
    expectReader(
        value, depth, isNumber(type), "asDouble", [](const Value& v) { return v.asDouble(); },
        [&](double d) { return isNumber(type) && d == numberOf(model); });
    expectReader(
        value, depth, false, "asFloat", [](const Value& v) { return v.asFloat(); },
        [&](float f) { return isNumber(type) && std::isfinite(f) && f == static_cast<float>(numberOf(model)); });
    expectReader(
        value, depth, type == element_type::STRING, "asStringView", [](const Value& v) { return v.asStringView(); },
        [&](std::string_view s) { return type == element_type::STRING && s == model.get_string().value_unsafe(); });
}

void checkValue(element model, const Value& value, std::size_t depth);

void checkObject(simdjson::dom::object object, const Value& value, std::size_t depth) {
    std::vector<std::pair<std::string_view, element>> members;
    for (simdjson::dom::key_value_pair member : object) {
        members.emplace_back(member.key, member.value);
    }
    for (std::size_t index = 0; index < members.size(); ++index) {
        const auto& [key, child] = members[index];
        // Only the last member of a name is read, which also keeps repeated names from multiplying the work.
        bool repeatedLater = false;
        for (std::size_t later = index + 1; later < members.size() && !repeatedLater; ++later) {
            repeatedLater = members[later].first == key;
        }
        if (repeatedLater) {
            continue;
        }
        if (!value.contains(key)) {
            fail("contains misses a key", key);
        }
        if (value.ifPresent(key).has_value() == (child.type() == element_type::NULL_VALUE)) {
            fail("ifPresent disagrees with the value's nullness", key);
        }
        checkValue(child, value[key], depth + 1);
    }
    const bool hasMissingKey =
        std::any_of(members.begin(), members.end(), [](const auto& m) { return m.first == missingKey; });
    if (!hasMissingKey) {
        try {
            (void)value[missingKey];
            fail("a missing key reads", "");
        } catch (const DecodingError& error) {
            if (error.kind() != DecodingError::Kind::keyNotFound) {
                fail("a missing key fails with another kind than keyNotFound", "");
            }
            expectDepth(error, depth, "missing key");
        }
        if (value.ifPresent(missingKey) || value.contains(missingKey)) {
            fail("a missing key is present", "");
        }
    }
    // The first two names as the cases of an enumeration: exactly one of them must be there.
    if (!members.empty()) {
        const std::string_view first = members.front().first;
        const std::string_view second = members.size() > 1 ? members[1].first : missingKey;
        const bool secondPresent =
            std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first == second; });
        const std::size_t found = 1 + (secondPresent ? 1 : 0);
        try {
            const Value::Case chosen = value.singleCase({first, second}, "Case");
            if (found != 1 || chosen.index != 0 || chosen.payload.codingPath().size() != depth + 1) {
                fail("singleCase chose wrongly", first);
            }
        } catch (const DecodingError& error) {
            if (found == 1) {
                fail("singleCase refuses an object with one case", first);
            }
            expectDepth(error, depth, "singleCase");
        }
    }
}

void checkArray(simdjson::dom::array array, const Value& value, std::size_t depth) {
    const Value::Elements elements = value.elements();
    if (elements.size() != array.size()) {
        fail("elements has another size than the array", "");
    }
    bool allStrings = true;
    std::size_t index = 0;
    auto modelPosition = array.begin();
    for (const Value element : elements) {
        if (modelPosition == array.end()) {
            fail("elements gives more values than the array holds", "");
        }
        allStrings = allStrings && (*modelPosition).type() == element_type::STRING;
        checkValue(*modelPosition, element, depth + 1);
        ++modelPosition;
        ++index;
    }
    if (index != array.size()) {
        fail("elements gives fewer values than the array holds", "");
    }
    if (array.size() > 0 && value.at(array.size() - 1).codingPath().size() != depth + 1) {
        fail("at gives a value with a coding path of the wrong length", "");
    }
    try {
        (void)value.at(array.size());
        fail("an index past the end reads", "");
    } catch (const DecodingError& error) {
        expectDepth(error, depth + 1, "at past the end");
    }
    // A refusal names the first element that is not a string.
    try {
        const std::size_t read = value.asStringArray().size();
        if (!allStrings || read != array.size()) {
            fail("asStringArray reads what is not an array of strings", "");
        }
    } catch (const DecodingError& error) {
        if (allStrings) {
            fail("asStringArray refuses an array of strings", "");
        }
        expectDepth(error, depth + 1, "asStringArray");
    }
}

void checkValue(element model, const Value& value, std::size_t depth) {
    if (value.codingPath().size() != depth) {
        fail("a value's coding path has the wrong length", "");
    }
    checkScalars(model, value, depth);
    switch (model.type()) {
    case element_type::OBJECT:
        checkObject(model.get_object().value_unsafe(), value, depth);
        break;
    case element_type::ARRAY:
        checkArray(model.get_array().value_unsafe(), value, depth);
        break;
    default:
        // A scalar is no container.
        try {
            (void)value.contains("a");
            fail("a scalar reads as an object", "");
        } catch (const DecodingError& error) {
            expectDepth(error, depth, "contains");
        }
        try {
            (void)value.elements();
            fail("a scalar reads as an array", "");
        } catch (const DecodingError& error) {
            expectDepth(error, depth, "elements");
        }
        break;
    }
}

void write(element model, platform::json::Writer& writer) {
    switch (model.type()) {
    case element_type::OBJECT: {
        writer.beginObject();
        // value_unsafe() of a temporary result is a reference into it, so the container is copied out first.
        const simdjson::dom::object object = model.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair member : object) {
            writer.key(member.key);
            write(member.value, writer);
        }
        writer.endObject();
        break;
    }
    case element_type::ARRAY: {
        writer.beginArray();
        const simdjson::dom::array array = model.get_array().value_unsafe();
        for (element item : array) {
            write(item, writer);
        }
        writer.endArray();
        break;
    }
    case element_type::STRING:
        writer.string(model.get_string().value_unsafe());
        break;
    case element_type::INT64:
        writer.integer(model.get_int64().value_unsafe());
        break;
    case element_type::UINT64:
    case element_type::DOUBLE:
        writer.number(numberOf(model));
        break;
    case element_type::BOOL:
        writer.boolean(model.get_bool().value_unsafe());
        break;
    case element_type::NULL_VALUE:
        writer.null();
        break;
    }
}

std::string written(element model) {
    try {
        platform::json::Writer writer;
        write(model, writer);
        return writer.take();
    } catch (const platform::EncodingError& error) {
        fail("Writer refuses a value that was read", error.debugDescription());
    }
}

bool sameTree(element lhs, element rhs) {
    if (isNumber(lhs.type()) && isNumber(rhs.type())) {
        return numberOf(lhs) == numberOf(rhs);
    }
    if (lhs.type() != rhs.type()) {
        return false;
    }
    switch (lhs.type()) {
    case element_type::OBJECT: {
        auto left = lhs.get_object().value_unsafe();
        auto right = rhs.get_object().value_unsafe();
        auto r = right.begin();
        for (simdjson::dom::key_value_pair member : left) {
            if (r == right.end() || r.key() != member.key || !sameTree(member.value, r.value())) {
                return false;
            }
            ++r;
        }
        return r == right.end();
    }
    case element_type::ARRAY: {
        auto left = lhs.get_array().value_unsafe();
        auto right = rhs.get_array().value_unsafe();
        auto r = right.begin();
        for (element item : left) {
            if (r == right.end() || !sameTree(item, *r)) {
                return false;
            }
            ++r;
        }
        return r == right.end();
    }
    case element_type::STRING:
        return lhs.get_string().value_unsafe() == rhs.get_string().value_unsafe();
    case element_type::BOOL:
        return lhs.get_bool().value_unsafe() == rhs.get_bool().value_unsafe();
    default:
        return true;
    }
}

void checkWriting(element model) {
    static simdjson::dom::parser firstParser;
    static simdjson::dom::parser secondParser;
    const std::string first = written(model);
    auto reread = firstParser.parse(first);
    if (reread.error() != simdjson::SUCCESS) {
        fail("Writer wrote what does not parse", first);
    }
    if (!sameTree(model, reread.value_unsafe())) {
        fail("what Writer wrote parses to another tree", first);
    }
    const std::string second = written(reread.value_unsafe());
    auto again = secondParser.parse(second);
    if (again.error() != simdjson::SUCCESS || written(again.value_unsafe()) != second) {
        fail("writing does not settle", second);
    }
}

// A document that holds a number the parser refuses (beyond 64 bits, beyond a double's range) has no model: every
// value must still be reachable, and a number's readers must give a value or refuse it as not fitting.
void walkWithoutModel(const Value& value, std::size_t depth) {
    switch (value.kind()) {
    case Value::Kind::number:
        for (const auto& read : {+[](const Value& v) { v.asInt(); }, +[](const Value& v) { v.asDouble(); },
                                 +[](const Value& v) { v.asFloat(); }}) {
            try {
                read(value);
            } catch (const DecodingError& error) {
                if (error.kind() != DecodingError::Kind::dataCorrupted) {
                    fail("a number is refused as another thing than not fitting", error.debugDescription());
                }
                expectDepth(error, depth, "number");
            }
        }
        break;
    case Value::Kind::array:
        for (const Value element : value.elements()) {
            walkWithoutModel(element, depth + 1);
        }
        break;
    default:
        // Objects are read by key only, and the keys are not known without a model.
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static simdjson::dom::parser referenceParser;
    const auto reference = referenceParser.parse(reinterpret_cast<const char*>(data), size);
    std::optional<Document> document;
    try {
        document.emplace(std::span<const std::uint8_t>(data, size));
    } catch (const DecodingError& error) {
        if (reference.error() == simdjson::SUCCESS) {
            fail("Document refuses what parses", error.debugDescription());
        }
        if (error.kind() != DecodingError::Kind::dataCorrupted || !error.codingPath().empty()) {
            fail("Document refuses with another error than dataCorrupted at the root", error.debugDescription());
        }
        return 0;
    }
    if (reference.error() == simdjson::NUMBER_ERROR) {
        walkWithoutModel(document->root(), 0);
        return 0;
    }
    if (reference.error() != simdjson::SUCCESS) {
        fail("Document accepts what does not parse", simdjson::error_message(reference.error()));
    }
    // Values must stay valid when their document moves.
    const Document moved = std::move(*document);
    document.reset();
    checkValue(reference.value_unsafe(), moved.root(), 0);
    checkWriting(reference.value_unsafe());
    return 0;
}
