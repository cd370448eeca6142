#include "SuggestionBasic/Modification.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/Text/Characters.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <type_traits>

// The modifications come from another process, so every index and offset here is untrusted: each is compared on its
// signed 64-bit value against the array before it becomes an unsigned index, and no arithmetic on it can overflow.
// What the steps do with input outside their limits:
// - deleted: on strings the existing lines of the range go, up to the end for an upper bound of the largest 64-bit
//   value; on objects the range is clamped into the array; a range built backwards removes nothing on either.
// - inserted: a negative index inserts at the start, as an index past the end appends.
// - deletedSelection: a negative line changes nothing, as a line past the end does; character offsets are clamped
//   into their line (below 0 to its start, past its end to its end); a one-line range whose end comes before its
//   start changes nothing.

namespace suggestionbasic {

namespace {

// Lines per chunk when a long list is applied to a long array (see ChunkedLines).
constexpr std::size_t chunkSize = 512;

// The value clamped into 0...count.
std::size_t clampedIndex(std::int64_t value, std::size_t count) noexcept {
    if (value <= 0) {
        return 0;
    }
    const auto unsignedValue = static_cast<std::uint64_t>(value);
    return unsignedValue >= count ? count : static_cast<std::size_t>(unsignedValue);
}

// A character offset as the unsigned count that platform::text clamps to the line itself.
std::size_t characterOffset(std::int64_t character) noexcept {
    return character <= 0 ? 0 : static_cast<std::size_t>(character);
}

bool isLineOf(std::int64_t line, std::size_t count) noexcept {
    return line >= 0 && static_cast<std::uint64_t>(line) < count;
}

template <class T> auto at(std::vector<T>& lines, std::size_t index) {
    return lines.begin() + static_cast<std::ptrdiff_t>(index);
}

// The text of a line, or null for an element that is not a string object.
const std::string* textOf(const std::string& line) noexcept {
    return &line;
}
const std::string* textOf(const platform::PropertyListValue& object) noexcept {
    return object.string();
}

// The caller's array, edited where it lies: each insertion or deletion moves every line after it. Lives on the stack
// of one apply call, on the caller's thread.
template <class T> class DirectLines {
public:
    explicit DirectLines(std::vector<T>& lines) : lines_(lines) {}

    std::size_t size() const noexcept { return lines_.size(); }
    T& operator[](std::size_t index) { return lines_[index]; }
    void erase(std::size_t from, std::size_t to) { lines_.erase(at(lines_, from), at(lines_, to)); }
    void insert(std::size_t index, const std::vector<std::string>& added) {
        lines_.insert(at(lines_, index), added.begin(), added.end());
    }

private:
    std::vector<T>& lines_;
};

// The caller's lines moved into chunks of about chunkSize for the length of one apply call, so that an insertion or
// deletion moves the lines of one chunk instead of the rest of the document: a long list on a long array then costs
// two passes over the array plus a chunk per modification, instead of half the array per modification. finish()
// moves the lines back. Lives on the stack of one apply call, on the caller's thread.
template <class T> class ChunkedLines {
public:
    explicit ChunkedLines(std::vector<T>& lines) : lines_(lines), size_(lines.size()) {
        chunks_.reserve(size_ / chunkSize + 1);
        for (std::size_t from = 0; from < size_; from += chunkSize) {
            const std::size_t to = std::min(size_, from + chunkSize);
            chunks_.emplace_back(std::make_move_iterator(at(lines, from)), std::make_move_iterator(at(lines, to)));
        }
    }

    void finish() {
        lines_.clear();
        lines_.reserve(size_);
        for (std::vector<T>& chunk : chunks_) {
            lines_.insert(lines_.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
        }
        chunks_.clear();
    }

    std::size_t size() const noexcept { return size_; }

    T& operator[](std::size_t index) {
        const Place place = locate(index);
        return chunks_[place.chunk][place.offset];
    }

    void erase(std::size_t from, std::size_t to) {
        if (from >= to) {
            return;
        }
        Place place = locate(from);
        std::size_t remaining = to - from;
        size_ -= remaining;
        while (remaining > 0) {
            std::vector<T>& chunk = chunks_[place.chunk];
            const std::size_t count = std::min(remaining, chunk.size() - place.offset);
            chunk.erase(at(chunk, place.offset), at(chunk, place.offset + count));
            remaining -= count;
            if (chunk.empty()) {
                chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk));
            } else {
                ++place.chunk;
            }
            place.offset = 0;
        }
    }

