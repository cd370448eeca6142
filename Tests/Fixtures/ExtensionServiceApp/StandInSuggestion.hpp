#pragma once
#include "XPCShared/EditorContent.hpp"
#include "XPCShared/UpdatedContent.hpp"

#include <string_view>

namespace extensionservice {

// The stand-in's one suggestion, the same for every document, so that tests and the demo can tell exactly what to
// expect: the line "// stand-in suggestion (<label>)" with the indentation of the cursor's line, inserted before
// that line (a cursor below the last line appends it). The updated content is the old lines with that one insertion,
// joined; the new selection is the empty range at the end of the inserted text. Pure; any thread.
xpcshared::UpdatedContent standInSuggestion(const xpcshared::EditorContent& editorContent, std::string_view label);

} // namespace extensionservice
