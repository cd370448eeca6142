#include "Platform/Runtime/MainQueue.hpp"

#include <boost/asio/post.hpp>

namespace platform {

MainQueue::MainQueue() : context_(1), keepRunning_(context_.get_executor()) {}

MainQueue& MainQueue::shared() {
    // Leaked: pool threads may still post to it while static objects are destroyed at exit.
    static auto* queue = new MainQueue();
    return *queue;
}

Executor MainQueue::executor() {
    return context_.get_executor();
}

void MainQueue::run() {
    context_.run();
    context_.restart();
}

void MainQueue::stop() {
    context_.stop();
}

void MainQueue::post(std::function<void()> work) {
    boost::asio::post(context_, std::move(work));
}

bool MainQueue::isCurrent() {
    return context_.get_executor().running_in_this_thread();
}

} // namespace platform
