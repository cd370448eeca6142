# The SuggestionBasic records, with the text layer, URL and property list values they stand on, for the SOURCES of
# the record fuzzers that read them.
set(_suggestion ${CMAKE_SOURCE_DIR}/Tool/Sources/SuggestionBasic)
set(_text ${CMAKE_SOURCE_DIR}/Platform/Text)
set(FUZZ_RECORDS_SUGGESTION_SOURCES
  ${_suggestion}/Position.cpp ${_suggestion}/CursorRange.cpp ${_suggestion}/CodeSuggestion.cpp
  ${_suggestion}/Modification.cpp ${_suggestion}/CodeLanguage.cpp ${_suggestion}/EditorInformation.cpp
  ${_text}/CharacterProperties.cpp ${_text}/CharacterSet.cpp ${_text}/Characters.cpp ${_text}/ClusterScan.cpp
  ${_text}/Comparison.cpp ${_text}/Lines.cpp ${_text}/UTF16.cpp
  ${CMAKE_SOURCE_DIR}/Platform/Foundation/URL.cpp ${CMAKE_SOURCE_DIR}/Platform/Foundation/PropertyListValue.cpp)
set(FUZZ_RECORDS_SUGGESTION_DEPS ICU::uc ICU::i18n Boost::url)
