/*
 * The shared terminator is the Linux one; the virtual destructor is defined out of line.
 */
#include "Platform/Foundation/ProcessTerminator.hpp"

#include "Platform/Foundation/LinuxProcessTerminator.hpp"

namespace platform {

ProcessTerminator::~ProcessTerminator() = default;

ProcessTerminator& ProcessTerminator::shared() {
    return LinuxProcessTerminator::shared();
}

} // namespace platform
