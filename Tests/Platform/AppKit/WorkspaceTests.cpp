/*
 * Tests LinuxWorkspace against real TinyApp processes. It covers opening bundles in both
 * Info.plist formats and the state a started program finds, ending and reaping, and the error for
 * each way a bundle cannot run. It also checks reuse of a running instance and that a reused
 * process id is never mistaken for an ended application. The fixture's open and findRunning drive
 * these, and TearDown ends every recorded process. The last tests check the awaitable open form on
 * strands, with a fake workspace for errors, and that URLs go to the injected opener.
 */
#include "ApplicationProcesses.hpp"

#include "Platform/AppKit/WorkspaceError.hpp"
#include "Platform/Runtime/Executor.hpp"

#include "Tests/Support/FakeURLOpener.hpp"
#include "Tests/Support/FakeWorkspace.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

namespace platform::testing {
namespace {

using Format = PropertyListSerialization::Format;

// Asks for a separate process even when the bundle already runs; the default configuration returns
// the running instance instead.
OpenConfiguration newInstance() {
    OpenConfiguration configuration;
    configuration.createsNewApplicationInstance = true;
    return configuration;
}

// Workspace records carry resolved paths, so expected values are resolved too; this throws if the
// path does not exist.
std::string canonical(const URL& url) {
    return std::filesystem::canonical(url.path()).string();
}

using WorkspaceTest = ApplicationProcesses;

TEST_F(WorkspaceTest, AStartedApplicationIsListedWithItsBundleIdentifier) {
    // Both Info.plist formats must yield the same listing; distinct names and identifiers keep the
    // two bundles and their processes apart.
    for (const Format format : {Format::xml, Format::binary}) {
        BundleSpec spec;
        spec.name = format == Format::xml ? "Listed XML" : "Listed Binary";
        spec.identifier = "dev.brennick.tests." + std::string(format == Format::xml ? "XML" : "Binary");
        spec.format = format;
        const URL bundle = makeBundle(spec);

        const auto application = open(bundle);
        ASSERT_NE(application, nullptr);
        EXPECT_GT(application->processIdentifier(), 0);
        EXPECT_EQ(application->bundleIdentifier(), spec.identifier);
        EXPECT_EQ(application->bundleURL().path(), canonical(bundle));
        EXPECT_FALSE(application->isTerminated());
        // activate succeeds while the process runs; after a kill it must fail, as the termination
        // test checks.
        EXPECT_TRUE(application->activate(RunningApplication::activateIgnoringOtherApps));

        const auto listed = findRunning(application->processIdentifier());
        ASSERT_NE(listed, nullptr) << spec.name;
        EXPECT_EQ(listed->bundleIdentifier(), spec.identifier);
        EXPECT_EQ(listed->bundleURL(), application->bundleURL());
        // The scan finds the executable from the running process, so it is the resolved path
        // inside the bundle.
        EXPECT_EQ(listed->executableURL().path(), canonical(bundle) + "/Contents/MacOS/tinyapp");
        EXPECT_FALSE(listed->isTerminated());
    }
}

TEST_F(WorkspaceTest, AnApplicationWithoutIdentifierIsListedWithoutOne) {
    BundleSpec spec;
    // With no identifier, both the open's record and the scanned record carry none, which an empty
    // string would not pass.
    spec.identifier = std::nullopt;
    const auto application = open(makeBundle(spec));
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->bundleIdentifier(), std::nullopt);
    const auto listed = findRunning(application->processIdentifier());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->bundleIdentifier(), std::nullopt);
}

