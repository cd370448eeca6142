// parlex-demo-client: the road of one request, told step by step. With parlex running (and its HOME and
// XDG_RUNTIME_DIR in the environment), it asks the extension service for its version through the extension service
// client, which asks Parlex for the endpoint until the extension service has registered; asks it for a suggestion
// on a small sample document and prints the updated content and its line modifications; then asks Parlex to quit,
// asks the extension service again through the connection it holds, and finally asks the extension service to
// quit. Exit status 0 when every step went as expected.
#include "Logger/FileLoggerImplementation.hpp"
#include "Logger/Logger.hpp"
#include "Platform/Foundation/LinuxProcessTerminator.hpp"
#include "Platform/Runtime/Executor.hpp"
#include "Platform/Runtime/Sleep.hpp"
#include "Platform/Runtime/Task.hpp"
#include "XPCShared/XPCExtensionService.hpp"
#include "XPCShared/XPCExtensionServiceError.hpp"
#include "XPCShared/XPCParlex.hpp"
#include "XPCShared/XPCParlexError.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using namespace std::chrono_literals;
using xpcshared::XPCExtensionService;
using xpcshared::XPCExtensionServiceError;
using xpcshared::XPCParlexError;

constexpr int attempts = 100;
constexpr auto pause = 100ms;

void say(const std::string& line) {
    std::cout << line << std::endl;
}

// The lines numbered from 1, as an editor shows them.
void show(const std::vector<std::string>& lines) {
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string line = lines[index];
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        say("     " + std::to_string(index + 1) + " | " + line);
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::string describe(const suggestionbasic::Modification& modification) {
    using M = suggestionbasic::Modification;
    return std::visit(
        [](const auto& change) -> std::string {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, M::Deleted>) {
                return "deleted lines " + std::to_string(change.lowerBound + 1) + " to " +
                       std::to_string(change.upperBound + 1);
            } else if constexpr (std::is_same_v<Change, M::Inserted>) {
                std::string text = "inserted as line " + std::to_string(change.index + 1) + ":";
                for (const std::string& line : change.lines) {
                    text += " \"" + line.substr(0, line.find('\n')) + "\\n\"";
                }
                return text;
            } else {
                return "deleted the selection " + change.range.description();
            }
        },
        modification.value());
}

// A position as the demo shows it: lines and columns counted from 1 (columns in UTF-16 units, as editors count).
std::string place(const suggestionbasic::Position& position) {
    return "line " + std::to_string(position.line + 1) + ", column " + std::to_string(position.character + 1);
}

// A small Swift function with the cursor on its empty, indented second line.
xpcshared::EditorContent sampleDocument() {
    std::vector<std::string> lines{"func greet(_ name: String) -> String {\n", "    \n", "}\n"};
    std::string content;
    for (const auto& line : lines) {
        content += line;
    }
    const suggestionbasic::Position cursor{1, 4};
    const auto offset = static_cast<std::int64_t>(lines[0].size()) + cursor.character;
    return xpcshared::EditorContent(std::move(content), std::move(lines), "public.swift-source", cursor, offset,
                                    {xpcshared::EditorContent::Selection(cursor, cursor)}, 4, 4, false, std::nullopt);
}

// Asks for a suggestion and shows what came back; false when the call failed.
boost::asio::awaitable<bool> suggest(XPCExtensionService& extensionService) {
    const xpcshared::EditorContent document = sampleDocument();
    say("3. Asking the extension service for a suggestion on a small sample document (cursor at line 2, column 5):");
    show(document.lines);
    std::optional<xpcshared::UpdatedContent> updated;
    try {
        updated = co_await extensionService.getSuggestedCode(document);
    } catch (const std::exception& error) {
        say(std::string("   failed: ") + error.what());
        co_return false;
    }
    if (!updated) {
        say("   the extension service had no suggestion");
        co_return false;
    }
    say("   The updated content:");
    show(linesOf(updated->content));
    say("   The modifications:");
    for (const auto& modification : updated->modifications) {
        say("     " + describe(modification));
    }
    if (!updated->newSelection) {
        say("   No new selection.");
    } else if (updated->newSelection->isEmpty()) {
        say("   The new selection: the cursor at " + place(updated->newSelection->start) + ".");
    } else {
        say("   The new selection: from " + place(updated->newSelection->start) + " to " +
            place(updated->newSelection->end) + ".");
    }
    std::string applied;
    for (const auto& line : suggestionbasic::applying(document.lines, updated->modifications)) {
        applied += line;
    }
    say(std::string("   Applying the modifications to the old lines gives the updated content: ") +
        (applied == updated->content ? "yes" : "no"));
    co_return applied == updated->content;
}

boost::asio::awaitable<int> walk() {
    const logger::Logger& logger = logger::Logger::client();
    auto bridge = std::make_shared<xpcshared::XPCParlex>(logger);
    auto extensionService = XPCExtensionService::make(logger, bridge);

    say("1. Asking the extension service for its version; the client first asks Parlex for the endpoint.");
    std::optional<XPCExtensionService::Version> version;
    for (int attempt = 1; attempt <= attempts && !version; ++attempt) {
        try {
            version = co_await extensionService->getXPCServiceVersion();
        } catch (const XPCExtensionServiceError& error) {
            if (error.errorCase() != XPCExtensionServiceError::Case::failedToGetServiceEndpoint) {
                say("   failed: " + error.localizedDescription());
                co_return 1;
            }
            say("   attempt " + std::to_string(attempt) + ": " + error.localizedDescription());
        } catch (const XPCParlexError& error) {
            say("   Parlex cannot be reached: " + error.localizedDescription());
            co_return 1;
        }
        if (!version) {
            co_await platform::sleep(pause);
        }
    }
    if (!version) {
        say("   the extension service never registered");
        co_return 1;
    }
    say("2. The extension service answered through the endpoint Parlex handed out: version " + version->version +
        ", build " + version->build + ".");

    const bool suggested = co_await suggest(*extensionService);
    if (!suggested) {
        co_return 1;
    }

    say("4. Asking Parlex to quit; it ends without replying.");
    try {
        co_await bridge->quit();
        say("   unexpected: Parlex replied");
    } catch (const XPCParlexError& error) {
        say("   " + error.localizedDescription());
    }

    say("5. Asking the extension service again, over the connection already held.");
    try {
        const auto again = co_await extensionService->getXPCServiceVersion();
        say("   it still answers without Parlex: version " + again.version + ", build " + again.build + ".");
    } catch (const std::exception& error) {
        say(std::string("   failed: ") + error.what());
        co_return 1;
    }

    say("6. Asking the extension service to quit.");
    try {
        co_await extensionService->quitService();
        say("   unexpected: the extension service replied");
    } catch (const XPCExtensionServiceError& error) {
        say("   " + error.localizedDescription());
    }
    co_return 0;
}

} // namespace

int main() {
    platform::LinuxProcessTerminator::shared().setFinalStep(
        [] { logger::FileLoggerImplementation::drainShared(std::chrono::seconds(1)); });
    std::promise<int> outcome;
    auto future = outcome.get_future();
    platform::Task::detached(platform::globalExecutor(), [&outcome]() -> boost::asio::awaitable<void> {
        try {
            outcome.set_value(co_await walk());
        } catch (const std::exception& error) {
            say(std::string("unexpected failure: ") + error.what());
            outcome.set_value(1);
        }
    });
    // Ends through the terminator, so the lines logged on the way reach the file and no connection is torn down
    // under a running handler.
    platform::LinuxProcessTerminator::shared().terminate(future.get());
}
