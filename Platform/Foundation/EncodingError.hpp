#pragma once
#include "Platform/Foundation/CodingKey.hpp"
#include "Platform/Runtime/Error.hpp"

#include <string>

namespace platform {

// The JSON encoder's error (Swift's EncodingError.invalidValue): a value that JSON cannot carry, such as NaN, an
// infinity or a string that is not valid UTF-8, where it sat in the record and a text for developers. Its domain,
// code and localised description are those of an encoding failure in the original system (NSCocoaErrorDomain, 4866).
// A plain value that any thread may read.
class EncodingError : public Error {
public:
    // `value` describes the offending value ("nan", "-inf", "invalid UTF-8").
    EncodingError(std::string value, CodingPath codingPath, std::string debugDescription);

    const std::string& value() const noexcept { return value_; }
    const CodingPath& codingPath() const noexcept { return codingPath_; }
    const std::string& debugDescription() const noexcept { return debugDescription_; }

    std::string domain() const override { return NSCocoaErrorDomain; }
    std::int64_t code() const override { return 4866; }
    std::string localizedDescription() const override;

private:
    std::string value_;
    CodingPath codingPath_;
    std::string debugDescription_;
};

} // namespace platform
