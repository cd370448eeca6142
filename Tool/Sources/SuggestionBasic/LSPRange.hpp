#pragma once
#include "SuggestionBasic/Position.hpp"

namespace suggestionbasic {

// The language server protocol's own range record: the argument of CursorRange::intersects, kept apart from
// CursorRange because it comes from the protocol side and carries none of its predicates. A plain value.
struct LSPRange {
    Position start;
    Position end;

    friend constexpr bool operator==(const LSPRange&, const LSPRange&) = default;
};

} // namespace suggestionbasic
