#include "Parlex/Sources/Surroundings.hpp"

#include "Logger/FileLoggerImplementation.hpp"
#include "Platform/XPC/DefaultExecutor.hpp"

namespace parlex {

Surroundings Surroundings::standard() {
    const platform::Executor executor = platform::xpc::defaultExecutor();
    // The process's log writer runs there too (set before Logger::parlex() makes it): the lines of a request reach
    // the file from this thread once the request's handlers have returned, and no other thread is woken for them.
    logger::FileLoggerImplementation::setSharedExecutor(executor);
    return Surroundings{
        .environment = platform::Environment::standard(), .logger = logger::Logger::parlex(), .executor = executor};
}

} // namespace parlex
