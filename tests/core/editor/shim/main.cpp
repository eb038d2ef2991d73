// `tolvand editor <file>` as a program of its own, so the shim's tests run it as the real
// process an agent starts (the daemon's entry point will call the same function).

#include "core/editor/PromptEditorShim.hpp"
#include "platform/Environment.hpp"

int main(int argc, char** argv) {
    if (argc != 2)
        return 1;
    return tolvan::PromptEditorShim::run(argv[1], tolvan::processEnvironment());
}
