// panex-sim: the stand-in multiplexer and its scripted agents.

#include "Cli.hpp"

int main(int argc, char** argv) {
    return panexsim::runCli(std::vector<std::string>(argv + 1, argv + argc));
}
