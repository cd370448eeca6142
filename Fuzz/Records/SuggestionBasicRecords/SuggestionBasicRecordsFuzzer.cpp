// Feeds arbitrary bytes to the JSON readers of the SuggestionBasic records, which reach a program inside the
// payloads of the extension service and of suggestion answers. Byte 0 chooses the record: Position, CursorRange,
// CodeSuggestion, Modification or CodeLanguage; the rest is the JSON. Anything but a DecodingError or a record is a
// bug. A record that was read must write, read back equal to itself and settle on the same bytes; a Modification
// that was read is also applied to a few lines, both as strings and as property list objects, since a receiver does
// that with whatever the peer sent.
#include "Fuzz/Records/RecordRoundTrip.hpp"
#include "SuggestionBasic/CodeLanguage.hpp"
#include "SuggestionBasic/CodeSuggestion.hpp"
#include "SuggestionBasic/CursorRange.hpp"
#include "SuggestionBasic/Modification.hpp"
#include "SuggestionBasic/Position.hpp"

namespace {

using namespace suggestionbasic;

// Lines with a CR LF, a combining mark, a letter outside the BMP, an empty line and one without a line break.
const std::vector<std::string>& sampleLines() {
    static const std::vector<std::string> lines{"let a = 1\r\n", "e\u0301x\n", "\xF0\x9F\x98\x80\n", "\n", "end"};
    return lines;
}

void checkModification(std::span<const std::uint8_t> json) {
    fuzz::records::checkJsonRecord<Modification>(json);
    try {
        const std::vector<Modification> modifications{platform::json::decode<Modification>(json)};
        std::vector<std::string> lines = sampleLines();
        apply(lines, modifications);
        platform::PropertyListArray objects(sampleLines().begin(), sampleLines().end());
        objects.emplace_back(std::int64_t{7}); // an element that is not a string
        apply(objects, modifications);
    } catch (const platform::DecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzz::records::checkJsonRecord;
    static constexpr fuzz::records::Check checks[] = {checkJsonRecord<Position>, checkJsonRecord<CursorRange>,
                                                      checkJsonRecord<CodeSuggestion>, checkModification,
                                                      checkJsonRecord<CodeLanguage>};
    fuzz::records::runChosenCheck(data, size, checks);
    return 0;
}
