#include "Platform/Foundation/Bundle.hpp"

#include "Platform/Foundation/PropertyListSerialization.hpp"

#include <filesystem>
#include <system_error>

// Defined by the assembly file that the build generates for a program with an embedded Info.plist. Weak, so that a
// program without one still links and simply sees null addresses.
extern "C" {
__attribute__((weak)) extern const char quillon_info_plist_start[];
__attribute__((weak)) extern const char quillon_info_plist_end[];
}

namespace platform {

namespace {

// A property list whose root is not a dictionary yields an empty dictionary rather than an error.
PropertyListDictionary dictionaryOf(const PropertyListValue& value) {
    const PropertyListDictionary* dictionary = value.dictionary();
    return dictionary != nullptr ? *dictionary : PropertyListDictionary();
}

// Any filesystem error, such as a missing path or denied access, counts as not a directory.
bool isDirectory(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

URL runningExecutable() {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // When the link cannot be read, the executable is taken as "unknown" in the current folder, so
    // bundleURLForExecutable then yields the current folder.
    if (error || path.empty()) {
        return URL::fileURLWithPath(std::filesystem::current_path(error).string() + "/unknown");
    }
    // The kernel marks an executable that was replaced on disk after the program started.
    constexpr std::string_view deletedMark = " (deleted)";
    // For example "/opt/tool (deleted)" becomes "/opt/tool"; the size test leaves a path that is
    // nothing but the mark untouched.
    if (path.size() > deletedMark.size() && path.ends_with(deletedMark)) {
        path.resize(path.size() - deletedMark.size());
    }
    return URL::fileURLWithPath(path);
}

} // namespace

// resourceURL_ is built from bundleURL_, which works only because bundleURL_ is declared first and
// so is initialized first.
Bundle::Bundle(URL bundleURL, std::optional<URL> executableURL, PropertyListDictionary info, bool isApplication)
    : bundleURL_(std::move(bundleURL)),
      resourceURL_(isApplication ? bundleURL_.appendingPathComponent("Contents/Resources") : bundleURL_),
      runningExecutableURL_(std::move(executableURL)),
      info_(std::make_shared<const PropertyListDictionary>(std::move(info))) {}

const Bundle& Bundle::main() {
    static const Bundle bundle = [] {
        const URL executable = runningExecutable();
        URL url = bundleURLForExecutable(executable);
        // An executable outside an .app gets back its own folder from bundleURLForExecutable, so
        // equality with that folder means a bare program.
        const bool insideApplication = !(url == executable.deletingLastPathComponent());
        PropertyListDictionary info = insideApplication
                                          ? readInfoDictionary(url.appendingPathComponent("Contents/Info.plist").path())
                                          : embeddedInfoDictionary();
        return Bundle(std::move(url), executable, std::move(info), insideApplication);
    }();
    return bundle;
}

std::optional<Bundle> Bundle::withURL(const URL& url) {
    if (!url.isFileURL() || !isDirectory(url.path())) {
        return std::nullopt;
    }
    return Bundle(url, std::nullopt, readInfoDictionary(url.appendingPathComponent("Contents/Info.plist").path()));
}

std::optional<URL> Bundle::executableURL() const {
    // The main bundle answers with the executable actually running, whatever CFBundleExecutable
    // says.
    if (runningExecutableURL_) {
        return runningExecutableURL_;
    }
    const PropertyListValue* name = objectForInfoDictionaryKey("CFBundleExecutable");
    if (name == nullptr || name->string() == nullptr || name->string()->empty()) {
        return std::nullopt;
    }
    return bundleURL_.appendingPathComponent("Contents/MacOS").appendingPathComponent(*name->string());
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    const PropertyListValue* identifier = objectForInfoDictionaryKey("CFBundleIdentifier");
    if (identifier == nullptr || identifier->string() == nullptr) {
        return std::nullopt;
    }
    return *identifier->string();
}

const PropertyListValue* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    return valueForKey(*info_, key);
}

URL Bundle::bundleURLForExecutable(const URL& executable) {
    const URL folder = executable.deletingLastPathComponent();
    const URL contents = folder.deletingLastPathComponent();
    const URL application = contents.deletingLastPathComponent();
    // For example /opt/Foo.app/Contents/MacOS/foo gives /opt/Foo.app, while /usr/bin/foo gives
    // /usr/bin.
    if (folder.lastPathComponent() == "MacOS" && contents.lastPathComponent() == "Contents" &&
        application.pathExtension() == "app") {
        return application;
    }
    return folder;
}

PropertyListDictionary Bundle::readInfoDictionary(const std::string& path) {
    try {
        return dictionaryOf(PropertyListSerialization::propertyListWithContentsOfFile(path));
    } catch (const std::exception&) {
        return {};
    }
}

PropertyListDictionary Bundle::embeddedInfoDictionary() {
    const char* start = quillon_info_plist_start;
    const char* end = quillon_info_plist_end;
    // Weak symbols that no object defines resolve to null, so a program linked without an embedded
    // Info.plist takes this branch; a zero-length or reversed range counts as none too.
    if (start == nullptr || end == nullptr || end <= start) {
        return {};
    }
    try {
        return dictionaryOf(
            PropertyListSerialization::propertyList(std::string_view(start, static_cast<std::size_t>(end - start))));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace platform
