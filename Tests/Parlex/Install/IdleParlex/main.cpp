// Parlex as the program runs it, except that the idle-exit period is this program's one argument, in milliseconds:
// the service manager's whole cycle (start at a connection, idle exit, start again at the next) then takes well under
// a second in a test. The real program reads no arguments of its own.
#include "Logger/FileLoggerImplementation.hpp"
#include "Parlex/Sources/Program.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/LinuxProcessTerminator.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    char* end = nullptr;
    const long long milliseconds = argc == 2 ? std::strtoll(argv[1], &end, 10) : 0;
    if (argc != 2 || *end != '\0' || milliseconds <= 0) {
        std::cerr << "usage: idle-parlex <idle-exit period in milliseconds>" << std::endl;
        return 2;
    }
    platform::LinuxProcessTerminator::shared().setFinalStep(
        [] { logger::FileLoggerImplementation::drainShared(std::chrono::seconds(1)); });
    parlex::Surroundings surroundings = parlex::Surroundings::standard();
    surroundings.idleExitPeriod = std::chrono::milliseconds(milliseconds);
    // Never destroyed: the process ends through the terminator, which runs no destructors.
    parlex::Program::Objects* objects =
        parlex::Program::start(platform::Bundle::main().bundleURL(), platform::Application::shared(), surroundings)
            .release();
    if (objects == nullptr) {
        return 1;
    }
    objects->app->run();
    return 0;
}