TEST_F(WorkspaceTest, TheApplicationRunsDetachedWithItsArgumentsAndNothingOfOurs) {
    // A descriptor without close-on-exec, as a careless library would leave one.
    const std::string leakedPath = folder_.file("leaked.txt");
    // fopen leaves the descriptor inheritable, and it stays open during the launch; had it reached
    // the child, TinyApp would have reported it as an "open" entry.
    std::FILE* leaked = std::fopen(leakedPath.c_str(), "w");
    ASSERT_NE(leaked, nullptr);

    std::string reportPath;
    // An argument with a space, an empty one and "--" must each arrive as one unchanged argument,
    // after the --report pair that openReporting adds.
    const auto application = openReporting(makeBundle({}), reportPath, {"two words", "", "--"});
    // Closed right after the open, so the descriptor existed only while the child was being
    // started.
    std::fclose(leaked);
    ASSERT_NE(application, nullptr);
    const Report report = waitForReport(reportPath);

    const std::string pid = std::to_string(application->processIdentifier());
    EXPECT_EQ(report.find("pid")->second, pid);
    // A session id equal to its own pid means the child leads a new session, apart from this
    // process's terminal.
    EXPECT_EQ(report.find("sid")->second, pid) << "not in a session of its own";
    EXPECT_EQ(report.find("cwd")->second, "/");
    // All three standard streams must point at /dev/null.
    for (const char* stream : {"fd0", "fd1", "fd2"}) {
        EXPECT_EQ(report.find(stream)->second, "/dev/null") << stream;
    }
    EXPECT_EQ(report.count("open"), 0u) << "descriptors above 2 reached the application: "
                                        << (report.count("open") ? report.find("open")->second : "");
    std::vector<std::string> arguments;
    // A multimap keeps repeated keys in the order they were inserted, so the arguments come out in
    // the report's order.
    for (auto [it, end] = report.equal_range("argument"); it != end; ++it) {
        arguments.push_back(it->second);
    }
    EXPECT_EQ(arguments, (std::vector<std::string>{"--report", reportPath, "two words", "", "--"}));
}

TEST_F(WorkspaceTest, AKilledApplicationIsTerminatedAndLeavesTheList) {
    const auto application = open(makeBundle({}));
    ASSERT_NE(application, nullptr);
    const auto listed = findRunning(application->processIdentifier());
    ASSERT_NE(listed, nullptr);

    ASSERT_TRUE(application->forceTerminate());
    // The end of the process is noticed asynchronously, so it is polled.
    ASSERT_TRUE(eventually([&] { return application->isTerminated(); }));
    // A record from a scan watches the same process through a pidfd of its own.
    EXPECT_TRUE(listed->isTerminated());
    EXPECT_FALSE(application->activate());
    // Once the process is gone, forceTerminate fails for any record of it.
    EXPECT_FALSE(listed->forceTerminate());
    EXPECT_TRUE(eventually([&] { return findRunning(application->processIdentifier()) == nullptr; }));
    // Being killed does not release the workspace from waiting on its child; an unreaped process
    // would stay a zombie.
    EXPECT_TRUE(eventually([&] { return isReaped(application->processIdentifier()); })) << "left as a zombie";
}

TEST_F(WorkspaceTest, AnApplicationThatEndsByItselfIsReaped) {
    std::string reportPath;
    // The program ends by itself here, so the workspace must notice and reap it without any call
    // from the test.
    const auto application = openReporting(makeBundle({}), reportPath, {"--exit"});
    ASSERT_NE(application, nullptr);
    EXPECT_TRUE(eventually([&] { return application->isTerminated(); }));
    EXPECT_TRUE(eventually([&] { return isReaped(application->processIdentifier()); })) << "left as a zombie";
}

