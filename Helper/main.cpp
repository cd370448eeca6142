/*
 * Hands the command line to Helper with the standard streams and the system's surroundings.
 */
#include "Helper/Commands/Helper.hpp"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Skips the program's name; with argc 0 the vector is empty.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return helper::Helper::main(arguments, std::cout, std::cerr, helper::ReloadLaunchAgent::Surroundings{});
}
