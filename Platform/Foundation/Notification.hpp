#pragma once
#include <string>

namespace platform {

// One posted notification as its observers receive it. This system's notifications carry no object and no user
// information: the name is the whole message. A plain value.
struct Notification {
    std::string name;
    friend bool operator==(const Notification&, const Notification&) = default;
};

} // namespace platform
