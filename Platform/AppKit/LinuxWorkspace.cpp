/*
 * Finds running applications by scanning /proc for processes of our user whose executable sits at
 * <X>.app/Contents/MacOS/<name>. The bundle's Info.plist must name that same executable, and the
 * process must share our XDG_RUNTIME_DIR session. applicationOf does the per-process checks and,
 * once a pidfd pins the process, reads the exe link again to confirm it is still the same program.
 * Launching resolves the bundle and its executable, reuses a live instance unless a new one is
 * asked for, and otherwise starts one through DetachedProcess.
 */
#include "Platform/AppKit/LinuxWorkspace.hpp"

#include "Platform/AppKit/DetachedProcess.hpp"
#include "Platform/AppKit/LinuxRunningApplication.hpp"
#include "Platform/AppKit/WorkspaceError.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// It carries both slashes, so it matches a whole folder name and also joins a bundle path directly
// to an executable name.
constexpr std::string_view contentsMacOS = "/Contents/MacOS/";
constexpr std::string_view deletedSuffix = " (deleted)";
// The "=" is part of the prefix, so a longer variable name that merely begins the same way does
// not match.
constexpr std::string_view runtimeVariable = "XDG_RUNTIME_DIR=";

// Null when the key is missing or its value is not a string.
const std::string* textEntry(const PropertyListDictionary& info, std::string_view key) {
    const PropertyListValue* value = valueForKey(info, key);
    return value != nullptr ? value->string() : nullptr;
}

std::optional<std::string> bundleIdentifierOf(const PropertyListDictionary& info) {
    const std::string* identifier = textEntry(info, "CFBundleIdentifier");
    return identifier != nullptr ? std::optional<std::string>(*identifier) : std::nullopt;
}

// The bundle folder of an executable path of the form `<X>.app/Contents/MacOS/<name>`, and the name.
struct BundleExecutable {
    std::string_view bundlePath;
    std::string_view name;
};

// For example, "/Apps/Foo.app/Contents/MacOS/Foo" gives bundle path "/Apps/Foo.app" and name
// "Foo". A trailing slash, a relative path or any other folder layout gives nothing.
std::optional<BundleExecutable> bundleExecutable(std::string_view executable) {
    const auto slash = executable.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == executable.size()) {
        return std::nullopt;
    }
    const std::string_view folder = executable.substr(0, slash + 1);
    if (!folder.ends_with(contentsMacOS)) {
        return std::nullopt;
    }
    const std::string_view bundlePath = folder.substr(0, folder.size() - contentsMacOS.size());
    const auto bundleNameStart = bundlePath.rfind('/');
    // The length test refuses a bundle folder called just ".app": at least one character must
    // stand between the slash and ".app".
    if (!bundlePath.ends_with(".app") || bundleNameStart == std::string_view::npos ||
        bundlePath.size() - bundleNameStart <= std::string_view("/.app").size()) {
        return std::nullopt;
    }
    return BundleExecutable{bundlePath, executable.substr(slash + 1)};
}

// Reads the link relative to the /proc folder; empty when it cannot be read (gone, not ours, a kernel thread).
std::string_view readLink(int procFolder, const char* link, char* buffer, std::size_t size) {
    const ssize_t length = ::readlinkat(procFolder, link, buffer, size);
    // A length that fills the buffer may mean the target was cut off, so it is refused rather than
    // taken truncated. The view holds the length because readlinkat writes no terminating NUL.
    if (length <= 0 || static_cast<std::size_t>(length) >= size) {
        return {};
    }
    return std::string_view(buffer, static_cast<std::size_t>(length));
}

// The path of the process's executable as the link names it. When the file was removed or replaced while the process
// runs, the kernel appends " (deleted)"; the program is still the one of that path. A file whose own name ends so is
// told apart by its identity: the link's target is that very file.
std::string_view executablePath(int procFolder, const char* exeLink, std::string_view link) {
    if (!link.ends_with(deletedSuffix)) {
        return link;
    }
    struct stat running {};
    struct stat named {};
    const std::string linkText(link);
    // Both stats must succeed and name the same file; only then is " (deleted)" taken as part of
    // the real name.
    if (::fstatat(procFolder, exeLink, &running, 0) == 0 && ::stat(linkText.c_str(), &named) == 0 &&
        running.st_dev == named.st_dev && running.st_ino == named.st_ino) {
        return link;
    }
    // Otherwise the kernel's suffix is stripped to recover the path the program was started from.
    return link.substr(0, link.size() - deletedSuffix.size());
}