    void insert(std::size_t index, const std::vector<std::string>& added) {
        if (added.empty()) {
            return;
        }
        Place place = locate(index);
        if (place.chunk == chunks_.size()) {
            // At the end: the last chunk grows, or the first one is made.
            if (chunks_.empty()) {
                chunks_.emplace_back();
            }
            place = {chunks_.size() - 1, chunks_.back().size()};
        }
        std::vector<T>& chunk = chunks_[place.chunk];
        chunk.insert(at(chunk, place.offset), added.begin(), added.end());
        size_ += added.size();
        if (chunk.size() > 2 * chunkSize) {
            split(place.chunk);
        }
    }

private:
    struct Place {
        std::size_t chunk;
        std::size_t offset;
    };

    // Where line `index` lies; one past the last chunk for the end of the lines.
    Place locate(std::size_t index) const noexcept {
        for (std::size_t chunk = 0; chunk < chunks_.size(); ++chunk) {
            if (index < chunks_[chunk].size()) {
                return {chunk, index};
            }
            index -= chunks_[chunk].size();
        }
        return {chunks_.size(), 0};
    }

    // Cuts a chunk that insertions made too long back into chunks of chunkSize.
    void split(std::size_t chunk) {
        std::vector<T> whole = std::move(chunks_[chunk]);
        std::vector<std::vector<T>> pieces;
        for (std::size_t from = 0; from < whole.size(); from += chunkSize) {
            const std::size_t to = std::min(whole.size(), from + chunkSize);
            pieces.emplace_back(std::make_move_iterator(at(whole, from)), std::make_move_iterator(at(whole, to)));
        }
        const auto position = chunks_.begin() + static_cast<std::ptrdiff_t>(chunk);
        chunks_.insert(chunks_.erase(position), std::make_move_iterator(pieces.begin()),
                       std::make_move_iterator(pieces.end()));
    }

    std::vector<T>& lines_;
    std::size_t size_;
    std::vector<std::vector<T>> chunks_;
};

// Chunking pays for its two passes over the array once a list would otherwise move the array several times over.
bool worthChunking(std::size_t lineCount, std::size_t modificationCount) noexcept {
    return modificationCount >= 8 && lineCount >= 4 * chunkSize;
}

// Array of strings: the existing lines of the range go. Array of objects: both bounds are clamped into the array,
// so a range wholly outside it still removes the first or the last line.
void deleteLines(auto& lines, const Modification::Deleted& deleted, bool clampIntoArray) {
    const std::size_t count = lines.size();
    if (count == 0 || deleted.lowerBound > deleted.upperBound) {
        return;
    }
    if (clampIntoArray) {
        const std::size_t lo = clampedIndex(deleted.lowerBound, count - 1);
        const std::size_t hi = clampedIndex(deleted.upperBound, count - 1);
        lines.erase(lo, hi + 1);
        return;
    }
    // upperBound + 1 is only formed below the count, so the largest 64-bit bound cannot overflow.
    const std::size_t from = clampedIndex(deleted.lowerBound, count);
    const std::size_t to = isLineOf(deleted.upperBound, count) ? static_cast<std::size_t>(deleted.upperBound) + 1
                                                               : clampedIndex(deleted.upperBound, count);
    lines.erase(from, to);
}

template <class T> void deleteSelection(auto& lines, const CursorRange& range) {
    const std::size_t count = lines.size();
    if (!isLineOf(range.start.line, count) || !isLineOf(range.end.line, count)) {
        return;
    }
    const auto startLine = static_cast<std::size_t>(range.start.line);
    const auto endLine = static_cast<std::size_t>(range.end.line);
    const std::string* start = textOf(lines[startLine]);
    if (start == nullptr) {
        return;
    }
    if (startLine == endLine) {
        const std::size_t from = platform::text::byteOffsetOfCharacter(*start, characterOffset(range.start.character));
        const std::size_t to = platform::text::byteOffsetOfCharacter(*start, characterOffset(range.end.character));
        if (from < to) {
            std::string line = *start;
            line.erase(from, to - from);
            lines[startLine] = T(std::move(line));
        }
        return;
    }
    const std::string* end = textOf(lines[endLine]);
    if (end == nullptr) {
        return;
    }
    const std::string_view head = platform::text::prefixCharacters(*start, characterOffset(range.start.character));
    const std::string_view tail = platform::text::dropFirstCharacters(*end, characterOffset(range.end.character));
    std::string joined;
    joined.reserve(head.size() + tail.size());
    joined.append(head).append(tail);
    lines[startLine] = T(std::move(joined));
    // The end line goes with the lines strictly between the two; an end line before the start line goes alone.
    if (endLine > startLine) {
        lines.erase(startLine + 1, endLine + 1);
    } else {
        lines.erase(endLine, endLine + 1);
    }
}

template <class T> void applyOne(auto& lines, const Modification& modification) {
    const Modification::Case& value = modification.value();
    if (const auto* deleted = std::get_if<Modification::Deleted>(&value)) {
        // Only the platform's object array clamps a deleted range into itself.
        deleteLines(lines, *deleted, std::is_same_v<T, platform::PropertyListValue>);
    } else if (const auto* inserted = std::get_if<Modification::Inserted>(&value)) {
        lines.insert(clampedIndex(inserted->index, lines.size()), inserted->lines);
    } else if (const auto* selection = std::get_if<Modification::DeletedSelection>(&value)) {
        deleteSelection<T>(lines, selection->range);
    }
}

template <class T> void applyAll(std::vector<T>& lines, const std::vector<Modification>& modifications) {
    if (worthChunking(lines.size(), modifications.size())) {
        ChunkedLines<T> chunked(lines);
        for (const Modification& modification : modifications) {
            applyOne<T>(chunked, modification);
        }
        chunked.finish();
        return;
    }
    DirectLines<T> direct(lines);
    for (const Modification& modification : modifications) {
        applyOne<T>(direct, modification);
    }
}

} // namespace

