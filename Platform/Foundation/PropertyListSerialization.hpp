#pragma once
#include "Platform/Foundation/PropertyListValue.hpp"
#include "Platform/Runtime/Error.hpp"

#include <string>
#include <string_view>

namespace platform {

// A property list that could not be read or written: a missing, unreadable or oversized file, bytes that are not a
// property list, or a value that the format cannot hold. The codes are Foundation's (NSCocoaErrorDomain).
class PropertyListError : public Error {
public:
    PropertyListError(std::int64_t code, std::string description);
    std::string domain() const override { return NSCocoaErrorDomain; }
    std::int64_t code() const override { return code_; }
    std::string localizedDescription() const override { return description_; }

    static constexpr std::int64_t fileReadUnknown = 256;
    static constexpr std::int64_t fileReadNoPermission = 257;
    static constexpr std::int64_t fileReadNoSuchFile = 260;
    static constexpr std::int64_t fileReadTooLarge = 263;
    static constexpr std::int64_t readCorrupt = 3840;
    static constexpr std::int64_t writeInvalid = 3851;

private:
    std::int64_t code_;
    std::string description_;
};

// Reads and writes property lists in the XML and binary formats (through libplist). Stateless: any thread may call it.
class PropertyListSerialization {
public:
    enum class Format { xml, binary };

    PropertyListSerialization() = delete;

    // The format is told by the bytes themselves. Throws PropertyListError for anything that is not a whole property
    // list. Integers are read as 64-bit signed numbers; keyed-archive UIDs, which no Info.plist or preference file
    // holds, are left out.
    static PropertyListValue propertyList(std::string_view bytes);
    // Reads the whole file (at most 64 MiB, ample for any Info.plist or preference file). Throws PropertyListError.
    static PropertyListValue propertyListWithContentsOfFile(const std::string& path);
    // Throws PropertyListError (writeInvalid) for what the format cannot hold as given: a text or key with a NUL
    // byte, a date outside the years 1933 to 2069.
    static std::string data(const PropertyListValue& value, Format format);
};

} // namespace platform