// The XDG_RUNTIME_DIR entry of an environment block (NUL-separated "name=value" entries), or null.
std::optional<std::string> runtimeDirectoryIn(std::string_view environment) {
    while (!environment.empty()) {
        // The last entry may lack a trailing NUL; substr with npos then takes the rest of the
        // block.
        const auto end = environment.find('\0');
        const std::string_view entry = environment.substr(0, end);
        // The first matching entry wins.
        if (entry.starts_with(runtimeVariable)) {
            return std::string(entry.substr(runtimeVariable.size()));
        }
        if (end == std::string_view::npos) {
            break;
        }
        environment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The whole of a file of the process's /proc folder; nothing when it cannot be read.
std::optional<std::string> readProcessFile(int procFolder, const char* processFolder, std::string_view name) {
    char path[48];
    const std::size_t length = std::strlen(processFolder);
    // The folder is a process id such as "1234", and name is a short suffix such as "/environ".
    // Anything that would not fit the buffer yields nothing.
    if (length + name.size() >= sizeof path) {
        return std::nullopt;
    }
    std::memcpy(path, processFolder, length);
    std::memcpy(path + length, name.data(), name.size());
    path[length + name.size()] = '\0';
    const FileHandle file(::openat(procFolder, path, O_RDONLY | O_CLOEXEC));
    if (!file) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.descriptor(), buffer, sizeof buffer);
        // An interrupted read is retried, and other errors give nothing rather than partial
        // contents.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            return contents;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

std::vector<ProcessIdentifier> processIdentifiers(DIR* folder) {
    std::vector<ProcessIdentifier> identifiers;
    // The directory stream is read to its end here, before any per-process work begins.
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        ProcessIdentifier identifier = 0;
        const char* end = name + std::strlen(name);
        const auto [last, error] = std::from_chars(name, end, identifier);
        // Only names that are wholly digits and positive count, so entries such as "self" fail.
        if (error == std::errc() && last == end && identifier > 0) {
            identifiers.push_back(identifier);
        }
    }
    // Sorted, so scans list applications in ascending id order.
    std::sort(identifiers.begin(), identifiers.end());
    return identifiers;
}

} // namespace

LinuxWorkspace::LinuxWorkspace(std::shared_ptr<URLOpener> urlOpener)
    : urlOpener_(std::move(urlOpener)), session_(sessionOf(std::getenv("XDG_RUNTIME_DIR"))) {}

