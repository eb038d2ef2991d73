// The main of every test executable: GoogleTest's and GoogleMock's own, with two guards a CI run
// on a loaded machine needs. Nothing the tests start outlives the executable, however it ends,
// and no test case runs past its time limit (a hang fails in minutes, with its name and every
// thread's stack, instead of at ctest's limit for the whole executable). The fonts and the
// session bus are the tests' own, not the machine's (support/TestEnvironment.hpp).

#include "support/LeftoverSweep.hpp"
#include "support/ShardPlan.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TimeLimit.hpp"

#include <gmock/gmock.h>

int main(int argc, char** argv) {
    testsupport::fixTestEnvironment();
    // First, while this process has one thread: the sweep forks.
    testsupport::sweepLeftoversAtExit();
    testing::InitGoogleMock(&argc, argv);
    testsupport::planShard();
    testsupport::TimeLimit::install();
    return RUN_ALL_TESTS();
}
