#pragma once
#include "Platform/AppKit/URLOpener.hpp"

#include <mutex>
#include <vector>

namespace platform {

// Records the URLs it is asked to open and answers as the test says (true unless told otherwise). Thread-safe.
class FakeURLOpener final : public URLOpener {
public:
    bool open(const URL& url) override;

    void setResult(bool result);
    std::vector<URL> openedURLs() const;

private:
    mutable std::mutex mutex_;
    bool result_ = true;
    std::vector<URL> opened_;
};

} // namespace platform
