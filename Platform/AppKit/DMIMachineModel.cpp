/*
 * Reads the file again on each call to model() and keeps only its first line, trimmed of spaces,
 * tabs and line breaks at both ends.
 */
#include "Platform/AppKit/DMIMachineModel.hpp"

#include <fstream>

namespace platform {

DMIMachineModel::DMIMachineModel(std::string path) : path_(std::move(path)) {}

std::optional<std::string> DMIMachineModel::model() {
    std::ifstream file(path_);
    std::string line;
    if (!file || !std::getline(file, line)) {
        return std::nullopt;
    }
    constexpr const char* blanks = " \t\r\n";
    const auto first = line.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::nullopt;
    }
    // A non-blank character exists, so the last one is found too. For example, "  ab " gives first
    // 2 and last 3, so the length is 2.
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

} // namespace platform
