/*
 * Keeps the state of a new-task form and turns a submit into a run of
 * PaletteController::createTask. Edits and adopted kinds go through store, which calls changed
 * just when a value differs. A submit either stores a refusal or marks the session running, after
 * which createTask's step callback updates step_ and its outcome callback clears running_ and
 * fills answer_. The session must be owned by a shared_ptr, since submit calls shared_from_this.
 */
#include "app/palette/NewTaskSession.hpp"

#include "app/palette/PaletteController.hpp"
#include "core/panex/AgentLaunch.hpp"
#include "platform/Random.hpp"

namespace tolvan {

namespace NewTaskText {

/// The text without the listed characters at either end.
std::string stripped(const std::string& text, std::string_view characters) {
    std::size_t first = text.find_first_not_of(characters);
    if (first == std::string::npos)
        return "";
    // A kept character exists at this point, so the backward search finds one too: " ab " gives 1
    // and 2, hence a length of 2.
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

} // namespace NewTaskText

NewTaskSession::NewTaskSession(std::string machine, std::string space,
                               std::chrono::system_clock::time_point now)
    : id_(randomUUID()), machine_(std::move(machine)), space_(std::move(space)),
      branch_(NewTask::suggestedBranch(now)) {}

void NewTaskSession::adoptAgentKinds(std::vector<std::string> kinds) {
    std::optional<std::string> first =
        kinds.empty() ? std::nullopt : std::optional<std::string>(kinds.front());
    // The list is moved away here, which is why its first kind was copied out beforehand.
    store(agentKinds_, std::move(kinds));
    if (kind_.empty() && first)
        store(kind_, *first);
}

void NewTaskSession::submit(Fleet& fleet) {
    if (running_)
        return;
    std::string branch = NewTaskText::stripped(branch_, " \t");
    std::string kind = NewTaskText::stripped(kind_, " \t");
    std::string prompt = NewTaskText::stripped(prompt_, " \t\r\n");
    std::optional<std::string> refusal;
    if (branch.empty())
        refusal = "Name the branch first.";
    else if (kind.empty())
        refusal = "Pick an agent kind first.";
    else if (prompt.empty())
        refusal = "Write the first prompt first.";
    if (refusal) {
        store(answer_, std::optional<Answer>(Answer{Answer::Kind::refused, *refusal}));
        return;
    }
    running_ = true;
    // Written directly, not through store, so that clearing the old answer and step tells changed
    // once.
    answer_.reset();
    step_.reset();
    if (changed)
        changed();
    auto self = shared_from_this();
    PaletteController(fleet).createTask(
        machine_, space_, branch, kind, prompt,
        [self](const std::string& label) { self->store(self->step_, std::optional(label)); },
        [self](const TaskOutcome& outcome) {
            self->running_ = false;
            self->step_.reset();
            if (const std::string* text = std::get_if<std::string>(&outcome))
                self->answer_ = Answer{Answer::Kind::done, *text};
            else
                self->answer_ =
                    Answer{Answer::Kind::refused, std::get<TaskStepFailure>(outcome).description};
            if (self->changed)
                self->changed();
        });
}

} // namespace tolvan
