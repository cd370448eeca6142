#pragma once
// What the host activation tests share: calling-program bundles built in a temporary folder, an activator made on
// one of them with a scripted workspace, a recording of the distributed posts and of the UI log, and a bounded wait.
#include "HostAppActivator/HostAppActivator.hpp"
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/PropertyListSerialization.hpp"

#include "Tests/Support/Eventually.hpp"
#include "Tests/Support/FakeWorkspace.hpp"
#include "Tests/Support/RecordingLogSink.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"
#include "Tests/Support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostappactivatortest {

using platform::eventually;

// A "UI" logger on a recording sink of its own, for one test. A failed launch logs from a pool thread, which may
// still be inside the logger when the test has already seen the line; so the logger lives until the test program
// ends, as Logger::ui() does in a program. Every member may be called from any thread.
class RecordingUILogger {
public:
    RecordingUILogger() : logger_(kept(sink_)) {}

    const logger::Logger& logger() const { return logger_; }
    // Every entry so far, "<level> <message>", the level being "info" or "error".
    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        for (const auto& entry : sink_->entries()) {
            EXPECT_EQ(entry.category, "UI");
            lines.push_back((entry.type == platform::OSLogType::error ? "error " : "info ") + entry.message);
        }
        return lines;
    }

private:
    static const logger::Logger& kept(std::shared_ptr<platform::RecordingLogSink> sink) {
        static platform::TemporaryDirectory folder("quillon-host-log");
        // Never destroyed, and reachable: no leak, and nothing torn down under a pool thread at exit.
        static const auto* writer = new std::shared_ptr<logger::FileLoggerImplementation>(
            logger::FileLoggerImplementation::make(folder.path()));
        static auto* loggers = new std::deque<logger::Logger>();
        static std::mutex mutex;
        const std::lock_guard lock(mutex);
        return loggers->emplace_back("dev.brennick.QuillonForXcode", "UI", std::move(sink), *writer, "UTC");
    }

    std::shared_ptr<platform::RecordingLogSink> sink_ = std::make_shared<platform::RecordingLogSink>();
    const logger::Logger& logger_;
};

inline void writeInfoPlist(const std::filesystem::path& bundle, const platform::PropertyListDictionary& info) {
    std::filesystem::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc)
        << platform::PropertyListSerialization::data(platform::PropertyListValue(info),
                                                     platform::PropertyListSerialization::Format::xml);
}

class HostAppHarness {
public:
    static constexpr const char* hostIdentifier = "dev.brennick.tests.Host";

    HostAppHarness() {
        distributed_.addObserver(std::nullopt, std::nullopt, [this](const platform::Notification& notification) {
            const std::lock_guard lock(mutex_);
            posts_.push_back(notification.name);
        });
    }

    // `<folder>/<relativePath>`, with an Info.plist of the entries unless `info` is null.
    platform::URL makeBundle(const std::string& relativePath, const platform::PropertyListDictionary* info) {
        const std::filesystem::path bundle = std::filesystem::path(folder.path()) / relativePath;
        std::filesystem::create_directories(bundle);
        if (info != nullptr) {
            writeInfoPlist(bundle, *info);
        }
        return platform::URL::fileURLWithPath(bundle.string());
    }

    // An activator for a calling program whose bundle is at the URL.
    std::unique_ptr<hostappactivator::HostAppActivator> makeActivator(const platform::URL& bundleURL) {
        bundles_.push_back(*platform::Bundle::withURL(bundleURL));
        return std::make_unique<hostappactivator::HostAppActivator>(
            fakes_.environment({.workspace = &workspace, .distributedNotificationCenter = &distributed_}),
            uiLogger_.logger(), bundles_.back());
    }

    // A calling program at `<folder>/Host.app/Contents/Library/LoginItems/Caller.app` whose Info.plist names the
    // host's identifier and "Acme Host" as its name.
    std::unique_ptr<hostappactivator::HostAppActivator> makeLoginItemActivator() {
        const platform::PropertyListDictionary info{{"BUNDLE_IDENTIFIER_BASE", hostIdentifier},
                                                    {"HOST_APP_NAME", "Acme Host"}};
        return makeActivator(makeBundle("Host.app/Contents/Library/LoginItems/Caller.app", &info));
    }
    std::string hostPath() const { return folder.file("Host.app"); }

    std::vector<std::string> posts() const {
        const std::lock_guard lock(mutex_);
        return posts_;
    }
    // Every UI log entry so far, "<level> <message>".
    std::vector<std::string> uiLog() const { return uiLogger_.lines(); }

    platform::TemporaryDirectory folder{"quillon-host-bundles"};
    platform::FakeWorkspace workspace;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> posts_;
    // Stands in for the distributed centre: the tests need the posts, not another process.
    platform::NotificationCenter distributed_;
    std::deque<platform::Bundle> bundles_;
    RecordingUILogger uiLogger_;
    platform::test::TestEnvironment fakes_;
};

} // namespace hostappactivatortest
