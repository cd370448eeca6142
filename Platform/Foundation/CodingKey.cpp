#include "Platform/Foundation/CodingKey.hpp"

namespace platform {

// Indices print as "[n]" with no dot, and keys get a dot unless they come first, so items, index
// 3, name gives "items[3].name".
std::string codingPathDescription(const CodingPath& path) {
    std::string text;
    for (const CodingKey& step : path) {
        if (step.intValue) {
            text += '[';
            text += std::to_string(*step.intValue);
            text += ']';
        } else {
            if (!text.empty()) {
                text += '.';
            }
            text += step.stringValue;
        }
    }
    return text;
}

} // namespace platform
