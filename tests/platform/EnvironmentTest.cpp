/*
 * Checks the path helpers, which work on text alone, and the queries about the running process and
 * its machine.
 */
#include "platform/Environment.hpp"

#include <gtest/gtest.h>

TEST(Environment, PathArithmetic) {
    // A trailing slash is ignored, so "/a/b/" yields "b" and "/a"; the root is its own parent, and
    // a bare name has the parent ".".
    struct Case {
        const char* path;
        const char* last;
        const char* parent;
    } cases[] = {
        {"/a/b/c.sock", "c.sock", "/a/b"},
        {"/a", "a", "/"},
        {"a", "a", "."},
        {"/a/b/", "b", "/a"},
        {"/", "/", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tolvan::lastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(tolvan::deletingLastPathComponent(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(tolvan::deletingPathExtension("panex.sock"), "panex");
    EXPECT_EQ(tolvan::deletingPathExtension("api"), "api");
    // A leading dot starts the name, not an extension.
    EXPECT_EQ(tolvan::deletingPathExtension(".hidden"), ".hidden");
    EXPECT_EQ(tolvan::deletingPathExtension("a.tar.gz"), "a.tar");
}

TEST(Environment, ProcessEnvironmentAndMachine) {
    ::setenv("TOLVAN_ENV_TEST", "a=b", 1);
    EXPECT_EQ(tolvan::processEnvironment().at("TOLVAN_ENV_TEST"), "a=b");
    ::unsetenv("TOLVAN_ENV_TEST");
    EXPECT_FALSE(tolvan::machineArchitecture().empty());
    EXPECT_EQ(tolvan::homeDirectory().front(), '/');
}
