#pragma once
#include "SuggestionBasic/CursorRange.hpp"

#include "Platform/Foundation/PropertyListValue.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::json {
class Value;
class Writer;
} // namespace platform::json

namespace suggestionbasic {

// One change to a document held as an array of lines, as the extension service sends it beside a new text so that
// the receiver can bring its own lines up to date instead of replacing them. A plain value, usable on any thread.
//
// Line indices count from 0; character offsets within a line count user-perceived characters (extended grapheme
// clusters: CR LF is one, a letter with its combining marks is one), never bytes or UTF-16 units. Lines are kept as
// the caller keeps them, with or without their line break; nothing here adds or strips one.
class Modification {
public:
    // Removes the lines lowerBound...upperBound, both included.
    struct Deleted {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
        friend bool operator==(const Deleted&, const Deleted&) = default;
    };
    // Inserts the lines, in order, before the line at `index`, so that the first of them gets that index.
    struct Inserted {
        std::int64_t index = 0;
        std::vector<std::string> lines;
        friend bool operator==(const Inserted&, const Inserted&) = default;
    };
    // Removes the text from range.start up to but not including range.end, joining the two lines it spans.
    struct DeletedSelection {
        CursorRange range;
        friend bool operator==(const DeletedSelection&, const DeletedSelection&) = default;
    };
    using Case = std::variant<Deleted, Inserted, DeletedSelection>;

    // A range built with lowerBound > upperBound removes nothing (reading one from JSON fails instead).
    static Modification deleted(std::int64_t lowerBound, std::int64_t upperBound);
    static Modification inserted(std::int64_t index, std::vector<std::string> lines);
    static Modification deletedSelection(const CursorRange& range);

    const Case& value() const noexcept { return value_; }

    friend bool operator==(const Modification&, const Modification&) = default;

    // One key named after the case holding the payloads as "_0" and "_1": {"deleted":{"_0":[lower,upper]}},
    // {"inserted":{"_0":index,"_1":[lines]}}, {"deletedSelection":{"_0":{"start":…,"end":…}}}. Reading ignores keys of
    // other names, requires exactly one case key and refuses a range written backwards; it throws
    // platform::DecodingError. Writing a line that is not valid UTF-8 throws platform::EncodingError.
    static Modification decode(const platform::json::Value& value);
    void encode(platform::json::Writer& writer) const;

private:
    // Each case is built in place: moving a whole Case makes GCC 12 warn about the alternatives it does not hold.
    explicit Modification(Deleted deleted) : value_(std::in_place_type<Deleted>, deleted) {}
    explicit Modification(Inserted inserted) : value_(std::in_place_type<Inserted>, std::move(inserted)) {}
    explicit Modification(DeletedSelection selection) : value_(std::in_place_type<DeletedSelection>, selection) {}

    Case value_;
};

// Applies the modifications one after another, in order, each to the lines as the earlier ones left them. Input that
// does not fit the lines (indices past the end, negative lines, backwards ranges, offsets outside a line, the 64-bit
// extremes) never fails: the step is clamped into the lines or changes nothing, as Modification.cpp lists.
//
// On an array of platform objects (the stand-in for a mutable array of Foundation objects) whose elements should be
// strings, two things differ: a deleted range is clamped into the array (so one wholly past the end removes the last
// line and one wholly below 0 the first), and a deleted selection changes nothing when a line it reads is not a
// string. Changed and inserted lines are stored as string objects.
//
// `apply` is a function object rather than a pair of functions: an unqualified call `apply(lines, list)` would
// otherwise also find std::apply through the std::vector arguments, a template that beats a const reference
// parameter whenever the list is not const. It holds no state; a call runs on the caller's thread and edits only the
// array it is given.
struct ApplyModifications {
    void operator()(std::vector<std::string>& lines, const std::vector<Modification>& modifications) const;
    void operator()(platform::PropertyListArray& objects, const std::vector<Modification>& modifications) const;
};
inline constexpr ApplyModifications apply{};

// A copy of the lines with the modifications applied; `lines` is left as it was.
std::vector<std::string> applying(const std::vector<std::string>& lines,
                                  const std::vector<Modification>& modifications);

} // namespace suggestionbasic
