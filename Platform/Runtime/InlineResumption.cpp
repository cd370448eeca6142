#include "Platform/Runtime/InlineResumption.hpp"

#include <utility>

namespace platform {

namespace {

thread_local bool scopeOpen = false;

} // namespace

InlineResumption::InlineResumption() noexcept : previous_(std::exchange(scopeOpen, true)) {}

InlineResumption::~InlineResumption() {
    scopeOpen = previous_;
}

bool InlineResumption::open() noexcept {
    return scopeOpen;
}

InlineResumption::Closed::Closed() noexcept : previous_(std::exchange(scopeOpen, false)) {}

InlineResumption::Closed::~Closed() {
    scopeOpen = previous_;
}

} // namespace platform