Modification Modification::deleted(std::int64_t lowerBound, std::int64_t upperBound) {
    return Modification(Deleted{lowerBound, upperBound});
}

Modification Modification::inserted(std::int64_t index, std::vector<std::string> lines) {
    return Modification(Inserted{index, std::move(lines)});
}

Modification Modification::deletedSelection(const CursorRange& range) {
    return Modification(DeletedSelection{range});
}

Modification Modification::decode(const platform::json::Value& value) {
    const platform::json::Value::Case found =
        value.singleCase({"deleted", "inserted", "deletedSelection"}, "Modification");
    switch (found.index) {
    case 0: {
        const platform::json::Value range = found.payload["_0"];
        const std::int64_t lowerBound = range.at(0).asInt();
        const std::int64_t upperBound = range.at(1).asInt();
        if (lowerBound > upperBound) {
            range.throwDataCorrupted("Cannot form a closed range with a lower bound (" + std::to_string(lowerBound) +
                                     ") greater than its upper bound (" + std::to_string(upperBound) + ").");
        }
        return deleted(lowerBound, upperBound);
    }
    case 1: {
        const std::int64_t index = found.payload["_0"].asInt();
        return inserted(index, found.payload["_1"].asStringArray());
    }
    default:
        return deletedSelection(CursorRange::decode(found.payload["_0"]));
    }
}

void Modification::encode(platform::json::Writer& writer) const {
    if (const auto* deleted = std::get_if<Deleted>(&value_)) {
        writer.beginCase("deleted").key("_0").beginArray();
        writer.integer(deleted->lowerBound).integer(deleted->upperBound).endArray().endCase();
    } else if (const auto* inserted = std::get_if<Inserted>(&value_)) {
        writer.beginCase("inserted").key("_0").integer(inserted->index);
        writer.key("_1").stringArray(inserted->lines).endCase();
    } else if (const auto* selection = std::get_if<DeletedSelection>(&value_)) {
        writer.beginCase("deletedSelection").key("_0");
        selection->range.encode(writer);
        writer.endCase();
    }
}

void ApplyModifications::operator()(std::vector<std::string>& lines,
                                    const std::vector<Modification>& modifications) const {
    applyAll(lines, modifications);
}

std::vector<std::string> applying(const std::vector<std::string>& lines,
                                  const std::vector<Modification>& modifications) {
    std::vector<std::string> copy = lines;
    applyAll(copy, modifications);
    return copy;
}

void ApplyModifications::operator()(platform::PropertyListArray& objects,
                                    const std::vector<Modification>& modifications) const {
    applyAll(objects, modifications);
}

} // namespace suggestionbasic
