#pragma once
// The control socket's methods by name. The app's spine fills the table once; the socket
// dispatches every request through it, and the method list users read (docs/tolvand.md) is
// checked against it.

#include "agentkit/JSON.hpp"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan {

class AppDelegate;

/// How the control socket answers one method; one of the two is set.
struct ControlMethod {
    /// Runs on the main thread: its result, or a thrown error.
    std::function<JSON(AppDelegate& app, const JSON& params)> onMain;
    /// Runs on the connection's worker, as a method that may wait on the user or a daemon does,
    /// and builds the whole reply.
    std::function<JSON(AppDelegate& app, const JSON& id, const JSON& params)> onConnection;
};

class ControlMethodTable {
public:
    /// Adds a method that runs on the main thread; a name already taken is a programming error
    /// (std::logic_error).
    void onMain(const std::string& name, decltype(ControlMethod::onMain) run) {
        add(name, ControlMethod{std::move(run), {}});
    }
    /// Adds a method that runs on the connection's worker; a name already taken, likewise.
    void onConnection(const std::string& name, decltype(ControlMethod::onConnection) run) {
        add(name, ControlMethod{{}, std::move(run)});
    }
    /// The method of that name; nothing for a name the socket does not answer.
    const ControlMethod* find(std::string_view name) const {
        auto found = methods_.find(name);
        return found == methods_.end() ? nullptr : &found->second;
    }
    /// Every method's name, in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& [name, method] : methods_)
            out.push_back(name);
        return out;
    }

private:
    void add(const std::string& name, ControlMethod method) {
        if (!methods_.emplace(name, std::move(method)).second)
            throw std::logic_error("control method added twice: " + name);
    }

    std::map<std::string, ControlMethod, std::less<>> methods_;
};

} // namespace tolvan
