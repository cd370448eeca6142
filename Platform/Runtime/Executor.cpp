#include "Platform/Runtime/Executor.hpp"

#include "Platform/Runtime/PoolExecutor.hpp"

#include <algorithm>
#include <thread>

namespace platform {

boost::asio::thread_pool& globalPool() {
    // Leaked on purpose: threads of the pool may still run while static objects are destroyed at exit.
    static auto* pool = new boost::asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
    return *pool;
}

Executor globalExecutor() {
    return PoolExecutor(globalPool().get_executor());
}

Strand makeStrand() {
    return boost::asio::make_strand(globalExecutor());
}

} // namespace platform
