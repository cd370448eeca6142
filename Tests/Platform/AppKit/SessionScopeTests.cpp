// Which processes count as running applications: only those of our session (the runtime folder they were started
// with is ours), and those whose executable was replaced or removed on disk while they run, under the same record.
#include "ApplicationProcesses.hpp"

#include "Platform/Foundation/Subprocess.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// Also starts TinyApp outside the workspace, through a shell that backgrounds it. The instances
// are therefore no children of this process and are not in started_, so TearDown does not end
// them.
class SessionScopeTest : public ApplicationProcesses {
protected:
    // These processes were never recorded in started_, so they can only be ended here by pid; the
    // result of kill is ignored, so a stray that already ended is no error.
    ~SessionScopeTest() override {
        // Started through a shell that has ended: no children of ours, ended by their process ids.
        for (const ProcessIdentifier pid : strays_) {
            ::kill(pid, SIGKILL);
        }
    }

    // Starts the bundle's executable as another program would, with exactly this runtime folder setting (none when
    // absent), and returns its process id once it runs.
    ProcessIdentifier startWithRuntimeFolder(const URL& bundle, const std::optional<std::string>& runtimeFolder) {
        // Numbering by the count of strays started so far gives each start its own report file:
        // the first is stray-0.txt, the next stray-1.txt.
        const std::string report = folder_.file("stray-" + std::to_string(strays_.size()) + ".txt");
        // Only these variables are passed, with PATH pinned, so the program's runtime folder
        // setting is exactly the one given or none at all.
        Subprocess::Environment environment{
            {"APP", bundle.path() + "/Contents/MacOS/tinyapp"}, {"REPORT", report}, {"PATH", "/usr/bin:/bin"}};
        if (runtimeFolder) {
            environment.emplace("XDG_RUNTIME_DIR", *runtimeFolder);
        }
        // The trailing & backgrounds the program and lets the shell exit at once, so the program
        // is not a child of this process; the redirections keep it off this process's streams.
        const auto ran = Subprocess::run("/bin/sh", {"-c", R"("$APP" --report "$REPORT" </dev/null >/dev/null 2>&1 &)"},
                                         environment);
        EXPECT_TRUE(ran.succeeded());
        // The shell has already ended, so only the program's own report shows that it runs and
        // tells its pid.
        const Report said = waitForReport(report);
        const auto pid = said.find("pid");
        if (pid == said.end()) {
            ADD_FAILURE() << "the program did not report";
            // Returning 0 makes the callers' ASSERT_GT(pid, 0) stop the test.
            return 0;
        }
        strays_.push_back(std::stoi(pid->second));
        return strays_.back();
    }

    // The runtime folder setting of this process, as the workspace made in the fixture took it.
    static std::optional<std::string> ours() {
        const char* value = std::getenv("XDG_RUNTIME_DIR");
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

private:
    std::vector<ProcessIdentifier> strays_;
};

TEST_F(SessionScopeTest, OnlyInstancesStartedWithOurRuntimeFolderAreListed) {
    const URL bundle = makeBundle({});
    const std::string elsewhere = folder_.path() + "/other-session";
    fs::create_directory(elsewhere);
    // sessionOf gives the session the workspace derives from a runtime folder setting, with
    // nullptr standing for an unset variable; an empty result means this process has no session of
    // its own.
    const std::string oursOrFallback = LinuxWorkspace::sessionOf(ours() ? ours()->c_str() : nullptr);

    struct Case {
        const char* name;
        std::optional<std::string> runtimeFolder;
        bool listed;
    };
    // Another runtime folder is never listed. No folder, or a relative one, counts as no session,
    // so such an instance is listed only when our own session is empty as well.
    std::vector<Case> cases{
        {"another runtime folder", elsewhere, false},
        {"a relative folder counts as none", std::string("run/user"), oursOrFallback.empty()},
        {"none", std::nullopt, oursOrFallback.empty()},
    };
    // The cases that must be listed need a real session of ours; a trailing slash must still name
    // the same folder.
    if (!oursOrFallback.empty()) {
        cases.push_back({"ours", oursOrFallback, true});
        cases.push_back({"ours with a trailing slash", oursOrFallback + "/", true});
    }
    for (const Case& test : cases) {
        const ProcessIdentifier pid = startWithRuntimeFolder(bundle, test.runtimeFolder);
        ASSERT_GT(pid, 0) << test.name;
        // The scan and the single lookup must apply the same session rule.
        EXPECT_EQ(findRunning(pid) != nullptr, test.listed) << test.name;
        EXPECT_EQ(workspace_.runningApplication(pid) != nullptr, test.listed) << test.name;
    }
}

TEST_F(SessionScopeTest, AnInstanceOfAnotherSessionIsNeverReturnedForAnOpen) {
    const URL bundle = makeBundle({});
    const std::string elsewhere = folder_.path() + "/other-session";
    fs::create_directory(elsewhere);
    const ProcessIdentifier stray = startWithRuntimeFolder(bundle, elsewhere);
    ASSERT_GT(stray, 0);

    // A plain open returns a running instance of the same bundle; the stray is such an instance,
    // but from another session, so a fresh process must be started instead.
    const auto opened = open(bundle);
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened->processIdentifier(), stray) << "an instance that could never reach our services";
}

TEST_F(SessionScopeTest, AnExecutableReplacedOrRemovedWhileRunningIsStillTheSameApplication) {
    struct Case {
        const char* name;
        const char* executableName;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"replaced by a new file", "tinyapp",
         [](const fs::path& executable) {
             // The copy is renamed over the original, so the running process keeps its old, now
             // unlinked file while the path names a new one.
             const fs::path fresh = executable.string() + ".new";
             fs::copy_file(QUILLON_TINYAPP_EXECUTABLE, fresh);
             fs::rename(fresh, executable);
         }},
        {"removed", "tinyapp", [](const fs::path& executable) { fs::remove(executable); }},
        {"named as the kernel marks a removed file", "tinyapp (deleted)", [](const fs::path&) {}},
    };
    for (const Case& test : cases) {
        BundleSpec spec;
        // The case's index gives each bundle its own name, "Replaced 0" to "Replaced 2", so no
        // reopen can match another case's instance.
        spec.name = std::string("Replaced ") + std::to_string(&test - cases);
        spec.executableName = test.executableName;
        const URL bundle = makeBundle(spec);
        const auto application = open(bundle);
        ASSERT_NE(application, nullptr) << test.name;
        // canonical is taken before the change, because it fails on a path that no longer exists,
        // as in the removal case.
        const fs::path executable = fs::canonical(bundle.path()) / "Contents" / "MacOS" / test.executableName;
        test.change(executable);

        const auto listed = findRunning(application->processIdentifier());
        ASSERT_NE(listed, nullptr) << test.name;
        EXPECT_EQ(listed->bundleIdentifier(), spec.identifier) << test.name;
        EXPECT_EQ(listed->executableURL().path(), executable.string()) << test.name;
        EXPECT_FALSE(listed->isTerminated()) << test.name;
        EXPECT_NE(workspace_.runningApplication(application->processIdentifier()), nullptr) << test.name;
        // A reopen is only possible while a file is at the path. It must return the running
        // instance, which shows that a replaced executable still counts as the same application.
        if (fs::exists(executable)) {
            const auto again = open(bundle);
            ASSERT_NE(again, nullptr) << test.name;
            EXPECT_EQ(again->processIdentifier(), application->processIdentifier())
                << test.name << ": a second instance was started";
        }
    }
}

} // namespace
} // namespace platform::testing
