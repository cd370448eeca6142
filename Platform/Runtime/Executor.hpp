#pragma once
// The process-wide executors: the global pool that runs every actor and task, and strands (actors) over it.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

namespace platform {

using Executor = boost::asio::any_io_executor;
using Strand = boost::asio::strand<Executor>;

// The global thread pool, sized to the machine (at least two threads), made on first use and never destroyed, so no
// work posted to it is ever torn down under a running thread.
boost::asio::thread_pool& globalPool();

// The global pool's executor.
Executor globalExecutor();

// A new strand over the global pool: the serial executor of one actor.
Strand makeStrand();

} // namespace platform