TEST_F(WorkspaceTest, OpeningWhatCannotRunFailsWithTheReason) {
    struct Case {
        const char* name;
        std::function<URL()> make;
        WorkspaceError::Code expected;
    };
    // Each case fails at a different stage. A missing bundle or a URL that is no file gives
    // applicationNotFound, and no usable executable entry or no executable file gives
    // executableNotFound. A file that exists but cannot be started gives launchFailed.
    const Case cases[] = {
        {"no bundle folder", [&] { return URL::fileURLWithPath(folder_.file("Absent.app")); },
         WorkspaceError::Code::applicationNotFound},
        {"not a file URL", [] { return *URL::withString("https://example.com/Tiny.app"); },
         WorkspaceError::Code::applicationNotFound},
        {"no Info.plist",
         [&] {
             BundleSpec spec;
             spec.name = "NoInfo";
             spec.writeInfoPlist = false;
             return makeBundle(spec);
         },
         WorkspaceError::Code::executableNotFound},
        {"executable entry that is no text",
         [&] {
             BundleSpec spec;
             spec.name = "NumberExecutable";
             const URL url = makeBundle(spec);
             // The executable is still copied; only the Info.plist entry is a number where a name
             // belongs.
             writeInfoPlist(url, {{"CFBundleExecutable", PropertyListValue(3)}});
             return url;
         },
         WorkspaceError::Code::executableNotFound},
        {"missing executable",
         [&] {
             BundleSpec spec;
             spec.name = "NoExecutable";
             spec.copyExecutable = false;
             return makeBundle(spec);
         },
         WorkspaceError::Code::executableNotFound},
        {"executable without permission",
         [&] {
             BundleSpec spec;
             spec.name = "NotExecutable";
             const URL url = makeBundle(spec);
             std::filesystem::permissions(url.path() + "/Contents/MacOS/tinyapp",
                                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
             return url;
         },
         WorkspaceError::Code::launchFailed},
        {"executable that is no program",
         [&] {
             BundleSpec spec;
             spec.name = "NoProgram";
             spec.copyExecutable = false;
             const URL url = makeBundle(spec);
             const std::string path = url.path() + "/Contents/MacOS/tinyapp";
             // Plain text with no #! line, marked executable, so the start fails on its format.
             std::ofstream(path) << "not a program\n";
             std::filesystem::permissions(path, std::filesystem::perms::owner_all);
             return url;
         },
         WorkspaceError::Code::launchFailed},
    };
    for (const Case& test : cases) {
        try {
            // open rethrows the open's error, so reaching the next line means a process started;
            // its pid is reported and TearDown ends it.
            const auto application = open(test.make());
            ADD_FAILURE() << test.name << ": opened process " << (application ? application->processIdentifier() : 0);
        } catch (const WorkspaceError& error) {
            EXPECT_EQ(error.kind(), test.expected) << test.name << ": " << error.localizedDescription();
            EXPECT_FALSE(error.localizedDescription().empty());
        }
    }
}

TEST_F(WorkspaceTest, WithoutNewInstanceTheRunningInstanceIsReturned) {
    const URL bundle = makeBundle({});
    const auto first = open(bundle);
    ASSERT_NE(first, nullptr);
    // Without a new-instance request, a second open of a running bundle returns that process
    // instead of starting one.
    const auto again = open(bundle);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->processIdentifier(), first->processIdentifier());

    const auto second = open(bundle, newInstance());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->processIdentifier(), first->processIdentifier());
    // Both instances run and both are listed.
    EXPECT_NE(findRunning(first->processIdentifier()), nullptr);
    EXPECT_NE(findRunning(second->processIdentifier()), nullptr);

    // Once the running one is gone, an open starts a fresh process.
    first->forceTerminate();
    second->forceTerminate();
    // Both must have ended, or the next open would return a survivor.
    ASSERT_TRUE(eventually([&] { return first->isTerminated() && second->isTerminated(); }));
    const auto fresh = open(bundle);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->isTerminated());
    EXPECT_NE(fresh->processIdentifier(), first->processIdentifier());
}

TEST_F(WorkspaceTest, AReusedProcessIdNeverPassesForTheOldApplication) {
    const URL bundle = makeBundle({});
    const auto old = open(bundle, newInstance());
    ASSERT_NE(old, nullptr);
    const ProcessIdentifier pid = old->processIdentifier();
    ASSERT_TRUE(old->forceTerminate());
    // The old id must be reaped before the kernel can hand it out again.
    ASSERT_TRUE(eventually([&] { return isReaped(pid); }));

    // Ask the kernel to hand the same id out again; this needs the privilege to set the last id of the namespace,
    // and another process on the machine may still take the id first.
    std::shared_ptr<RunningApplication> successor;
    for (int attempt = 0; attempt < 50 && !successor; ++attempt) {
        {
            // The inner block closes the stream before the open, so the write is done by then.
            std::ofstream lastPid("/proc/sys/kernel/ns_last_pid");
            // The file holds the last id handed out, so writing pid - 1 makes the next new process
            // receive pid: for 4321 it writes 4320.
            lastPid << pid - 1 << std::flush;
            // Without the privilege the write fails and the test skips instead of failing.
            if (!lastPid) {
                GTEST_SKIP() << "this process may not choose the next process id";
            }
        }
        const auto candidate = open(bundle, newInstance());
        ASSERT_NE(candidate, nullptr);
        if (candidate->processIdentifier() == pid) {
            successor = candidate;
        } else {
            // A candidate with another id is ended and the loop tries again, up to 50 times.
            candidate->forceTerminate();
        }
    }
    if (!successor) {
        GTEST_SKIP() << "the kernel never handed out " << pid << " again";
    }
    // The old record must stay terminated although a live process now has its id: it may neither
    // activate nor signal the successor.
    EXPECT_TRUE(old->isTerminated());
    EXPECT_FALSE(old->activate());
    EXPECT_FALSE(old->forceTerminate()) << "the old record signalled the new process";
    EXPECT_FALSE(successor->isTerminated());
    // A fresh scan lists the successor under the reused id as running.
    const auto listed = findRunning(pid);
    ASSERT_NE(listed, nullptr);
    EXPECT_FALSE(listed->isTerminated());
}

