#pragma once
#include "SuggestionBasic/LineAnnotation.hpp"

#include <string_view>

namespace suggestionbasic {

// Reads an editor annotation text of the shape "<type>:<location>:<line><message>", for example
// "warning: file.txt:7 value never read". Only the first word of the type part is kept; the location is dropped.
// It never fails: a text of any other shape becomes a record with an empty type, line 0 and the whole text as its
// message, so that no annotation is lost. Pure and thread-safe.
LineAnnotation lineAnnotation(std::string_view text);

} // namespace suggestionbasic
