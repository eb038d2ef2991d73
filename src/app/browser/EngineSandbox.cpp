/*
 * Decides whether the web engine may start and gives the reason as text when it may not.
 * problemHere gathers the user id and the two environment values; problem judges them from its
 * arguments alone.
 */
#include "app/browser/EngineSandbox.hpp"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace tolvan {

namespace {

// Keeps an unset variable (no value) apart from one set to an empty string.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// Compares whole words split at whitespace, so "--no-sandbox" counts anywhere in the list, but a
// longer word that merely contains it does not.
bool asksNoSandbox(const std::string& flags) {
    std::istringstream words(flags);
    std::string word;
    while (words >> word)
        if (word == "--no-sandbox")
            return true;
    return false;
}

} // namespace

std::optional<std::string> EngineSandbox::problem(unsigned effectiveUser,
                                                  const std::optional<std::string>& disableSandbox,
                                                  const std::optional<std::string>& chromiumFlags) {
    if (effectiveUser != 0)
        return std::nullopt;
    // An empty value or "0" is read as not asking: the safe reading of an unclear wish.
    if (disableSandbox && !disableSandbox->empty() && *disableSandbox != "0")
        return std::nullopt;
    if (chromiumFlags && asksNoSandbox(*chromiumFlags))
        return std::nullopt;
    return "The in-app browser is unavailable: its web engine does not run as the root user";
}

std::optional<std::string> EngineSandbox::problemHere() {
    return problem(::geteuid(), environment("QTWEBENGINE_DISABLE_SANDBOX"),
                   environment("QTWEBENGINE_CHROMIUM_FLAGS"));
}

} // namespace tolvan
