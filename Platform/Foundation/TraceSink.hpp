#pragma once
#include <string_view>

namespace platform {

// Where diagnostic trace lines go: standard output in the product, a recording in tests. A line is handed over
// without its line feed and may itself hold line breaks (a traced document line keeps its own); the sink ends it with
// one line feed. Whoever makes a sink keeps it alive for every call it is passed to; the callers are whatever threads
// trace (actors, the suggestion heuristics), so writeLine must be thread-safe and must not throw.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void writeLine(std::string_view line) noexcept = 0;

    // The process-wide sink that writes each line to standard output in one write, so that lines of concurrent
    // calls never mix. Lives until the process ends.
    static TraceSink& standardOutput() noexcept;
};

} // namespace platform
