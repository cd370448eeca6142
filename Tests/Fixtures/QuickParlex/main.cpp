// Parlex with shorter waits, for tests that run the program whole and must not wait its real periods:
//
//   parlex-quick <idle-exit period in ms> <retry wait unit in ms>
//
// Everything else is the program's own start-up, services and main loop. Laid out beside the extension service
// application as parlex is (the end-to-end harness links it in under parlex's name).
#include "Parlex/Sources/Program.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: parlex-quick <idle-exit period in ms> <retry wait unit in ms>" << std::endl;
        return 2;
    }
    parlex::Surroundings surroundings = parlex::Surroundings::standard();
    surroundings.idleExitPeriod = std::chrono::milliseconds(std::atoll(argv[1]));
    surroundings.retryWaitUnit = std::chrono::milliseconds(std::atoll(argv[2]));
    return parlex::Program::run(surroundings);
}
