/*
 * Converts between bytes and PropertyListValue through libplist's node tree. Reading goes from a
 * file into a string, from the string into a parsed root node held by PlistHolder, and then
 * through fromNode, which walks the tree recursively with a depth count. Every value is copied out
 * before the holder frees the tree. Writing runs the other way: toNode builds a tree with each
 * container held until it is finished, and data() serializes that tree. Every failure is reported
 * as a PropertyListError with one of the header's codes.
 */
#include "Platform/Foundation/PropertyListSerialization.hpp"

#include "Platform/Foundation/FileHandle.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// 64 MiB (64 × 2^20 bytes). This one bound limits the bytes given to propertyList, a file's
// measured size and how much of a file is read.
constexpr std::size_t maximumFileSize = 64u << 20;
// Deeper nesting than any real property list has; the limit keeps a hostile file from exhausting the stack.
constexpr int maximumDepth = 256;

// Releases a node through plist_free, so a parsed or partly built tree is freed on every exit
// path, throws included.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHolder = std::unique_ptr<void, PlistDeleter>;

PropertyListError corrupt() {
    return PropertyListError(PropertyListError::readCorrupt,
                             "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}

PropertyListValue fromNode(plist_t node, int depth);

// Walks libplist's dictionary iterator until it yields a null item. Entries with a null key and
// UID values are skipped. insert_or_assign means a repeated key keeps its last value.
PropertyListDictionary dictionaryFromNode(plist_t node, int depth) {
    PropertyListDictionary dictionary;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    if (iterator == nullptr) {
        throw corrupt();
    }
    // The iterator and each key come from malloc, so both are handed to std::free.
    const std::unique_ptr<void, decltype(&std::free)> iteratorHolder(iterator, &std::free);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        // Held before the null-item test, so the key is freed on the final pass too.
        const std::unique_ptr<char, decltype(&std::free)> keyHolder(key, &std::free);
        if (item == nullptr) {
            break;
        }
        if (key == nullptr || plist_get_node_type(item) == PLIST_UID) {
            continue;
        }
        dictionary.insert_or_assign(std::string(key), fromNode(item, depth + 1));
    }
    return dictionary;
}

// The root is at depth 0 and each nested container adds 1, so a value at depth 257 throws
// readCorrupt instead of recursing further.
PropertyListValue fromNode(plist_t node, int depth) {
    if (depth > maximumDepth) {
        throw corrupt();
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PropertyListValue(value != 0);
    }
    case PLIST_UINT: {
        // This libplist keeps every integer as 64 unsigned bits; a negative number comes back as its two's complement.
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // For example, a stored 0xFFFFFFFFFFFFFFFF reads back as -1.
        return PropertyListValue(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PropertyListValue(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return PropertyListValue(text != nullptr ? std::string(text, length) : std::string());
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // For example, 10 seconds and 500000 microseconds give 10.5.
        return PropertyListValue(PropertyListDate{seconds + microseconds / 1e6});
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        return PropertyListValue(bytes != nullptr ? PropertyListData(begin, begin + length) : PropertyListData());
    }
    case PLIST_ARRAY: {
        PropertyListArray array;
        const std::uint32_t count = plist_array_get_size(node);
        // Reserves for every item, although UIDs are dropped below.
        array.reserve(count);
        for (std::uint32_t index = 0; index < count; ++index) {
            plist_t item = plist_array_get_item(node, index);
            if (item != nullptr && plist_get_node_type(item) != PLIST_UID) {
                array.push_back(fromNode(item, depth + 1));
            }
        }
        return PropertyListValue(std::move(array));
    }
    case PLIST_DICT:
        return PropertyListValue(dictionaryFromNode(node, depth));
    // Covers a UID at the root and any other node type not handled above.
    default:
        throw corrupt();
    }
}

PropertyListError writeInvalid(const std::string& what) {
    return PropertyListError(PropertyListError::writeInvalid, "The property list cannot hold " + what + ".");
}

// A NUL is rejected because libplist takes a C string and would cut the text short at the first
// NUL.
const char* checkedText(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        throw writeInvalid("a text with a NUL character");
    }
    return text.c_str();
}

plist_t toNode(const PropertyListValue& value) {
    switch (value.kind()) {
    case PropertyListValue::Kind::string:
        return plist_new_string(checkedText(*value.string()));
    case PropertyListValue::Kind::integer:
        // A negative integer is stored as its two's complement, which is the reverse of the cast
        // made when reading.
        return plist_new_uint(static_cast<std::uint64_t>(*value.integer()));
    case PropertyListValue::Kind::real:
        return plist_new_real(*value.number());
    case PropertyListValue::Kind::boolean:
        return plist_new_bool(*value.boolean() ? 1 : 0);
    case PropertyListValue::Kind::date: {
        const double seconds = value.date()->secondsSinceReferenceDate;
        // Splits the date into whole seconds and microseconds. For -0.25, whole is -1 and the
        // fraction gives 750000 µs. For 10.9999996, the fraction rounds to 1000000, which is
        // clamped to 999999.
        const double whole = std::floor(seconds);
        if (!std::isfinite(seconds) || whole < std::numeric_limits<std::int32_t>::min() ||
            whole > std::numeric_limits<std::int32_t>::max()) {
            throw writeInvalid("this date");
        }
        const auto microseconds = static_cast<std::int32_t>(std::lround((seconds - whole) * 1e6));
        return plist_new_date(static_cast<std::int32_t>(whole), std::min(microseconds, 999'999));
    }
    case PropertyListValue::Kind::data: {
        const PropertyListData& data = *value.data();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case PropertyListValue::Kind::array: {
        PlistHolder array(plist_new_array());
        for (const PropertyListValue& item : *value.array()) {
            // If a later item throws, the holder frees the array together with the children
            // already appended to it.
            plist_array_append_item(array.get(), toNode(item));
        }
        return array.release();
    }
    case PropertyListValue::Kind::dictionary: {
        PlistHolder dictionary(plist_new_dict());
        for (const auto& [key, item] : *value.dictionary()) {
            // The key is checked in its own statement before toNode runs, so a key with a NUL
            // throws before a child node is built that nothing would own.
            const char* checkedKey = checkedText(key);
            plist_dict_set_item(dictionary.get(), checkedKey, toNode(item));
        }
        return dictionary.release();
    }
    }
    // Reached only if kind() returns a value outside the enum.
    throw writeInvalid("this value");
}

} // namespace

PropertyListError::PropertyListError(std::int64_t code, std::string description)
    : code_(code), description_(std::move(description)) {}

PropertyListValue PropertyListSerialization::propertyList(std::string_view bytes) {
    // Empty input and input over 64 MiB are rejected before libplist sees them.
    if (bytes.empty() || bytes.size() > maximumFileSize) {
        throw corrupt();
    }
    // The XML reader of this libplist expects a terminated buffer.
    const std::string terminated(bytes);
    plist_t root = nullptr;
    // The cast cannot overflow because the size was bounded to 64 MiB above.
    plist_from_memory(terminated.data(), static_cast<std::uint32_t>(terminated.size()), &root);
    if (root == nullptr) {
        throw corrupt();
    }
    // Holds the tree until fromNode has copied it out, including when fromNode throws.
    const PlistHolder holder(root);
    return fromNode(root, 0);
}

PropertyListValue PropertyListSerialization::propertyListWithContentsOfFile(const std::string& path) {
    // ENOENT and ENOTDIR map to no such file, EACCES and EPERM to no permission, and every other
    // errno to unknown. strerror's text is appended to the message.
    const auto fileError = [&path](int error) {
        std::int64_t code = PropertyListError::fileReadUnknown;
        if (error == ENOENT || error == ENOTDIR) {
            code = PropertyListError::fileReadNoSuchFile;
        } else if (error == EACCES || error == EPERM) {
            code = PropertyListError::fileReadNoPermission;
        }
        return PropertyListError(code,
                                 "The file \u201C" + path + "\u201D couldn\u2019t be read: " + std::strerror(error));
    };
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        throw fileError(errno);
    }
    const int descriptor = file.descriptor();
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        throw fileError(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        // A directory reports EISDIR; any other file that is not regular reports EINVAL.
        throw fileError(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    if (static_cast<std::uint64_t>(status.st_size) > maximumFileSize) {
        throw PropertyListError(PropertyListError::fileReadTooLarge, "The file \u201C" + path + "\u201D is too large.");
    }
    std::string bytes;
    // A file measured at 0 bytes starts with an empty buffer, which the loop below grows in
    // 4096-byte steps.
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    // Reads until end of file. Whenever the buffer is full it grows by 4096 bytes, up to 64 MiB. A
    // file that grew past that bound is cut off at exactly 64 MiB.
    for (;;) {
        if (filled == bytes.size()) {
            // The file may have grown since it was measured.
            if (bytes.size() >= maximumFileSize) {
                break;
            }
            bytes.resize(std::min(maximumFileSize, bytes.size() + 4096));
        }
        const ssize_t count = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw fileError(errno);
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    // Keeps only the bytes actually read. If the file shrank to nothing, propertyList then throws
    // readCorrupt.
    bytes.resize(filled);
    return propertyList(bytes);
}

// Each output buffer is freed with the free function that matches its format. A null buffer from
// libplist yields an empty string rather than an error.
std::string PropertyListSerialization::data(const PropertyListValue& value, Format format) {
    const PlistHolder root(toNode(value));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == Format::xml) {
        plist_to_xml(root.get(), &bytes, &length);
        const std::unique_ptr<char, void (*)(char*)> holder(bytes, &plist_to_xml_free);
        return bytes != nullptr ? std::string(bytes, length) : std::string();
    }
    plist_to_bin(root.get(), &bytes, &length);
    const std::unique_ptr<char, void (*)(char*)> holder(bytes, &plist_to_bin_free);
    return bytes != nullptr ? std::string(bytes, length) : std::string();
}

} // namespace platform
