/*
 * Builds URL values in two forms. A file URL comes from a path brought to one spelling by
 * normalizedFilePath and percent-encoded by fileURLText, while any other URL keeps the text it was
 * parsed from and is edited through Boost.URL. Each value holds its full text, its decoded path
 * and whether it is a file URL. The path helpers work on the path alone, and withPath turns an
 * edited path back into a URL of the same kind, so an edited file URL is normalized again.
 */
#include "Platform/Foundation/URL.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace platform {

namespace {

// Absolute, single slashes, no trailing slash: the one spelling of a path, so equal paths give equal URLs.
std::string normalizedFilePath(std::string_view path) {
    // Example: "a//b/" with the current folder "/home" gives "/home/a/b". When the folder cannot
    // be told, current_path yields an empty path, so "a" becomes "/a".
    std::string absolute;
    if (path.empty() || path.front() != '/') {
        std::error_code ignored;
        absolute = std::filesystem::current_path(ignored).string();
        absolute += '/';
    }
    absolute += path;
    // Starting from the root keeps the result absolute even when the current folder could not be told.
    std::string result(1, '/');
    result.reserve(absolute.size() + 1);
    // Because result starts non-empty, back() is always valid here, and a leading run of slashes
    // collapses into the first one.
    for (const char c : absolute) {
        if (c == '/' && result.back() == '/') {
            continue;
        }
        result += c;
    }
    if (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

// The RFC 3986 path characters (unreserved, sub-delimiters, ":" and "@") plus "/"; fileURLText
// escapes every other byte, "%" included.
bool isAllowedInPath(unsigned char c) {
    if (std::isalnum(c) != 0) {
        return true;
    }
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
        return true;
    default:
        return false;
    }
}

std::string fileURLText(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "file://";
    text.reserve(text.size() + path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAllowedInPath(byte)) {
            text += c;
        } else {
            text += '%';
            text += hex[byte >> 4];
            text += hex[byte & 0xF];
        }
    }
    return text;
}

// Trailing slashes are skipped first, so "/a/b/" gives "b"; the root gives "/" and an empty path
// gives itself.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path.empty() || path == "/") {
        return path;
    }
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", both "/a" and "/" give "/", and a path without any slash gives an empty
// string.
std::string parentPath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return std::string();
    }
    if (slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

// Leading slashes of the component are dropped so it cannot restart the path: "/a" and "/b" give
// "/a/b". An empty component leaves the base as it is.
std::string joinedPath(std::string_view base, std::string_view component) {
    while (!component.empty() && component.front() == '/') {
        component.remove_prefix(1);
    }
    std::string result(base);
    if (component.empty()) {
        return result;
    }
    if (result.empty() || result.back() != '/') {
        result += '/';
    }
    result += component;
    return result;
}

} // namespace

URL::URL(std::string text, std::string path, bool isFile)
    : text_(std::move(text)), path_(std::move(path)), isFile_(isFile) {}

URL URL::fileURLWithPath(std::string_view path) {
    std::string normalized = normalizedFilePath(path);
    std::string text = fileURLText(normalized);
    return URL(std::move(text), std::move(normalized), true);
}

std::optional<URL> URL::withString(std::string_view text) {
    const auto parsed = boost::urls::parse_uri_reference(text);
    if (!parsed) {
        return std::nullopt;
    }
    const boost::urls::url_view& view = *parsed;
    // Only an empty or "localhost" host is accepted; the decoded path is then normalized like any
    // other file path.
    if (view.scheme_id() == boost::urls::scheme::file) {
        const std::string host = view.host();
        if (!host.empty() && host != "localhost") {
            return std::nullopt;
        }
        return fileURLWithPath(view.path());
    }
    // The path kept is Boost's decoded one, while the text stays exactly as given.
    return URL(std::string(text), view.path(), false);
}

std::string URL::scheme() const {
    if (isFile_) {
        return "file";
    }
    const auto parsed = boost::urls::parse_uri_reference(text_);
    std::string scheme = parsed ? std::string(parsed->scheme()) : std::string();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

// A file URL is rebuilt from the path; for other URLs only the path of the parsed text is
// replaced, and the rest of the text is kept.
URL URL::withPath(const std::string& newPath) const {
    if (isFile_) {
        return fileURLWithPath(newPath);
    }
    boost::urls::url url(text_);
    url.set_path(newPath);
    return URL(std::string(url.buffer()), url.path(), false);
}

URL URL::appendingPathComponent(std::string_view component) const {
    return withPath(joinedPath(path_, component));
}

URL URL::deletingLastPathComponent() const {
    if (isFile_) {
        return withPath(parentPath(path_));
    }
    std::string parent = parentPath(path_);
    if (!parent.empty() && parent.back() != '/') {
        parent += '/';
    }
    return withPath(parent);
}

std::string URL::lastPathComponent() const {
    return std::string(lastComponent(path_));
}

std::string URL::pathExtension() const {
    const std::string_view last = lastComponent(path_);
    const auto dot = last.rfind('.');
    // "archive.tar.gz" gives "gz"; ".profile" (dot first) and "name." (dot last) give nothing.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size() || last == "/") {
        return std::string();
    }
    return std::string(last.substr(dot + 1));
}

} // namespace platform