TEST_F(WorkspaceTest, ScansSeeInfoPlistChanges) {
    BundleSpec spec;
    spec.identifier = "dev.brennick.tests.Before";
    const URL bundle = makeBundle(spec);
    const auto application = open(bundle);
    ASSERT_NE(application, nullptr);
    ASSERT_EQ(findRunning(application->processIdentifier())->bundleIdentifier(), "dev.brennick.tests.Before");

    const std::string plist = bundle.path() + "/Contents/Info.plist";
    // Moves the modification time a second ahead, so the rewritten file differs from the one
    // already read in its time as well as its content.
    const auto bumpTime = [&] {
        std::filesystem::last_write_time(plist, std::filesystem::last_write_time(plist) + std::chrono::seconds(1));
    };
    // Writing in binary format also checks that a rescan reads that format.
    writeInfoPlist(bundle,
                   {{"CFBundleExecutable", PropertyListValue("tinyapp")},
                    {"CFBundleIdentifier", PropertyListValue("dev.brennick.tests.After")}},
                   Format::binary);
    bumpTime();
    const auto changed = findRunning(application->processIdentifier());
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->bundleIdentifier(), "dev.brennick.tests.After");

    // A process is listed only while it runs the executable its bundle names.
    writeInfoPlist(bundle, {{"CFBundleExecutable", PropertyListValue("other")}});
    bumpTime();
    EXPECT_EQ(findRunning(application->processIdentifier()), nullptr);
    // With Info.plist gone, the bundle names no executable, so the process stays unlisted.
    std::filesystem::remove(plist);
    EXPECT_EQ(findRunning(application->processIdentifier()), nullptr);
}

TEST_F(WorkspaceTest, TheBuiltApplicationBundleSeesItselfAsMainBundle) {
    // Uses the bundle the build produced, with its own Info.plist, rather than one made in the
    // temporary folder.
    const URL bundle = URL::fileURLWithPath(QUILLON_TINYAPP_BUNDLE);
    std::string reportPath;
    const auto application = openReporting(bundle, reportPath);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->bundleIdentifier(), "dev.brennick.tests.TinyApp");
    const Report report = waitForReport(reportPath);
    // TinyApp reports the main bundle it found for itself, which must be the resolved bundle path.
    EXPECT_EQ(report.find("bundleURL")->second, canonical(bundle));
    EXPECT_EQ(report.find("executableURL")->second, canonical(bundle) + "/Contents/MacOS/tinyapp");
    EXPECT_EQ(report.find("bundleIdentifier")->second, "dev.brennick.tests.TinyApp");
    // The bundle's Info.plist wins over the one embedded in the program.
    EXPECT_EQ(report.find("marker")->second, "bundled");
}

