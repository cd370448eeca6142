#pragma once
#include "Platform/Foundation/CodingKey.hpp"
#include "Platform/Runtime/Error.hpp"

#include <optional>
#include <string>

namespace platform {

// The JSON decoder's error: the four kinds of failure that reading a record can meet, where in the document it
// happened and a text for developers. Its domain, codes and localised description are those that callers of the
// original system see for a decoding failure (NSCocoaErrorDomain, 4864 or 4865), so that the descriptions of the
// client errors that wrap it read the same. A plain value that any thread may read.
class DecodingError : public Error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    // A value was of another JSON type than the one asked for.
    static DecodingError typeMismatch(std::string type, CodingPath codingPath, std::string debugDescription);
    // A value was null where one of `type` was required.
    static DecodingError valueNotFound(std::string type, CodingPath codingPath, std::string debugDescription);
    // A required key was missing from the object at `codingPath`.
    static DecodingError keyNotFound(CodingKey key, CodingPath codingPath, std::string debugDescription);
    // The input is not valid JSON, or a value cannot be represented in the type asked for.
    static DecodingError dataCorrupted(CodingPath codingPath, std::string debugDescription);

    Kind kind() const noexcept { return kind_; }
    // The type that was expected, for typeMismatch and valueNotFound; empty otherwise.
    const std::string& type() const noexcept { return type_; }
    // The missing key, for keyNotFound.
    const std::optional<CodingKey>& key() const noexcept { return key_; }
    const CodingPath& codingPath() const noexcept { return codingPath_; }
    const std::string& debugDescription() const noexcept { return debugDescription_; }

    std::string domain() const override { return NSCocoaErrorDomain; }
    std::int64_t code() const override;
    std::string localizedDescription() const override;

private:
    DecodingError(Kind kind, std::string type, std::optional<CodingKey> key, CodingPath codingPath,
                  std::string debugDescription);

    Kind kind_;
    std::string type_;
    std::optional<CodingKey> key_;
    CodingPath codingPath_;
    std::string debugDescription_;
};

// The name of a kind as Swift spells it ("typeMismatch", …), for messages and tests.
const char* toString(DecodingError::Kind kind) noexcept;

} // namespace platform
