#include "Parlex/Sources/Surroundings.hpp"

namespace parlex {

Surroundings Surroundings::standard() {
    return Surroundings{.environment = platform::Environment::standard(), .logger = logger::Logger::parlex()};
}

} // namespace parlex