std::string LinuxWorkspace::sessionOf(const char* runtimeDirectory) {
    // A missing or relative value gives the empty session, so two processes that both lack it
    // compare as equal.
    if (runtimeDirectory == nullptr || runtimeDirectory[0] != '/') {
        return {};
    }
    std::string folder(runtimeDirectory);
    // Trailing slashes are dropped so that "/tmp/r//" and "/tmp/r" match; "/" itself is kept.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

bool LinuxWorkspace::inOurSession(int procFolder, const char* processFolder) const {
    // The block the process was started with; readable for processes of our user that may be inspected at all.
    std::optional<std::string> environment = readProcessFile(procFolder, processFolder, "/environ");
    // A process caught in the middle of its exec runs the new program already but has no arguments and no
    // environment yet; it gets them within microseconds. A process started with an empty environment still has its
    // arguments.
    for (int wait = 0; wait < 100 && environment && environment->empty(); ++wait) {
        // The retry is bounded to 100 waits of 50 microseconds each. It stops as soon as the
        // arguments are unreadable or non-empty.
        const auto arguments = readProcessFile(procFolder, processFolder, "/cmdline");
        if (!arguments || !arguments->empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        environment = readProcessFile(procFolder, processFolder, "/environ");
    }
    // An unreadable environment, because the process is gone or cannot be inspected, counts as
    // another session.
    if (!environment) {
        return false;
    }
    const std::optional<std::string> runtime = runtimeDirectoryIn(*environment);
    // The process's value goes through the same normalization as ours before the comparison.
    return sessionOf(runtime ? runtime->c_str() : nullptr) == session_;
}

std::vector<std::shared_ptr<RunningApplication>> LinuxWorkspace::runningApplications() {
    std::vector<std::shared_ptr<RunningApplication>> applications;
    // Without /proc the list is simply empty.
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) {
        return applications;
    }
    // The holder closes the directory on every return path.
    const std::unique_ptr<DIR, int (*)(DIR*)> folderHolder(folder, &::closedir);
    // The directory's descriptor anchors every later *at call, so each process's files are reached
    // relative to it.
    const int procFolder = ::dirfd(folder);
    const uid_t user = ::geteuid();

    // Several processes of one bundle ask for its Info.plist once per scan.
    std::unordered_map<std::string, std::shared_ptr<const PropertyListDictionary>> scanned;
    for (const ProcessIdentifier identifier : processIdentifiers(folder)) {
        if (auto application = applicationOf(procFolder, identifier, user, scanned)) {
            applications.push_back(std::move(application));
        }
    }
    return applications;
}

std::shared_ptr<RunningApplication> LinuxWorkspace::runningApplication(ProcessIdentifier processIdentifier) {
    // Non-positive ids name no single process, so they are refused before /proc is touched.
    if (processIdentifier <= 0) {
        return nullptr;
    }
    const FileHandle procFolder(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!procFolder) {
        return nullptr;
    }
    // A fresh map, so this single lookup shares no per-scan plist state.
    std::unordered_map<std::string, std::shared_ptr<const PropertyListDictionary>> scanned;
    return applicationOf(procFolder.descriptor(), processIdentifier, ::geteuid(), scanned);
}

std::shared_ptr<RunningApplication>
LinuxWorkspace::applicationOf(int procFolder, ProcessIdentifier identifier, unsigned user,
                              std::unordered_map<std::string, std::shared_ptr<const PropertyListDictionary>>& scanned) {
    // PATH_MAX + 1 bytes let a full-length target fit while still telling it apart from a
    // truncated one.
    char executable[PATH_MAX + 1];
    char again[PATH_MAX + 1];
    char link[32];
    // Five bytes are reserved for "/exe" and its NUL. For id 1234 the buffer reads "1234/exe".
    const auto linkEnd = std::to_chars(link, link + sizeof link - 5, identifier).ptr;
    std::memcpy(linkEnd, "/exe", 5);
    // linkText, path and candidate are views into the executable buffer, which lives until return.
    const std::string_view linkText = readLink(procFolder, link, executable, sizeof executable);
    const std::string_view path = executablePath(procFolder, link, linkText);
    const std::optional<BundleExecutable> candidate = bundleExecutable(path);
    if (!candidate) {
        return nullptr;
    }
    *linkEnd = '\0';
    struct stat status {};
    if (::fstatat(procFolder, link, &status, 0) != 0 || status.st_uid != user) {
        return nullptr;
    }
    std::string bundlePath(candidate->bundlePath);
    // The subscript inserts a null entry first. The cache never returns null, so after the first
    // lookup the entry is filled and later processes of the same bundle reuse it.
    auto& info = scanned[bundlePath];
    if (!info) {
        info = infoPlists_.infoDictionary(bundlePath + "/Contents/Info.plist");
    }
    // Another binary running from the same bundle folder does not count as the application.
    const std::string* expected = textEntry(*info, "CFBundleExecutable");
    if (expected == nullptr || *expected != candidate->name) {
        return nullptr;
    }
    // Failure here usually means the process has already exited.
    FileHandle pidfd(static_cast<int>(::syscall(SYS_pidfd_open, identifier, 0)));
    if (!pidfd) {
        return nullptr;
    }
    // The id may have passed to another program between reading the link and opening the pidfd; the pidfd now
    // pins the process, so reading the link once more tells whether it is still the one that was read.
    std::memcpy(linkEnd, "/exe", 5);
    // The raw link text is compared, before any " (deleted)" handling, and into a separate buffer
    // so the first reading stays intact.
    if (readLink(procFolder, link, again, sizeof again) != linkText) {
        return nullptr;
    }
    *linkEnd = '\0';
    // The link buffer again names only the process folder, which is what inOurSession expects.
    if (!inOurSession(procFolder, link)) {
        return nullptr;
    }
    return std::make_shared<LinuxRunningApplication>(identifier, std::move(pidfd), bundleIdentifierOf(*info),
                                                     URL::fileURLWithPath(bundlePath), URL::fileURLWithPath(path));
}

bool LinuxWorkspace::openURL(const URL& url) {
    // The opener given at construction is used when present, else the shared one.
    return (urlOpener_ ? *urlOpener_ : URLOpener::shared()).open(url);
}

boost::asio::awaitable<std::shared_ptr<RunningApplication>>
LinuxWorkspace::performOpenApplication(URL url, OpenConfiguration configuration) {
    // The launch runs synchronously inside the coroutine, and its WorkspaceError reaches whoever
    // awaits it.
    co_return launchApplication(url, configuration);
}

std::shared_ptr<RunningApplication> LinuxWorkspace::launchApplication(const URL& url,
                                                                      const OpenConfiguration& configuration) {
    std::error_code error;
    // canonical resolves symlinks and relative parts, so one bundle always gives one URL. Its
    // error_code form reports failure instead of throwing.
    const std::filesystem::path folder =
        url.isFileURL() ? std::filesystem::canonical(url.path(), error) : std::filesystem::path();
    // A non-file URL, a missing path or something other than a folder all yield
    // applicationNotFound.
    if (!url.isFileURL() || error || !std::filesystem::is_directory(folder, error)) {
        throw WorkspaceError(WorkspaceError::Code::applicationNotFound,
                             "The application at \u201C" + url.path() + "\u201D could not be found.");
    }
    const URL bundleURL = URL::fileURLWithPath(folder.string());
    const std::string displayName = bundleURL.lastPathComponent();
    const auto info = infoPlists_.infoDictionary(bundleURL.path() + "/Contents/Info.plist");
    const std::string* name = textEntry(*info, "CFBundleExecutable");
    // An empty name or one with a slash, such as "../x", is refused, so the executable stays
    // inside Contents/MacOS.
    if (name == nullptr || name->empty() || name->find('/') != std::string::npos) {
        throw WorkspaceError(WorkspaceError::Code::executableNotFound,
                             "The application \u201C" + displayName + "\u201D names no executable.");
    }
    const std::string executable = bundleURL.path() + std::string(contentsMacOS) + *name;
    // The resolved path is compared with running processes, whose exe links the kernel reports
    // already resolved; the unresolved path is what gets spawned.
    const std::filesystem::path resolved = std::filesystem::canonical(executable, error);
    if (error || !std::filesystem::is_regular_file(resolved, error)) {
        throw WorkspaceError(WorkspaceError::Code::executableNotFound, "The application \u201C" + displayName +
                                                                           "\u201D could not be launched because its "
                                                                           "executable \u201C" +
                                                                           *name + "\u201D is missing.");
    }
    const URL executableURL = URL::fileURLWithPath(resolved.string());

    // Reuse looks for a live process of the same resolved executable, whatever its arguments.
    if (!configuration.createsNewApplicationInstance) {
        for (auto& application : runningApplications()) {
            if (application->executableURL() == executableURL && !application->isTerminated()) {
                return application;
            }
        }
    }

    SpawnedProcess spawned;
    try {
        // The path is absolute, so no PATH search is wanted, and the child sees this path as its
        // first argument.
        spawned = DetachedProcess::spawn(executable, configuration.arguments, false);
    } catch (const std::system_error& failure) {
        // Every spawn failure becomes launchFailed, with the errno's message kept in the text.
        throw WorkspaceError(WorkspaceError::Code::launchFailed,
                             "The application \u201C" + displayName +
                                 "\u201D could not be launched: " + failure.code().message() + ".");
    }
    // The record is built straight from the spawned child, with no /proc or session checks.
    return std::make_shared<LinuxRunningApplication>(spawned.processIdentifier, std::move(spawned.pidfd),
                                                     bundleIdentifierOf(*info), bundleURL, executableURL);
}

} // namespace platform