TEST_F(WorkspaceTest, AProgramOutsideABundleReadsItsEmbeddedInfoPlist) {
    // A bundle whose executable is a symbolic link to the bare program: the process runs the bare program, which is
    // no bundle executable.
    BundleSpec spec;
    spec.name = "Linked";
    spec.copyExecutable = false;
    const URL bundle = makeBundle(spec);
    // The link points at the bare program, so the process's executable resolves outside the
    // bundle.
    std::filesystem::create_symlink(QUILLON_TINYAPP_EXECUTABLE, bundle.path() + "/Contents/MacOS/tinyapp");
    std::string reportPath;
    const auto application = openReporting(bundle, reportPath);
    ASSERT_NE(application, nullptr);
    const Report report = waitForReport(reportPath);
    const std::filesystem::path executable = std::filesystem::canonical(QUILLON_TINYAPP_EXECUTABLE);
    // The program takes its own folder as its bundle and falls back to the Info.plist built into
    // it.
    EXPECT_EQ(report.find("bundleURL")->second, executable.parent_path().string());
    EXPECT_EQ(report.find("bundleIdentifier")->second, "dev.brennick.tests.TinyEmbedded");
    EXPECT_EQ(report.find("marker")->second, "embedded");
    // The process runs no bundle's executable, so the scan does not list it.
    EXPECT_EQ(findRunning(application->processIdentifier()), nullptr);
}

TEST_F(WorkspaceTest, TheAwaitableFormResumesOnTheCallersStrand) {
    const URL bundle = makeBundle({});
    const Strand strand = makeStrand();
    std::promise<bool> resumedOnStrand;
    auto result = resumedOnStrand.get_future();
    std::shared_ptr<RunningApplication> application;
    boost::asio::co_spawn(
        strand,
        [&]() -> boost::asio::awaitable<void> {
            application = co_await workspace_.openApplication(bundle, OpenConfiguration{});
            // Checked after the co_await: the coroutine started on the strand and must be resumed
            // on it.
            resumedOnStrand.set_value(strand.running_in_this_thread());
        },
        boost::asio::detached);
    // The ten-second bound keeps a lost completion from hanging the test.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_NE(application, nullptr);
    // The awaitable form bypasses the fixture's open, so the record is added by hand for TearDown
    // to end.
    started_.push_back(application);
    EXPECT_TRUE(result.get());
}

TEST(Workspace, OpensRunOffTheCallersStrandAndErrorsReachTheCaller) {
    FakeWorkspace workspace;
    const Strand strand = makeStrand();
    std::atomic<bool> responderOnStrand{true};
    // The responder records where it ran and throws, so the test sees both sides: the work off the
    // strand and the error back on it.
    workspace.setOpenResponder([&](const URL& url, const OpenConfiguration&) -> std::shared_ptr<RunningApplication> {
        // Starts true, so a responder that never runs also fails the final check.
        responderOnStrand = strand.running_in_this_thread();
        throw WorkspaceError(WorkspaceError::Code::launchFailed, "cannot start " + url.path());
    });
    std::promise<std::string> outcome;
    auto future = outcome.get_future();
    boost::asio::co_spawn(
        strand,
        [&]() -> boost::asio::awaitable<void> {
            try {
                co_await workspace.openApplication(URL::fileURLWithPath("/X.app"), OpenConfiguration{});
                outcome.set_value("no error");
            } catch (const WorkspaceError& error) {
                // An error arriving off the strand yields a different string, so the comparison
                // below fails.
                outcome.set_value(strand.running_in_this_thread() ? error.localizedDescription() : "off the strand");
            }
        },
        boost::asio::detached);
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), "cannot start /X.app");
    EXPECT_FALSE(responderOnStrand);
    // Exactly one open was made, with the URL as given.
    ASSERT_EQ(workspace.openCalls().size(), 1u);
    EXPECT_EQ(workspace.openCalls()[0].url.path(), "/X.app");
}

TEST(Workspace, URLsGoToTheOpener) {
    auto opener = std::make_shared<FakeURLOpener>();
    // openURL answers whatever the injected opener answers and hands it every URL, also when the
    // opener fails.
    LinuxWorkspace workspace(opener);
    const URL settings = *URL::withString("x-apple.systempreferences:com.apple.LoginItems-Settings.extension");
    EXPECT_TRUE(workspace.openURL(settings));
    opener->setResult(false);
    EXPECT_FALSE(workspace.openURL(settings));
    EXPECT_EQ(opener->openedURLs(), (std::vector<URL>{settings, settings}));
}

} // namespace
} // namespace platform::testing
