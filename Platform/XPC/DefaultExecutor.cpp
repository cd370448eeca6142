#include "Platform/XPC/DefaultExecutor.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <pthread.h>
#include <thread>

namespace platform::xpc {

platform::Executor defaultExecutor() {
    static boost::asio::io_context* context = [] {
        // A concurrency hint of 1 lets work posted from this thread stay on it without waking anyone.
        auto* made = new boost::asio::io_context(1);
        std::thread([made] {
            ::pthread_setname_np(::pthread_self(), "xpc");
            auto guard = boost::asio::make_work_guard(*made);
            for (;;) {
                try {
                    made->run();
                    return;
                } catch (...) {
                    // Handlers catch what user code throws; anything else must not end the thread of every connection.
                }
            }
        }).detach();
        return made;
    }();
    return context->get_executor();
}

} // namespace platform::xpc
