#pragma once
// A Status actor on fakes for one test: its own notification centres (the distributed one stood in by an in-process
// centre unless the test brings a real one), a recording of every post in order, of the standard-output traces and
// of the service log, a scripted sign-in provider, trust query and workspace; and a way to await an operation from
// the test thread with a safety-net timeout.
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Status/Status.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/FakeAccessibilityTrust.hpp"
#include "Tests/Support/FakeRunningApplication.hpp"
#include "Tests/Support/FakeWorkspace.hpp"
#include "Tests/Support/RecordingLogSink.hpp"
#include "Tests/Support/RecordingTraceSink.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"
#include "Tests/Support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace statustest {

using platform::RecordingTraceSink;

// Answers as the test sets it and counts how often it was asked whether someone is signed in. A test may hold the
// next such question (and so the actor that asks it) until it lets it go.
class FakeAuthManagerProvider final : public status::AuthManagerProvider {
public:
    void holdNextQuery() {
        const std::lock_guard lock(mutex_);
        holdNext_ = true;
    }
    // False when the safety net passed before a question was held.
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return holding_; });
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            holdNext_ = false;
            holding_ = false;
        }
        changed_.notify_all();
    }

    void signIn(std::optional<std::string> name) {
        const std::lock_guard lock(mutex_);
        loggedIn_ = true;
        username_ = std::move(name);
    }
    bool isLoggedIn() override {
        ++loggedInQueries_;
        std::unique_lock lock(mutex_);
        if (holdNext_) {
            holdNext_ = false;
            holding_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holding_; });
        }
        return loggedIn_;
    }
    std::optional<std::string> username() override {
        const std::lock_guard lock(mutex_);
        return username_;
    }
    std::optional<std::string> getToken() override {
        return loggedIn_ ? std::optional<std::string>("token") : std::nullopt;
    }
    std::optional<std::string> getUsername() override { return username(); }
    int loggedInQueries() const { return loggedInQueries_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holdNext_ = false;
    bool holding_ = false;
    bool loggedIn_ = false;
    std::optional<std::string> username_;
    std::atomic<int> loggedInQueries_{0};
};

using platform::test::await;

class StatusHarness {
public:
    static constexpr const char* serviceStatusDidChange = "dev.brennick.QuillonForXcode.serviceStatusDidChange";
    static constexpr const char* authStatusDidChange = "dev.brennick.QuillonForXcode.authStatusDidChange";

    // A post as posts() records it: "local <name>" or "distributed <name>".
    static std::string localPost(std::string_view name) { return joined("local ", name); }
    static std::string distributedPost(std::string_view name) { return joined("distributed ", name); }

    // The three posts of each of `count` broadcasts, in order.
    static std::vector<std::string> broadcasts(int count) {
        std::vector<std::string> posts;
        for (int index = 0; index < count; ++index) {
            posts.push_back(localPost(serviceStatusDidChange));
            posts.push_back(distributedPost(serviceStatusDidChange));
            posts.push_back(distributedPost(authStatusDidChange));
        }
        return posts;
    }

    explicit StatusHarness(std::shared_ptr<status::AuthManagerProvider> provider = nullptr,
                           platform::NotificationCenter* distributed = nullptr)
        : provider_(provider ? std::move(provider) : fakeProvider),
          distributed_(distributed != nullptr ? *distributed : ownDistributed_),
          status(provider_,
                 fakes_.environment({.workspace = &workspace,
                                     .standardOutput = &output,
                                     .notificationCenter = &local_,
                                     .distributedNotificationCenter = &distributed_,
                                     .accessibilityTrust = &trust}),
                 serviceLogger_) {
        local_.addObserver(std::nullopt, std::nullopt,
                           [this](const platform::Notification& n) { record(localPost(n.name)); });
        ownDistributed_.addObserver(std::nullopt, std::nullopt,
                                    [this](const platform::Notification& n) { record(distributedPost(n.name)); });
    }

    ~StatusHarness() { writer_->drain(std::chrono::seconds(5)); }

    void runXcode() {
        workspace.addRunningApplication(std::make_shared<platform::FakeRunningApplication>(4242, "com.apple.dt.Xcode"));
    }

    // Every post so far, "local <name>" or "distributed <name>", in order.
    std::vector<std::string> posts() const {
        const std::lock_guard lock(mutex_);
        return posts_;
    }
    // The messages of the service log so far.
    std::vector<std::string> serviceLog() const {
        std::vector<std::string> messages;
        for (const auto& entry : logSink_->entries()) {
            EXPECT_EQ(entry.category, "Service");
            EXPECT_EQ(entry.type, platform::OSLogType::info);
            messages.push_back(entry.message);
        }
        return messages;
    }

    const std::shared_ptr<FakeAuthManagerProvider> fakeProvider = std::make_shared<FakeAuthManagerProvider>();
    platform::FakeAccessibilityTrust trust;
    platform::FakeWorkspace workspace;
    RecordingTraceSink output;

private:
    static std::string joined(std::string_view prefix, std::string_view name) {
        std::string text;
        text.reserve(prefix.size() + name.size());
        text.append(prefix).append(name);
        return text;
    }

    void record(std::string post) {
        const std::lock_guard lock(mutex_);
        posts_.push_back(std::move(post));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> posts_;
    platform::TemporaryDirectory logFolder_{"quillon-status-log"};
    std::shared_ptr<platform::RecordingLogSink> logSink_ = std::make_shared<platform::RecordingLogSink>();
    std::shared_ptr<logger::FileLoggerImplementation> writer_ =
        logger::FileLoggerImplementation::make(logFolder_.path());
    logger::Logger serviceLogger_{"dev.brennick.QuillonForXcode", "Service", logSink_, writer_, "UTC"};
    std::shared_ptr<status::AuthManagerProvider> provider_;
    platform::NotificationCenter local_;
    platform::NotificationCenter ownDistributed_;
    platform::NotificationCenter& distributed_;
    platform::test::TestEnvironment fakes_;

public:
    status::Status status;
};

} // namespace statustest
