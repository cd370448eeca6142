#pragma once
#include "Platform/AppKit/ApplicationDelegate.hpp"
#include "Platform/Runtime/MainQueue.hpp"

#include <memory>
#include <mutex>

namespace platform {

// The application object of a program (NSApplication): it owns the delegate and runs the main loop, which is the
// main queue (MainQueue) run on the thread that calls run(), normally the program's main thread. shared() works on
// MainQueue::shared(); tests make their own on a queue of their own. Every member may be called from any thread.
class Application {
public:
    explicit Application(MainQueue& queue);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const;
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);

    // Runs the main queue on the calling thread until stop().
    void run();
    void stop();

    MainQueue& mainQueue() { return *queue_; }

private:
    MainQueue* queue_;
    mutable std::mutex mutex_;
    std::shared_ptr<ApplicationDelegate> delegate_;
};

} // namespace platform
