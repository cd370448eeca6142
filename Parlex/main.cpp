/*
 * Process entry: hands everything to Program::main and returns its status.
 */
#include "Parlex/Sources/Program.hpp"

int main() {
    return parlex::Program::main();
}
