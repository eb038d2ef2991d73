#include "DiagramCli.hpp"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::ios::sync_with_stdio(false);
    const int status = tolvan_diagram::run(args, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return std::cout.fail() && status == tolvan_diagram::exitOk ? tolvan_diagram::exitFailed
                                                                : status;
}
