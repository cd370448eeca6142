#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A location: either a file URL, which is a path on this machine, or any other URL kept in its string form. File URLs
// are what bundles, applications and preference files are addressed by; other URLs (settings deep links, web
// addresses) are only carried and handed to the URL opener. An immutable value; any thread may use it.
class URL {
public:
    // A file URL for the path. A relative path is taken against the current folder; repeated slashes and a trailing
    // slash are dropped, "." and ".." are kept as written (nothing on disk is consulted).
    static URL fileURLWithPath(std::string_view path);
    // Parses a URL text (RFC 3986 reference). A "file:" URL becomes a file URL of its decoded path; any other URL
    // keeps its text unchanged. Nothing when the text is not a URL (a space or a stray "%", for example).
    static std::optional<URL> withString(std::string_view text);

    bool isFileURL() const { return isFile_; }
    // The scheme in lower case ("file", "https", ...), empty for a relative reference.
    std::string scheme() const;
    // The full text: "file://" and the percent-encoded path for a file URL, the parsed text otherwise.
    const std::string& absoluteString() const { return text_; }
    // The decoded path ("/" for the root; for a file URL never with a trailing slash).
    const std::string& path() const { return path_; }

    URL appendingPathComponent(std::string_view component) const;
    // The parent; the root stays the root.
    URL deletingLastPathComponent() const;
    // The last component of the path, "/" for the root.
    std::string lastPathComponent() const;
    // What follows the last dot of the last component; empty when there is none or the component starts with it.
    std::string pathExtension() const;

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

private:
    URL(std::string text, std::string path, bool isFile);
    URL withPath(const std::string& newPath) const;

    std::string text_;
    std::string path_;
    bool isFile_ = false;
};

} // namespace platform
