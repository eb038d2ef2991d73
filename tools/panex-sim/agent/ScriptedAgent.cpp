#include "Cli.hpp"
namespace panexsim {
int runScriptedAgent(const std::vector<std::string>&) { return 2; }
}
