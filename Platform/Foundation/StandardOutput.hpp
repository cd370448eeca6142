#pragma once
// Whole lines on the process's standard output, for the diagnostic traces that go there instead of the log.
#include <string_view>

namespace platform {

// Writes the text followed by one line feed to descriptor 1 with a single write(2), so that lines written by several
// threads (or processes sharing the descriptor) never mix as long as each fits the pipe's atomic size. A short
// write is completed with further writes; an interrupted one is retried. A line that cannot be written is dropped:
// tracing never fails its caller. Safe on any thread; nothing is buffered in the process.
void writeLineToStandardOutput(std::string_view text) noexcept;

} // namespace platform
