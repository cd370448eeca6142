#pragma once
// What the avatar tests share: a trace sink to wait on, a main queue run on a thread of the test, a recorder of a
// published property's values, and an avatar cache whose address lies in a preference suite of a temporary folder
// and points at a small HTTP server of the test's own.
#include "Cache/AvatarCache.hpp"
#include "Platform/Foundation/Cancellable.hpp"
#include "Platform/Foundation/TraceSink.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/MainQueue.hpp"
#include "Tests/Platform/Runtime/RuntimeTestSupport.hpp"
#include "Tests/Support/LastingMainQueue.hpp"
#include "Tests/Support/TemporaryDirectory.hpp"
#include "Tests/Support/TestEnvironment.hpp"
#include "Tests/Support/TestHTTPServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cachetest {

inline constexpr auto safetyNet = std::chrono::seconds(5);

// Keeps every line; a test may wait for a number of them. Any thread may write.
class WaitingTraceSink final : public platform::TraceSink {
public:
    void writeLine(std::string_view line) noexcept override {
        {
            const std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        }
        changed_.notify_all();
    }
    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    // False when the safety net passed first.
    bool waitForLines(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, safetyNet, [&] { return lines_.size() >= count; });
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A main queue run by a thread of the test from construction to destruction.
class MainQueueThread {
public:
    MainQueueThread() : thread_([this] { queue_.run(); }) {}
    ~MainQueueThread() { stop(); }

    // Ends the thread; work still queued is dropped. Stop it before destroying what its tasks use.
    void stop() {
        queue_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    platform::Executor executor() { return queue_.executor(); }

    // Runs `work` on the main queue and gives its result.
    template <typename Work> auto run(Work work) {
        using T = std::invoke_result_t<Work&>;
        std::packaged_task<T()> task(std::move(work));
        auto future = task.get_future();
        queue_.post([&task] { task(); });
        if (future.wait_for(safetyNet) != std::future_status::ready) {
            throw std::runtime_error("the main queue did not run the work");
        }
        return future.get();
    }

private:
    platform::MainQueue& queue_ = platform::test::lastingMainQueue();
    std::thread thread_;
};

// The values a published property sends, from the subscription on (the first is the value of that moment). Start
// and stop it on the main queue; read it from any thread.
template <typename T> class ValueRecorder {
public:
    template <typename Publisher> void start(Publisher& publisher) {
        subscription_ = publisher.sink([this](const T& value) {
            {
                const std::lock_guard lock(mutex_);
                values_.push_back(value);
            }
            changed_.notify_all();
        });
    }
    void stop() { subscription_.cancel(); }

    std::vector<T> values() const {
        const std::lock_guard lock(mutex_);
        return values_;
    }
    bool waitForValues(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, safetyNet, [&] { return values_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<T> values_;
    platform::Cancellable subscription_;
};

using platform::test::await;

// The cached bytes as a value, for comparisons.
inline std::optional<std::vector<std::uint8_t>> bytesOf(const cache::AvatarCache::Bytes& bytes) {
    if (!bytes) {
        return std::nullopt;
    }
    return *bytes;
}

// An avatar cache on a test environment: the suite "TEAM.group.dev.example.prefs" in a temporary preferences
// folder, a session of its own, a recording of the traces, and a short time-out.
class AvatarWorld {
public:
    static constexpr const char* suiteName = "TEAM.group.dev.example.prefs";

    explicit AvatarWorld(std::chrono::milliseconds timeout = std::chrono::milliseconds(300),
                         std::size_t maximumBodySize = 32 * 1024 * 1024)
        : cache(fakes.environment({.standardOutput = &output}), cache::AvatarCache::Source{
                                                                    .suiteName = [] { return std::string(suiteName); },
                                                                    .preferencesDirectory = preferences,
                                                                    .session = session,
                                                                    .timeout = timeout,
                                                                    .maximumBodySize = maximumBodySize,
                                                                }) {}

    // Stores the text as the avatar address; nothing removes it.
    void storeAvatarURL(std::optional<std::string> text) {
        auto defaults = platform::UserDefaults::suite(suiteName, preferences);
        ASSERT_TRUE(defaults.has_value());
        if (text) {
            ASSERT_TRUE(defaults->set(cache::AvatarCache::avatarURLKey, *text));
        } else {
            ASSERT_TRUE(defaults->removeObject(cache::AvatarCache::avatarURLKey));
        }
    }
    // Serves the bytes at the path and stores its address.
    void serveAvatar(const std::string& path, platform::TestHTTPServer::Response response) {
        server.serve(path, std::move(response));
        storeAvatarURL(server.url(path));
    }

    platform::TemporaryDirectory home{"quillon-avatar"};
    const std::string preferences = home.file("Library/Preferences");
    platform::TestHTTPServer server;
    platform::URLSession session;
    WaitingTraceSink output;
    platform::test::TestEnvironment fakes;
    cache::AvatarCache cache;
};

} // namespace cachetest
