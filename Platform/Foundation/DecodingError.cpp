/*
 * Builds decoding errors through four factories, each filling only the fields its kind uses. Each
 * kind maps to a Foundation coder code, and that code picks the localised description. toString
 * gives a kind's name.
 */
#include "Platform/Foundation/DecodingError.hpp"

namespace platform {

namespace {

// Foundation's coder error codes, which is what a decoding error becomes when it is handed on as an NSError.
constexpr std::int64_t coderReadCorruptError = 4864;
constexpr std::int64_t coderValueNotFoundError = 4865;

} // namespace

DecodingError::DecodingError(Kind kind, std::string type, std::optional<CodingKey> key, CodingPath codingPath,
                             std::string debugDescription)
    : kind_(kind), type_(std::move(type)), key_(std::move(key)), codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

DecodingError DecodingError::typeMismatch(std::string type, CodingPath codingPath, std::string debugDescription) {
    return DecodingError(Kind::typeMismatch, std::move(type), std::nullopt, std::move(codingPath),
                         std::move(debugDescription));
}

DecodingError DecodingError::valueNotFound(std::string type, CodingPath codingPath, std::string debugDescription) {
    return DecodingError(Kind::valueNotFound, std::move(type), std::nullopt, std::move(codingPath),
                         std::move(debugDescription));
}

DecodingError DecodingError::keyNotFound(CodingKey key, CodingPath codingPath, std::string debugDescription) {
    // A missing key has no expected type, so type_ stays empty and the key is stored instead.
    return DecodingError(Kind::keyNotFound, {}, std::move(key), std::move(codingPath), std::move(debugDescription));
}

DecodingError DecodingError::dataCorrupted(CodingPath codingPath, std::string debugDescription) {
    return DecodingError(Kind::dataCorrupted, {}, std::nullopt, std::move(codingPath), std::move(debugDescription));
}

// Missing keys and null values give the value-not-found code; type mismatches and corrupt data
// fall through to the read-corrupt code.
std::int64_t DecodingError::code() const {
    switch (kind_) {
    case Kind::keyNotFound:
    case Kind::valueNotFound:
        return coderValueNotFoundError;
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
        break;
    }
    return coderReadCorruptError;
}

std::string DecodingError::localizedDescription() const {
    // The text follows the code rather than the kind, so both missing cases share one message.
    if (code() == coderValueNotFoundError) {
        return "The data couldn\u2019t be read because it is missing.";
    }
    return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}

const char* toString(DecodingError::Kind kind) noexcept {
    switch (kind) {
    case DecodingError::Kind::typeMismatch:
        return "typeMismatch";
    case DecodingError::Kind::valueNotFound:
        return "valueNotFound";
    case DecodingError::Kind::keyNotFound:
        return "keyNotFound";
    case DecodingError::Kind::dataCorrupted:
        // dataCorrupted, and any value outside the four enumerators, ends at the final return.
        break;
    }
    return "dataCorrupted";
}

} // namespace platform
