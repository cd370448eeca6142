/*
 * A fresh directory is made under the system's temporary directory with a random suffix. The
 * directory and all its contents are removed when the object is destroyed.
 */
#include "Tests/Support/TemporaryDirectory.hpp"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace platform {

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = base / (std::string(prefix) + "-" + std::to_string(random()));
        std::error_code error;
        // Returns false when the name already exists, so a collision just tries another random
        // suffix; after 100 failures construction throws.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code error;
    // Failures are ignored through the error code, so destruction never throws.
    std::filesystem::remove_all(path_, error);
}

std::string TemporaryDirectory::file(std::string_view name) const {
    // Only forms the path; no file is created.
    return (std::filesystem::path(path_) / name).string();
}

} // namespace platform
