#pragma once
// The daemon's own refusals. Header-only, so the services the daemon owns can raise them without
// linking the daemon; kept with the prompt editor's methods, the lowest of those services.

#include <exception>
#include <string>

namespace tolvan {

class DaemonError : public std::exception {
public:
    enum class Kind { missing, invalid, notFound, unknownMethod, alreadyRunning, notBound };

    /// "missing parameter: " and the name(s).
    static DaemonError missing(std::string name) {
        return DaemonError(Kind::missing, "missing parameter: " + name);
    }
    /// "invalid parameter: ", the name, ": " and what is wrong with its value.
    static DaemonError invalid(std::string name, const std::string& problem) {
        return DaemonError(Kind::invalid, "invalid parameter: " + name + ": " + problem);
    }
    /// "no agent in pane " and the text.
    static DaemonError notFound(std::string text) {
        return DaemonError(Kind::notFound, "no agent in pane " + text);
    }
    /// A pane whose agent shows no prompt to type into (none drawn yet, or none it can read).
    static DaemonError noPrompt(const std::string& pane, bool agentKnown) {
        return DaemonError(Kind::notFound,
                           agentKnown
                               ? "the agent in pane " + pane + " shows no prompt to type into"
                               : "pane " + pane + " runs no agent whose prompt can be typed into");
    }
    /// Keystrokes typed into a pane's prompt that did not show there in time.
    static DaemonError editNotShown(const std::string& pane) {
        return DaemonError(Kind::notFound, "the edit typed into pane " + pane +
                                               " did not show in its agent's prompt");
    }
    /// "unknown method " and the name.
    static DaemonError unknownMethod(std::string method) {
        return DaemonError(Kind::unknownMethod, "unknown method " + method);
    }
    /// Another daemon answers on the socket (or holds the data folder).
    static DaemonError alreadyRunning(const std::string& socketPath, const std::string& machine) {
        return DaemonError(Kind::alreadyRunning,
                           "a tolvand for " + machine + " is already answering on " + socketPath);
    }
    /// A shell command the user did not bind in the multiplexer's configuration.
    static DaemonError notBound(const std::string& command) {
        return DaemonError(Kind::notBound,
                           "not a shell command in this machine's panex config: " + command);
    }

    Kind kind() const { return kind_; }
    const char* what() const noexcept override { return message_.c_str(); }
    /// The whole message, also past a NUL that a client's text put into it (what() ends there).
    const std::string& message() const { return message_; }

private:
    DaemonError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

} // namespace tolvan
