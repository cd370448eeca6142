#pragma once
#include "Platform/Foundation/JsonValue.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace platform::json {

// One parsed JSON document: the owner of every Value read from it. Parsing checks the whole input at once (JSON
// syntax, UTF-8, nesting at most 1024 deep) and throws DecodingError dataCorrupted "The given data was not valid
// JSON." for anything else, empty input included. A number of any size is read: only a reader that needs it to fit
// (an integer, a finite double) fails on it. The input need not outlive the Document.
//
// Owned by the code that reads the payload, on one thread at a time; moving it keeps its values valid. Each thread
// keeps one parser of moderate size, with its buffers, to reuse, since setting one up costs more than parsing a
// typical payload.
class Document {
public:
    explicit Document(std::string_view json);
    explicit Document(std::span<const std::uint8_t> bytes);
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    Value root() const;

private:
    std::unique_ptr<detail::DocumentState> state_;
};

} // namespace platform::json
