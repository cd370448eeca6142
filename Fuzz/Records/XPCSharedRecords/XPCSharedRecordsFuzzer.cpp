// Feeds arbitrary bytes to the JSON readers of the XPCShared payloads through decodeJSON, the path by which a
// program reads a request body or a reply of the extension service. Byte 0 chooses the record: EditorContent, its
// Selection, UpdatedContent, XcodeInspectorData, NoResponse, the two typed requests, ServiceInfo, or the list of
// ServiceInfo that GetExtensionSuggestionServices answers; the rest is the JSON. Anything but a DecodingError or a
// record is a bug. A record that was read must write, read back equal to itself and settle on the same bytes after
// one more pass; an EditorContent that was read also gives the code of each of its selections, as its receiver asks
// for.
#include "Fuzz/Records/RecordRoundTrip.hpp"
#include "XPCShared/EditorContent.hpp"
#include "XPCShared/ExtensionServiceRequests.hpp"
#include "XPCShared/JSONCoding.hpp"
#include "XPCShared/NoResponse.hpp"
#include "XPCShared/UpdatedContent.hpp"
#include "XPCShared/XcodeInspectorData.hpp"

namespace {

using xpcshared::EditorContent;
using ServiceInfo = xpcshared::ExtensionServiceRequests::GetExtensionSuggestionServices::ServiceInfo;

template <class T> void check(std::span<const std::uint8_t> json) {
    fuzz::records::checkRoundTrip<T>(
        json, [](std::span<const std::uint8_t> bytes) { return xpcshared::decodeJSON<T>(bytes); },
        [](const T& record) { return xpcshared::encodeJSON(record); });
}

void checkEditorContent(std::span<const std::uint8_t> json) {
    check<EditorContent>(json);
    try {
        const auto content = xpcshared::decodeJSON<EditorContent>(json);
        for (const EditorContent::Selection& selection : content.selections) {
            volatile std::size_t size = content.selectedCode(selection).size();
            (void)size;
        }
    } catch (const platform::DecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Requests = xpcshared::ExtensionServiceRequests;
    static constexpr fuzz::records::Check checks[] = {
        checkEditorContent,
        check<EditorContent::Selection>,
        check<xpcshared::UpdatedContent>,
        check<xpcshared::XcodeInspectorData>,
        check<xpcshared::NoResponse>,
        check<Requests::OpenExtensionManager>,
        check<Requests::GetExtensionSuggestionServices>,
        check<ServiceInfo>,
        check<std::vector<ServiceInfo>>,
    };
    fuzz::records::runChosenCheck(data, size, checks);
    return 0;
}
