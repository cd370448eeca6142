#pragma once
#include "Platform/Foundation/Subject.hpp"

namespace platform {

// The `objectWillChange` publisher of an observable object: it sends (nothing but the fact) before any published
// property of the object is assigned, also when the new value equals the old one, so that views redraw. Owned by
// the object and used on its thread, the main queue.
using ObservableObjectPublisher = Subject<>;

} // namespace platform
