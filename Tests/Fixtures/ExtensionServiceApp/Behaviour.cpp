/*
 * Finds a behaviour name after the marker prefix in a text, and keeps one process-wide standing
 * behaviour in an atomic. behaviourMarkedIn visits each occurrence of the prefix and reads the run
 * of lowercase letters and hyphens after it. It returns the first run that exactly matches a table
 * entry. The standing value is read and written without any lock.
 */
#include "Behaviour.hpp"

#include <array>
#include <atomic>
#include <utility>

namespace extensionservice {

namespace {

constexpr std::string_view markerPrefix = "stand-in:";

constexpr std::array<std::pair<std::string_view, Behaviour>, 8> names{{
    {"normal", Behaviour::normal},
    {"error", Behaviour::error},
    {"cancelled", Behaviour::cancelled},
    {"no-data", Behaviour::noData},
    {"bad-data", Behaviour::badData},
    {"exit", Behaviour::exit},
    {"crash", Behaviour::crash},
    {"hang", Behaviour::hang},
}};

// Atomic, so calls on every connection's strand and notification handling can read and set it at
// the same time.
std::atomic<Behaviour> standing{Behaviour::normal};

bool isNameCharacter(char character) {
    return (character >= 'a' && character <= 'z') || character == '-';
}

} // namespace

std::optional<Behaviour> behaviourMarkedIn(std::string_view text) {
    for (std::size_t at = text.find(markerPrefix); at != std::string_view::npos; at = text.find(markerPrefix, at + 1)) {
        const std::size_t start = at + markerPrefix.size();
        std::size_t end = start;
        while (end < text.size() && isNameCharacter(text[end])) {
            ++end;
        }
        for (const auto& [name, behaviour] : names) {
            if (text.substr(start, end - start) == name) {
                return behaviour;
            }
        }
    }
    return std::nullopt;
}

Behaviour standingBehaviour() {
    return standing.load();
}

void setStandingBehaviour(Behaviour behaviour) {
    standing.store(behaviour);
}

} // namespace extensionservice
