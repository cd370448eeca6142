#pragma once
#include "Platform/AppKit/URLOpener.hpp"

#include <string>

namespace platform {

// Opens URLs with the desktop's `xdg-open`, started detached (its own session, no standard streams of ours) and
// never waited for. Stateless after construction; any thread may call it.
class XdgURLOpener final : public URLOpener {
public:
    // The program to start; a bare name is looked up in PATH.
    explicit XdgURLOpener(std::string program = "xdg-open");

    bool open(const URL& url) override;

private:
    std::string program_;
};

} // namespace platform
