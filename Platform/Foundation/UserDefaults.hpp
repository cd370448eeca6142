#pragma once
#include "Platform/Foundation/PropertyListValue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One user-defaults suite (NSUserDefaults with a suite name): the dictionary of the property list file
// `<preferences folder>/<suite name>.plist`, shared by every program of the user that opens the same name. The file
// is read when the suite is opened, so each open sees what other processes wrote before it; a write goes through to
// the file at once, replacing it atomically, so a reader never sees half a file.
//
// A file that is missing, unreadable, not a property list or not a dictionary reads as an empty suite: preferences
// written by other programs must never take their reader down. Owned by whoever opened it and used by one thread at a
// time; the suite's file may be opened by any number of threads and processes at once.
class UserDefaults {
public:
    // The suite, or nothing when the name cannot be a suite: empty, ".", "..", or holding "/" or a NUL byte. Such a
    // name could leave the preferences folder, so it is refused before any path is made from it.
    static std::optional<UserDefaults> suite(std::string_view suiteName);
    // The same in another preferences folder (tests, tools).
    static std::optional<UserDefaults> suite(std::string_view suiteName, std::string preferencesDirectory);

    static bool isValidSuiteName(std::string_view suiteName) noexcept;
    // "<home>/Library/Preferences", the home folder looked up anew at each call.
    static std::string standardPreferencesDirectory();

    const std::string& suiteName() const noexcept { return suiteName_; }
    const std::string& path() const noexcept { return path_; }

    // The entry, whatever its type, or null.
    const PropertyListValue* object(std::string_view key) const;
    // A text entry, or a number's decimal text (a boolean is the number 1 or 0), as stringForKey: gives them;
    // nothing for a missing entry or one of another type.
    std::optional<std::string> string(std::string_view key) const;

    // Stores the entry (or removes it) and rewrites the file (mode 0600), re-reading it first so that entries other
    // processes wrote since the open are kept. False when the file could not be written; the suite then still holds the
    // change in memory, as the system's suites do.
    bool set(std::string_view key, PropertyListValue value);
    bool removeObject(std::string_view key);

private:
    UserDefaults(std::string suiteName, std::string preferencesDirectory);
    bool update(std::string_view key, const PropertyListValue* value);

    std::string suiteName_;
    std::string preferencesDirectory_;
    std::string path_;
    PropertyListDictionary values_;
};

} // namespace platform
