/*
 * Builds the JSON encoder's error from the offending value, its place in the record and a
 * developer text, and gives one fixed message for users.
 */
#include "Platform/Foundation/EncodingError.hpp"

namespace platform {

EncodingError::EncodingError(std::string value, CodingPath codingPath, std::string debugDescription)
    : value_(std::move(value)), codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)) {}

std::string EncodingError::localizedDescription() const {
    return "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
}

} // namespace platform
