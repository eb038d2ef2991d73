/*
 * Checks when the web engine is refused by passing the user id and both settings to problem() as
 * plain arguments, so the root cases need no root account.
 */
#include "app/browser/EngineSandbox.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tolvan::EngineSandbox::problem;

TEST(EngineSandbox, AsRootTheEngineStartsOnlyWhenTheSandboxWasTurnedOffOnPurpose) {
    struct Case {
        std::string what;
        unsigned user;
        std::optional<std::string> disable;
        std::optional<std::string> flags;
        bool refused;
    };
    // For user 0, a present switch is not enough: "" and "0" still refuse. The last row contains
    // "--no-sandbox" as a substring, so a plain text search would wrongly accept it.
    const std::vector<Case> cases = {
        {"a user", 1000, std::nullopt, std::nullopt, false},
        {"a user with the sandbox off", 1000, "1", "--no-sandbox", false},
        {"root", 0, std::nullopt, std::nullopt, true},
        {"root, the sandbox turned off", 0, "1", std::nullopt, false},
        {"root, an empty switch", 0, "", std::nullopt, true},
        {"root, a switch of 0", 0, "0", std::nullopt, true},
        {"root, the engine's flag", 0, std::nullopt, "--disable-gpu --no-sandbox", false},
        {"root, other flags", 0, std::nullopt, "--disable-gpu --no-sandboxes", true},
    };
    for (const Case& c : cases) {
        std::optional<std::string> why = problem(c.user, c.disable, c.flags);
        EXPECT_EQ(why.has_value(), c.refused) << c.what;
        // Tests the result, not c.refused: after a failed EXPECT the loop runs on, and an empty
        // optional must not be dereferenced.
        if (why)
            EXPECT_EQ(*why, "The in-app browser is unavailable: its web engine does not run as the "
                            "root user")
                << c.what;
    }
}

} // namespace
