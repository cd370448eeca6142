#pragma once
#include "Logger/Logger.hpp"

namespace parlex::endtoend {

// The logger of the test's own clients. Never destroyed: connection handlers may log while static objects are
// destroyed. Its file lines go nowhere; the log file the tests read is the one the programs write.
const logger::Logger& clientLogger();

} // namespace parlex::endtoend
