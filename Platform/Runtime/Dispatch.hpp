#pragma once
// Handing work to executors, for code outside the platform layer: it names no Asio call of its own.
#include "Platform/Runtime/Executor.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <utility>

namespace platform {

// Hands `work` to the executor, to run after this call has returned, never inside it. Throws only when the work
// cannot be queued (out of memory).
template <typename Work> void post(const Executor& executor, Work&& work) {
    boost::asio::post(executor, std::forward<Work>(work));
}

// A new strand over the executor: the serial executor of an actor that runs where its owner runs (a program's I/O
// thread) rather than on the global pool.
inline Strand makeStrand(const Executor& executor) {
    return boost::asio::make_strand(executor);
}

} // namespace platform
