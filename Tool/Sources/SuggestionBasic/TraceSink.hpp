#pragma once
#include <string_view>

namespace suggestionbasic {

// Where the diagnostic trace lines of the suggestion heuristics go: standard output in the product, a recording
// in tests. A line is handed over without its line feed and may itself hold line breaks (a traced document line
// keeps its own); the sink ends it with one line feed. Sinks outlive every call they are passed to and are called
// from whatever thread runs the heuristics, so writeLine must be thread-safe and must not throw.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void writeLine(std::string_view line) noexcept = 0;

    // The process-wide sink that writes each line to standard output in one write, so that lines of concurrent
    // calls never mix. Lives until the process ends.
    static TraceSink& standardOutput() noexcept;
};

} // namespace suggestionbasic
