#include "Tests/Fixtures/FakeLaunchctl/Harness/TemporaryFolder.hpp"

#include <random>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace fixtures {

TemporaryFolder::TemporaryFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            fs::temp_directory_path() / ("quillon-test-" + std::to_string(random()) + std::to_string(random()));
        // create_directory answers false when the name is taken, so two tests never share a folder.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            fs::permissions(path_, fs::perms::owner_all);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

} // namespace fixtures
