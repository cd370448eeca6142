#include "Parlex/Sources/Surroundings.hpp"

#include "Platform/XPC/DefaultExecutor.hpp"

namespace parlex {

Surroundings Surroundings::standard() {
    return Surroundings{.environment = platform::Environment::standard(),
                        .logger = logger::Logger::parlex(),
                        .executor = platform::xpc::defaultExecutor()};
}

} // namespace parlex
