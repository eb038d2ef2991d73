/*
 * Works out from an environment map and the home directory where panex's executable,
 * configuration, session folders and socket are, and builds the environment and shell text used to
 * start it or read its configuration. The functions keep no state between calls. Explicit
 * arguments win over variables, and variables over fixed paths under the home directory. The
 * socket path is built on the session and configuration folders, so a changed rule there moves the
 * socket too.
 */
#include "panexkit/PanexLocator.hpp"

#include "platform/Files.hpp"

#include <algorithm>

namespace panex::PanexLocator {
namespace {

/// The variable's value when it is present and not empty.
std::optional<std::string> setVariable(const tolvan::Environment& environment,
                                       const std::string& name) {
    auto it = environment.find(name);
    if (it == environment.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

// Unlike setVariable, an empty value counts as present here and comes back as an empty string,
// which the session functions then treat as the default session.
std::optional<std::string> presentVariable(const tolvan::Environment& environment,
                                           const std::string& name) {
    auto it = environment.find(name);
    if (it == environment.end())
        return std::nullopt;
    return it->second;
}

} // namespace

// The order of the candidates is their precedence. A PANEX_BIN_PATH that is not an executable file
// is passed over and the search goes on.
std::optional<std::string> executable(const tolvan::Environment& environment) {
    std::string home = tolvan::homeDirectory();
    std::vector<std::string> candidates;
    if (auto bin = setVariable(environment, "PANEX_BIN_PATH"))
        candidates.push_back(*bin);
    candidates.push_back(home + "/.local/bin/panex");
    candidates.push_back("/opt/homebrew/bin/panex");
    candidates.push_back("/usr/local/bin/panex");
    candidates.push_back("/usr/bin/panex");
    // Then the user's own PATH, where a panex built or installed elsewhere is found by a shell.
    if (auto path = setVariable(environment, "PATH")) {
        std::size_t start = 0;
        for (;;) {
            // For "/a::/b" the entries are "/a", "" and "/b". A trailing colon leaves start equal
            // to the length, where substr still gives an empty entry rather than throwing.
            std::size_t end = path->find(':', start);
            std::string folder = path->substr(start, end == std::string::npos ? end : end - start);
            // An empty entry is the working folder to a shell; a program started from a
            // desktop has none worth trusting.
            if (!folder.empty() && folder.front() == '/')
                candidates.push_back(folder + "/panex");
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    for (const std::string& candidate : candidates)
        if (tolvan::isExecutableFile(candidate))
            return candidate;
    return std::nullopt;
}

// PANEX_CONFIG_PATH names the file itself, so its parent is the folder.
std::string configDirectory(const tolvan::Environment& environment) {
    if (auto config = setVariable(environment, "PANEX_CONFIG_PATH"))
        return tolvan::deletingLastPathComponent(*config);
    return tolvan::homeDirectory() + "/.config/panex";
}

std::string configPath(const tolvan::Environment& environment) {
    if (auto config = setVariable(environment, "PANEX_CONFIG_PATH"))
        return *config;
    return configDirectory(environment) + "/config.toml";
}

// A given session hides PANEX_SESSION even when it is empty: "" with PANEX_SESSION=work gives
// "default".
std::string sessionName(const std::optional<std::string>& session,
                        const tolvan::Environment& environment) {
    std::string name;
    if (session)
        name = *session;
    else if (auto variable = presentVariable(environment, "PANEX_SESSION"))
        name = *variable;
    return name.empty() ? "default" : name;
}

std::string sessionDirectory(std::string_view name, const tolvan::Environment&) {
    return tolvan::homeDirectory() + "/.config/panex/sessions/" + std::string(name);
}

// A given session skips both variables; without one, PANEX_SOCKET_PATH wins over PANEX_SESSION.
// "work" leads to sessions/work/panex.sock, while "default" or an empty name uses the
// configuration folder.
std::string socketPath(const std::optional<std::string>& session,
                       const tolvan::Environment& environment) {
    std::optional<std::string> name = session;
    if (!name) {
        if (auto socket = setVariable(environment, "PANEX_SOCKET_PATH"))
            return *socket;
        name = presentVariable(environment, "PANEX_SESSION");
    }
    if (name && !name->empty() && *name != "default")
        return sessionDirectory(*name, environment) + "/panex.sock";
    return configDirectory(environment) + "/panex.sock";
}

tolvan::Environment subprocessEnvironment(const tolvan::Environment& base,
                                          const std::string& socketPath,
                                          const std::optional<std::string>& executablePath) {
    tolvan::Environment result;
    for (const auto& [name, value] : base) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        bool ours = name.rfind("PANEX_", 0) == 0;
        bool kept = std::find(environmentVariableNames.begin(), environmentVariableNames.end(),
                              name) != environmentVariableNames.end();
        if (!ours || kept)
            result.emplace(name, value);
    }
    // Set after the copy and by assignment, so these replace inherited values; emplace would have
    // kept the old ones.
    result["PANEX_SOCKET_PATH"] = socketPath;
    if (executablePath)
        result["PANEX_BIN_PATH"] = *executablePath;
    return result;
}

// A single quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
// added and the string reopened: it's becomes 'it'\''s'. Empty text becomes '', still one word.
std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

std::string remoteExecScript(const std::vector<std::string>& arguments) {
    // Every argument is quoted: the remote shell must see words, never code, whatever a caller
    // passes.
    std::string script = "for h in \"$PANEX_BIN_PATH\" ~/.local/bin/panex /opt/homebrew/bin/panex "
                         "/usr/local/bin/panex; do [ -x \"$h\" ] && exec \"$h\"";
    // A successful exec replaces the shell, so the loop advances only past candidates that fail
    // the -x test.
    for (const std::string& argument : arguments)
        script += " " + shellQuoted(argument);
    script += "; done; exit 1";
    return script;
}

std::string remoteConfigScript() {
    // The fallback after || runs when the variable is empty and also when the first cat fails.
    return "test -n \"$PANEX_CONFIG_PATH\" && cat \"$PANEX_CONFIG_PATH\" || cat "
           "~/.config/panex/config.toml";
}

std::string attentionPopupScript() {
    return tolvan::homeDirectory() + "/.config/panex/scripts/attention-popup";
}

std::string attentionPopupLastPickPath(const tolvan::Environment& environment) {
    if (auto state = presentVariable(environment, "XDG_STATE_HOME"))
        return *state + "/panex" + "/attention-popup-last";
    return tolvan::homeDirectory() + "/.local/state/panex" + "/attention-popup-last";
}

} // namespace panex::PanexLocator
