// The built program itself, run from a copy beside an extension service bundle of the test's own, with its own HOME
// and XDG_RUNTIME_DIR: a second Parlex on a name that is already served ends at once with status 1, says why on
// standard error, and leaves the reason in the log file, while the first keeps serving; a quit ends the program with
// status 0 after its last line has reached the log file.
#include "Platform/Foundation/PropertyListSerialization.hpp"
#include "Platform/Foundation/Subprocess.hpp"
#include "Platform/XPC/Connection.hpp"
#include "Platform/XPC/XPCError.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"
#include "XPCShared/ParlexXPCServiceProtocol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr const char* base = "dev.brennick.programtest";
constexpr const char* serviceName = "dev.brennick.programtest.Parlex";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string firstLine(const fs::path& path) {
    const std::string text = readFile(path);
    return text.substr(0, text.find('\n'));
}

// Points this process's service folder at the program's runtime folder while it lives.
class RuntimeFolder {
public:
    explicit RuntimeFolder(const fs::path& folder) {
        if (const char* previous = std::getenv("XDG_RUNTIME_DIR")) {
            previous_ = previous;
        }
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;
    ~RuntimeFolder() {
        if (previous_) {
            ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    std::optional<std::string> previous_;
};

class ParlexProgramTest : public testing::Test {
protected:
    void SetUp() override {
        const char* buildDir = std::getenv("QUILLON_BUILD_DIR");
        ASSERT_NE(buildDir, nullptr) << "QUILLON_BUILD_DIR names the build folder";
        const fs::path built = fs::path(buildDir) / "Parlex" / "parlex";
        ASSERT_TRUE(fs::exists(built)) << built;
        // A copy, so that the bundle beside it is ours and not the stand-in application of the build.
        fs::create_directories(root / "bin" / "Quillon Extension.app" / "Contents");
        fs::copy_file(built, program());
        fs::permissions(program(), fs::perms::owner_all);
        std::ofstream(root / "bin" / "Quillon Extension.app" / "Contents" / "Info.plist", std::ios::binary)
            << platform::PropertyListSerialization::data(
                   platform::PropertyListValue(platform::PropertyListDictionary{{"BUNDLE_IDENTIFIER_BASE", base}}),
                   platform::PropertyListSerialization::Format::binary);
        fs::create_directories(root / "home");
        fs::create_directories(root / "run");
    }

    fs::path program() const { return root / "bin" / "parlex"; }
    fs::path logFile() const { return root / "home" / "Library" / "Quillon" / "Logs" / "quillon-for-xcode.log"; }

    // Runs the shell script with the test's HOME, XDG_RUNTIME_DIR and PATH, and $P naming the program.
    platform::SubprocessTermination runScript(const std::string& script) const {
        return platform::Subprocess::run("/bin/sh", {"-c", script},
                                         {{"HOME", (root / "home").string()},
                                          {"XDG_RUNTIME_DIR", (root / "run").string()},
                                          {"PATH", "/usr/bin:/bin"},
                                          {"P", program().string()},
                                          {"T", root.string()},
                                          {"SOCKET", (root / "run" / "xpc" / serviceName).string()}});
    }

    platform::TemporaryDirectory folder{"parlex-program"};
    fs::path root = folder.path();
};

TEST_F(ParlexProgramTest, ASecondParlexOnAServedNameExitsWithStatusOneAndSaysWhy) {
    // The first is ended by its process id, whatever happens in between; every wait has a limit.
    const auto ran = runScript(R"(
        "$P" </dev/null >"$T/first.out" 2>"$T/first.err" &
        first=$!
        i=0
        until [ -S "$SOCKET" ] && grep -q "Parlex started" "$HOME/Library/Quillon/Logs/quillon-for-xcode.log" 2>/dev/null; do
            i=$((i + 1)); [ $i -gt 1000 ] && break; sleep 0.01
        done
        timeout -s KILL 30 /bin/sh -c 'echo $$ >"$T/second.pid"; exec "$P"' </dev/null >"$T/second.out" 2>"$T/second.err"
        echo $? >"$T/second.status"
        [ -S "$SOCKET" ] && echo yes >"$T/still.serving"
        echo $first >"$T/first.pid"
        kill $first
        wait $first
        exit 0
    )");
    ASSERT_TRUE(ran.succeeded());

    EXPECT_EQ(readFile(root / "second.status"), "1\n");
    EXPECT_EQ(readFile(root / "second.out"), "");
    const std::string firstPid = firstLine(root / "first.pid");
    const std::string secondPid = firstLine(root / "second.pid");
    const std::string reason = std::string("Parlex cannot serve ") + serviceName + ": The service name \"" +
                               serviceName + "\" is held by another process (pid " + firstPid + ")";
    EXPECT_EQ(readFile(root / "second.err"), "parlex: " + reason + "\n");
    EXPECT_EQ(readFile(root / "still.serving"), "yes\n") << "the first keeps its name";

    // Both lines reached the file: the second's although it ended a moment after logging.
    const std::string log = readFile(logFile());
    EXPECT_THAT(log, HasSubstr("] [info] [Parlex] [" + firstPid + "] Parlex started\n"));
    EXPECT_THAT(log, HasSubstr("] [error] [Parlex] [" + secondPid + "] " + reason + "\n"));
    EXPECT_EQ(readFile(root / "first.err"), "");
}

TEST_F(ParlexProgramTest, AQuitEndsTheProgramAfterItsLastLineReachedTheLogFile) {
    const RuntimeFolder runtime(root / "run");
    // The program runs until it ends by itself, or until the time limit kills it by its process id.
    auto ended = std::async(std::launch::async, [this] {
        return runScript(R"(exec timeout -s KILL 30 "$P" </dev/null >"$T/out" 2>"$T/err")");
    });
    const fs::path socket = root / "run" / "xpc" / serviceName;
    for (int waited = 0; waited < 1000 && !fs::exists(socket); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(socket));

    const auto connection = platform::xpc::Connection::machService(serviceName);
    connection.setRemoteObjectInterface(xpcshared::ParlexXPCServiceProtocol::interface());
    connection.resume();
    auto outcome = std::make_shared<std::promise<std::int64_t>>();
    connection
        .remoteObjectProxyWithErrorHandler(
            [outcome](const platform::NSErrorValue& error) { outcome->set_value(error.code()); })
        .call(xpcshared::ParlexXPCServiceProtocol::quitSelector, {},
              [outcome](platform::xpc::Arguments) { outcome->set_value(0); });

    auto answer = outcome->get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(answer.get(), platform::xpc::NSXPCConnectionInterrupted) << "no reply: the connection goes away";
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(40)), std::future_status::ready);
    EXPECT_EQ(ended.get(), (platform::SubprocessTermination{platform::SubprocessTermination::Reason::exit, 0}));
    connection.invalidate();

    const std::string log = readFile(logFile());
    EXPECT_THAT(log, HasSubstr("] Parlex started\n"));
    EXPECT_THAT(log, HasSubstr("] Accepted new connection.\n"));
    // The last line of the file, written just before the exit.
    const std::size_t lastLine = log.rfind('\n', log.size() >= 2 ? log.size() - 2 : 0);
    const std::string last = lastLine == std::string::npos ? log : log.substr(lastLine + 1);
    EXPECT_THAT(last, HasSubstr("] [info] [Parlex] ["));
    EXPECT_TRUE(last.ends_with("] Exiting service.\n")) << log;
    EXPECT_FALSE(fs::exists(socket)) << "the listener gave its name up";
    EXPECT_EQ(readFile(root / "err"), "");
}

} // namespace
