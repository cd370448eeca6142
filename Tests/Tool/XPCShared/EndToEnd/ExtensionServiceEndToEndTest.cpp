/*
 * Builds the sample editor content and the suggestion expected back for it, unwraps service
 * errors, polls conditions against the safety net, and reads the world's process list and log for
 * the fixture. connect retries a version call until Parlex hands out an endpoint, then identifies
 * the single running application instance by process id. standInLog and standInLogCount filter the
 * world's log lines by category and process id, polling because lines arrive late.
 * holdsNoConnection reads the client's service on XPCServiceActor's strand rather than from the
 * test thread.
 */
#include "ExtensionServiceEndToEndTest.hpp"

#include "Platform/Text/UTF16.hpp"
#include "Tests/Parlex/EndToEnd/ClientLogger.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCServiceActor.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <future>
#include <thread>

namespace xpcshared::endtoend {

using namespace std::chrono_literals;

namespace {

// The second line is only four spaces, so column 4 is its end, where the cursor goes.
const std::vector<std::string> sampleLines{"func greet(_ name: String) -> String {\n", "    \n", "}\n"};

std::vector<std::string> linesWith(std::string_view marker) {
    std::vector<std::string> lines = sampleLines;
    // An empty marker adds no line, so the defaults of sampleEditorContent and expectedSuggestion
    // both give the same three lines.
    if (!marker.empty()) {
        lines.push_back("// " + std::string(marker) + "\n");
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
    }
    return text;
}

} // namespace

std::exception_ptr wrappedByXPCServiceError(const std::exception_ptr& failure) {
    const auto error = errorAs<XPCExtensionServiceError>(failure);
    // A null result (failure of another type) takes this branch as well.
    if (!error || error->errorCase() != XPCExtensionServiceError::Case::xpcServiceError) {
        ADD_FAILURE() << "not an xpcServiceError";
        return nullptr;
    }
    return error->underlyingError();
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + safetyNet;
    // The condition is tested before the deadline, so one that holds at the last check still
    // returns true.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

EditorContent sampleEditorContent(std::string_view marker) {
    std::vector<std::string> lines = linesWith(marker);
    std::string content = joined(lines);
    // The first line is 39 characters with its newline, so (1, 4) lies at offset 39 + 4 = 43.
    const auto offset = static_cast<std::int64_t>(sampleLines[0].size()) + 4;
    const suggestionbasic::Position cursor{1, 4};
    return EditorContent(std::move(content), std::move(lines), "public.swift-source", cursor, offset,
                         {EditorContent::Selection(cursor, cursor)}, 4, 4, false, std::nullopt);
}

UpdatedContent expectedSuggestion(std::string_view label, std::string_view marker) {
    const std::string text = "    // stand-in suggestion (" + std::string(label) + ")";
    std::vector<std::string> lines = linesWith(marker);
    // Inserted at index 1, the suggestion pushes the empty indented line down to index 2, matching
    // Modification::inserted(1, ...).
    lines.insert(lines.begin() + 1, text + "\n");
    // Columns count UTF-16 code units of the text without its newline, so the cursor ends on the
    // inserted line's last character.
    const suggestionbasic::Position end{1, static_cast<std::int64_t>(platform::text::utf16Count(text))};
    return UpdatedContent(joined(lines), suggestionbasic::CursorRange(end, end),
                          {suggestionbasic::Modification::inserted(1, {text + "\n"})});
}

// Members start in declaration order, so world exists before parlex reads world.base().
ExtensionServiceEndToEndTest::ExtensionServiceEndToEndTest()
    : logger(parlex::endtoend::clientLogger()), parlex(std::make_shared<ObservedParlex>(logger, world.base())),
      client(XPCExtensionService::make(logger, parlex)) {}

bool ExtensionServiceEndToEndTest::holdsNoConnection(const Client& client) {
    auto read = std::make_shared<std::promise<bool>>();
    auto future = read->get_future();
    // The promise is shared with the lambda so it outlives this call when the wait times out and
    // throws.
    boost::asio::post(XPCServiceActor::shared().strand(),
                      [read, client] { read->set_value(client->service() == nullptr); });
    if (!platform::test::isReady(future, safetyNet)) {
        ADD_FAILURE() << "XPCServiceActor did not run the read";
        throw std::runtime_error("timed out");
    }
    return future.get();
}

int ExtensionServiceEndToEndTest::connect(const Client& client) {
    // Only failedToGetServiceEndpoint is retried; any other error escapes eventually and connect.
    const bool answered = eventually([&] {
        try {
            run([client] { return client->getXPCServiceVersion(); });
            return true;
        } catch (const XPCExtensionServiceError& error) {
            if (error.errorCase() != XPCExtensionServiceError::Case::failedToGetServiceEndpoint) {
                throw;
            }
        }
        std::this_thread::sleep_for(10ms);
        return false;
    });
    const auto running = world.applicationProcesses();
    // No instance, or more than one, fails the test just as a timeout does.
    if (!answered || running.size() != 1) {
        ADD_FAILURE() << "the stand-in did not answer; instances running: " << running.size();
        throw std::runtime_error("not connected");
    }
    return running.front();
}

std::vector<std::string> ExtensionServiceEndToEndTest::standInLog(int processIdentifier) const {
    std::vector<std::string> messages;
    for (const auto& line : world.logLines()) {
        if (line.category == "Extension" && line.processIdentifier == processIdentifier) {
            messages.push_back(line.message);
        }
    }
    return messages;
}

int ExtensionServiceEndToEndTest::standInLogCount(int processIdentifier, std::string_view message, int atLeast) const {
    int count = 0;
    // The result of eventually is ignored: on timeout the last count, below atLeast, is returned
    // for the caller to compare.
    eventually([&] {
        const auto messages = standInLog(processIdentifier);
        count = static_cast<int>(std::count(messages.begin(), messages.end(), message));
        return count >= atLeast;
    });
    return count;
}

} // namespace xpcshared::endtoend
