#pragma once
#include <string>
#include <string_view>

namespace platform {

// A fresh, empty folder under the system's temporary folder, removed with everything in it when the object goes.
// Owned by one test.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "quillon-test");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const noexcept { return path_; }
    // The path of `name` inside the folder.
    std::string file(std::string_view name) const;

private:
    std::string path_;
};

} // namespace platform
