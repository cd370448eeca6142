/*
 * Opens a URL by spawning the program detached, with the URL's absolute string as its only
 * argument. PATH is searched only when the name holds no slash, and a spawn that throws
 * std::system_error reports false.
 */
#include "Platform/AppKit/XdgURLOpener.hpp"

#include "Platform/AppKit/DetachedProcess.hpp"

#include <system_error>

namespace platform {

XdgURLOpener::XdgURLOpener(std::string program) : program_(std::move(program)) {}

bool XdgURLOpener::open(const URL& url) {
    try {
        DetachedProcess::spawn(program_, {url.absoluteString()}, program_.find('/') == std::string::npos);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace platform
