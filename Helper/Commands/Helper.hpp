#pragma once
#include "Helper/Commands/ReloadLaunchAgent.hpp"

#include <iosfwd>
#include <string>
#include <vector>

namespace helper {

// The root command "helper": reads the command line, runs the chosen subcommand and turns the outcome into what the
// user sees and the exit status. Used once by the program's main, on its one thread.
class Helper {
public:
    // The exit status of a usage error: the command line could not be read.
    static constexpr int usageErrorStatus = 64;

    // `arguments` are those after the program's name. Help goes to `out` with status 0 (also when no subcommand is
    // given), usage errors to `err` with usageErrorStatus, a failed run to `err` as "Error: " and its description
    // with status 1; a reload done is 0.
    static int main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                    const ReloadLaunchAgent::Surroundings& surroundings);
};

} // namespace helper
