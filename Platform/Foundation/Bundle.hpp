#pragma once
#include "Platform/Foundation/PropertyListValue.hpp"
#include "Platform/Foundation/URL.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A folder that holds code and its description: an application bundle `<Name>.app` with `Contents/Info.plist` and
// the executable `Contents/MacOS/<CFBundleExecutable>`, or, for a bare program, the folder that holds it. A bundle
// is read once, when it is made; afterwards it is an immutable value that any thread may use.
//
// An Info.plist that is missing, unreadable, corrupt or not a dictionary reads as an empty dictionary: a broken
// bundle must never take its reader down.
class Bundle {
public:
    // The bundle of the running program, made on first use. Inside `<X>.app/Contents/MacOS/` it is that `.app` with
    // its Info.plist; anywhere else it is the folder that holds the executable, and its Info.plist is the one the
    // build embedded into the program (empty when none was embedded).
    static const Bundle& main();
    // The bundle at the folder, or nothing when no folder is there.
    static std::optional<Bundle> withURL(const URL& url);

    const URL& bundleURL() const { return bundleURL_; }
    // The running executable for the main bundle; else `Contents/MacOS/` and the CFBundleExecutable entry, nothing
    // when that entry is missing or not text.
    std::optional<URL> executableURL() const;
    // CFBundleIdentifier when it is text.
    std::optional<std::string> bundleIdentifier() const;
    // Where the bundle keeps its resources (images, ...): `Contents/Resources/` of an application bundle, the
    // program's own folder for a bare program, as for a tool on macOS.
    const URL& resourceURL() const { return resourceURL_; }
    const PropertyListDictionary& infoDictionary() const { return *info_; }
    // The Info.plist entry, whatever its type, or null when there is none.
    const PropertyListValue* objectForInfoDictionaryKey(std::string_view key) const;

    // The main bundle's folder for an executable at the path: the `.app` when the path is
    // `<X>.app/Contents/MacOS/<file>`, else the folder that holds the file.
    static URL bundleURLForExecutable(const URL& executable);
    // The dictionary of the property list file; empty for a file that is missing, unreadable, corrupt or not a
    // dictionary.
    static PropertyListDictionary readInfoDictionary(const std::string& path);
    // The Info.plist the build embedded into this program (through the `quillon_info_plist_start` and `_end` symbols);
    // empty when there is none or it cannot be read.
    static PropertyListDictionary embeddedInfoDictionary();

private:
    Bundle(URL bundleURL, std::optional<URL> executableURL, PropertyListDictionary info, bool isApplication = true);

    URL bundleURL_;
    URL resourceURL_;
    std::optional<URL> runningExecutableURL_;
    std::shared_ptr<const PropertyListDictionary> info_;
};

} // namespace platform
