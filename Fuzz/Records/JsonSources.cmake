# The JSON layer that every record reader stands on, for the SOURCES of the record fuzzers; its parser is linked.
set(_foundation ${CMAKE_SOURCE_DIR}/Platform/Foundation)
set(FUZZ_RECORDS_JSON_SOURCES
  ${_foundation}/JsonDocument.cpp ${_foundation}/JsonNumberText.cpp ${_foundation}/JsonValue.cpp
  ${_foundation}/JsonWriter.cpp
  ${_foundation}/CodingKey.cpp ${_foundation}/DecodingError.cpp ${_foundation}/EncodingError.cpp
  ${CMAKE_SOURCE_DIR}/Platform/Runtime/Error.cpp)
set(FUZZ_RECORDS_JSON_DEPS simdjson::simdjson)
