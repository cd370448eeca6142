#include "Platform/Foundation/TraceSink.hpp"

#include "Platform/Foundation/StandardOutput.hpp"

#include <new>

namespace platform {

namespace {

// The product's sink: each line goes to standard output in one write. Process-wide, stateless, any thread.
class StandardOutputTraceSink final : public TraceSink {
public:
    void writeLine(std::string_view line) noexcept override { writeLineToStandardOutput(line); }
};

} // namespace

TraceSink& TraceSink::standardOutput() noexcept {
    // Built in static storage and never destroyed, so that traces from threads still running while the process ends
    // find it intact, and so that making it cannot fail.
    alignas(StandardOutputTraceSink) static unsigned char storage[sizeof(StandardOutputTraceSink)];
    static TraceSink* const sink = new (storage) StandardOutputTraceSink();
    return *sink;
}

} // namespace platform
