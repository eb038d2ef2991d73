// The control socket's method table against the list users read (docs/tolvand.md): a method
// answered but not listed, or listed but not answered, is a fault of one of them. The methods
// that wait on the main thread themselves (a picture of a window, an intent that waits for the
// user) run on the connection's worker: on the main thread they would wait for themselves.

#ifdef TOLVAN_WITH_APP

#include "app/shell/ui/AppDelegate.hpp"
#include "support/MethodList.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tolvan;

TEST(ControlMethods, TheTableIsTheListUsersRead) {
    const std::string page = std::string(TOLVAN_SOURCE_DIR) + "/docs/tolvand.md";
    auto documented = tolvantest::documentedMethods(page, "## The app's control socket");
    ASSERT_FALSE(documented.empty()) << page;
    const ControlMethodTable& table = AppDelegate::controlMethods();
    for (const std::string& name : table.names())
        EXPECT_TRUE(documented.contains(name)) << name << " is answered but not listed in " << page;
    for (const auto& [name, words] : documented)
        EXPECT_NE(table.find(name), nullptr) << name << " is listed but not answered";
}

TEST(ControlMethods, WhatWaitsOnTheMainThreadRunsOnTheConnection) {
    const ControlMethodTable& table = AppDelegate::controlMethods();
    for (const char* name : {"capture", "intent", "screenshot"}) {
        const ControlMethod* method = table.find(name);
        ASSERT_NE(method, nullptr) << name;
        EXPECT_TRUE(method->onConnection && !method->onMain) << name;
    }
}

#endif
