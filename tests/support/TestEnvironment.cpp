#include "support/TestEnvironment.hpp"

#include "TolvanPaths.hpp"

#include <cstdlib>

namespace testsupport {

void fixTestEnvironment() {
    // Written by tolvan_test_main() into the build tree, named in "<program>.paths".
    ::setenv("FONTCONFIG_FILE", tolvanPath("TOLVAN_TEST_FONTCONFIG"), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", noSessionBus, 1);
}

} // namespace testsupport
