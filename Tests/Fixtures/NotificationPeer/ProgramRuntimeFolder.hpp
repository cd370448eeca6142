#pragma once
// Gives a whole test program a private runtime folder of its own as XDG_RUNTIME_DIR, set before main() starts (no
// thread runs yet, so nothing reads the environment meanwhile). The process-wide default distributed centre of the
// program, and of every process it starts, then meet there, apart from the user's other processes: a test may use
// the standard wiring without reaching anyone else. The folder goes when the program ends.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace notificationpeer {

class ProgramRuntimeFolder {
public:
    static const std::string& path() { return instance().path_; }

private:
    ProgramRuntimeFolder() {
        // Short: socket paths inside it are limited to 107 bytes.
        char pattern[] = "/tmp/qp.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no runtime folder for the test program");
        }
        path_ = pattern;
        // The sockets' folder, which a centre on a folder of its choosing expects to find.
        ::mkdir((path_ + "/xpc").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~ProgramRuntimeFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    static ProgramRuntimeFolder& instance() {
        static ProgramRuntimeFolder folder;
        return folder;
    }

    std::string path_;
};

// Made during static initialisation, before main().
inline const bool programRuntimeFolderReady = !ProgramRuntimeFolder::path().empty();

} // namespace notificationpeer
