#pragma once
#include "Platform/Runtime/Executor.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>

namespace platform {

// The main thread's queue (the main actor): an event loop that the program's main() runs with run(). Work posted to
// it runs one item at a time on the thread inside run(). shared() is the process's queue; tests may make their own.
// post(), executor() and stop() may be called from any thread.
class MainQueue {
public:
    MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    static MainQueue& shared();

    Executor executor();

    // Runs posted work on the calling thread until stop(); an empty queue keeps waiting. A stop() that came before
    // run() makes it return at once; after returning, the queue can be run again.
    void run();
    void stop();

    void post(std::function<void()> work);

    // Whether the caller is running inside run() of this queue.
    bool isCurrent();

private:
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning_;
};

} // namespace platform
