#pragma once
// One new task being filled in: a worktree of a space on a machine, on a branch the user names,
// with an agent of a chosen kind given a first prompt. The form edits its fields; submitting
// checks them and runs the task through the fleet, the step under way and the outcome kept here.
//
// Threads: the main thread only. A run holds the session until its outcome arrives, also after
// the form went away.

#include "app/palette/FormAnswer.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

class Fleet;

/// Why a task stopped: the step's label, ": " and the reason.
struct TaskStepFailure {
    std::string description;
    bool operator==(const TaskStepFailure&) const = default;
};

/// A task's success text, or why it failed.
using TaskOutcome = std::variant<std::string, TaskStepFailure>;

class NewTaskSession : public std::enable_shared_from_this<NewTaskSession> {
public:
    using Answer = FormAnswer;

    /// The branch starts as a suggestion named after `now` (seconds since 1970).
    NewTaskSession(std::string machine, std::string space,
                   std::chrono::system_clock::time_point now);

    const std::string& id() const { return id_; }
    const std::string& machine() const { return machine_; }
    const std::string& space() const { return space_; }
    const std::string& branch() const { return branch_; }
    const std::string& kind() const { return kind_; }
    const std::string& prompt() const { return prompt_; }
    const std::vector<std::string>& agentKinds() const { return agentKinds_; }
    bool running() const { return running_; }
    const std::optional<std::string>& step() const { return step_; }
    const std::optional<Answer>& answer() const { return answer_; }

    void setBranch(std::string branch) { store(branch_, std::move(branch)); }
    void setKind(std::string kind) { store(kind_, std::move(kind)); }
    void setPrompt(std::string prompt) { store(prompt_, std::move(prompt)); }
    /// Stores the kinds the machine can start and, when no kind is chosen, chooses the first.
    void adoptAgentKinds(std::vector<std::string> kinds);

    /// Checks the trimmed branch, kind and prompt (refusing the first that is empty) and runs
    /// the task; nothing while a run is under way. Returns at once.
    void submit(Fleet& fleet);

    /// Told after any observed field changed.
    std::function<void()> changed;

private:
    template <typename T> void store(T& field, T value) {
        if (field == value)
            return;
        field = std::move(value);
        if (changed)
            changed();
    }

    std::string id_;
    std::string machine_;
    std::string space_;
    std::string branch_;
    std::string kind_;
    std::string prompt_;
    std::vector<std::string> agentKinds_;
    bool running_ = false;
    std::optional<std::string> step_;
    std::optional<Answer> answer_;
};

} // namespace tolvan
