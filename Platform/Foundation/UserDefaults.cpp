/*
 * Reads and writes one suite's property-list file. The constructor builds the path from the folder
 * and the name and loads the dictionary once through readSuiteFile; every read is answered from
 * that in-memory copy. Each set or removeObject goes through update, which changes the memory copy
 * first, then re-reads the file, applies the same change to it and writes the result back
 * atomically in binary form. Both suite factories check the name before any UserDefaults is built.
 */
#include "Platform/Foundation/UserDefaults.hpp"

#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/HomeDirectory.hpp"
#include "Platform/Foundation/PropertyListSerialization.hpp"

#include <charconv>

namespace platform {

namespace {

// Every read or parse failure that throws a std::exception, and any root that is not a dictionary,
// comes back as an empty dictionary.
PropertyListDictionary readSuiteFile(const std::string& path) {
    try {
        const PropertyListValue contents = PropertyListSerialization::propertyListWithContentsOfFile(path);
        if (const PropertyListDictionary* dictionary = contents.dictionary()) {
            return *dictionary;
        }
    } catch (const std::exception&) {
    }
    return {};
}

// Shortest text that reads back as the same double: 0.5 gives "0.5" and 3.0 gives "3". 64 bytes
// holds any double's shortest form, so the result's error code is not checked.
std::string decimalText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

// Examples: "a.b" and "..." pass, "." and "a/b" are refused.
bool UserDefaults::isValidSuiteName(std::string_view suiteName) noexcept {
    return !suiteName.empty() && suiteName != "." && suiteName != ".." &&
           suiteName.find('/') == std::string_view::npos && suiteName.find('\0') == std::string_view::npos;
}

std::string UserDefaults::standardPreferencesDirectory() {
    return FileSystem::appendingPathComponent(homeDirectory(), "Library/Preferences");
}

std::optional<UserDefaults> UserDefaults::suite(std::string_view suiteName) {
    if (!isValidSuiteName(suiteName)) {
        return std::nullopt;
    }
    // The home folder is read at this call, so the suite's path stays fixed for its whole life.
    return UserDefaults(std::string(suiteName), standardPreferencesDirectory());
}

std::optional<UserDefaults> UserDefaults::suite(std::string_view suiteName, std::string preferencesDirectory) {
    if (!isValidSuiteName(suiteName)) {
        return std::nullopt;
    }
    return UserDefaults(std::string(suiteName), std::move(preferencesDirectory));
}

// The order matters: path_ is built from preferencesDirectory_ and suiteName_, and values_ is read
// from path_, so all three must be declared before values_.
UserDefaults::UserDefaults(std::string suiteName, std::string preferencesDirectory)
    : suiteName_(std::move(suiteName)), preferencesDirectory_(std::move(preferencesDirectory)),
      path_(FileSystem::appendingPathComponent(preferencesDirectory_, suiteName_ + ".plist")),
      values_(readSuiteFile(path_)) {}

const PropertyListValue* UserDefaults::object(std::string_view key) const {
    return valueForKey(values_, key);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const PropertyListValue* value = object(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    switch (value->kind()) {
    case PropertyListValue::Kind::string:
        return *value->string();
    case PropertyListValue::Kind::integer:
        // An integer 42 gives "42"; a real goes through decimalText.
        return std::to_string(*value->integer());
    case PropertyListValue::Kind::real:
        return decimalText(*value->number());
    case PropertyListValue::Kind::boolean:
        return *value->boolean() ? "1" : "0";
    case PropertyListValue::Kind::date:
    case PropertyListValue::Kind::data:
    case PropertyListValue::Kind::array:
    case PropertyListValue::Kind::dictionary:
        return std::nullopt;
    }
    // Reached only for a kind outside the listed enumerators.
    return std::nullopt;
}

bool UserDefaults::set(std::string_view key, PropertyListValue value) {
    return update(key, &value);
}

bool UserDefaults::removeObject(std::string_view key) {
    return update(key, nullptr);
}

bool UserDefaults::update(std::string_view key, const PropertyListValue* value) {
    // One lambda applies the change to both the memory copy and the re-read file, so they cannot
    // differ. Removing a missing key does nothing. insert_or_assign copies *value, so the value
    // stays intact for the second call.
    const auto apply = [&](PropertyListDictionary& dictionary) {
        if (value != nullptr) {
            dictionary.insert_or_assign(std::string(key), *value);
        } else if (auto found = dictionary.find(key); found != dictionary.end()) {
            dictionary.erase(found);
        }
    };
    // The memory copy changes before any file step, so a failed write still leaves the change in
    // place.
    apply(values_);
    try {
        // An unreadable file reads as empty here, so the rewritten file then holds only the
        // entries this change leaves.
        PropertyListDictionary current = readSuiteFile(path_);
        apply(current);
        FileSystem::createDirectory(preferencesDirectory_, true);
        // Only the user may read the file: the product keeps its sign-in token in it.
        FileSystem::writeAtomically(path_,
                                    PropertyListSerialization::data(PropertyListValue(std::move(current)),
                                                                    PropertyListSerialization::Format::binary),
                                    0600);
        return true;
    } catch (const std::exception&) {
        // Any std::exception from reading, serializing, making the folder or writing ends up here.
        return false;
    }
}

} // namespace platform
