/*
 * Keeps header fields as name and value pairs searched in order with a case-insensitive name
 * match.
 */
#include "Platform/Foundation/URLRequest.hpp"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

// The four-iterator std::equal is false for names of different length.
bool sameFieldName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

void URLRequest::setValueForHTTPHeaderField(std::string value, std::string_view field) {
    for (auto& [name, existing] : headers_) {
        if (sameFieldName(name, field)) {
            // The first spelling of the name and its place are kept; only the value changes.
            existing = std::move(value);
            return;
        }
    }
    headers_.emplace_back(std::string(field), std::move(value));
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
    for (const auto& [name, value] : headers_) {
        if (sameFieldName(name, field)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace platform
