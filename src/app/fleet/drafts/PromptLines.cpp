#include "app/fleet/drafts/PromptLines.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "core/attention/ScreenReading.hpp"

namespace tolvan {

PromptLines::PromptLines(Fleet& fleet, std::shared_ptr<MainQueue> main)
    : drafts({}, nullptr, std::move(main)), fleet_(fleet) {}

void PromptLines::setDraft(const AgentRef& ref, std::optional<Draft> draft) {
    // Sent or emptied: the next draft is written for the prompt the agent shows now.
    if (!draft || draft->text.empty())
        draftsOfEarlierLives.erase(ref);
    if (drafts.get(ref) == draft)
        return;
    drafts.set(ref, draft);
    fleet_.notify(FleetProperty::drafts);
}

void PromptLines::setDraftText(const AgentRef& ref, const std::string& text) {
    std::optional<Draft> current = drafts.get(ref);
    setDraft(ref, Draft{text, current ? current->attachments : std::vector<Attachment>{}});
}

void PromptLines::setMessageError(const AgentRef& ref, std::optional<std::string> text) {
    auto found = messageErrors_.find(ref);
    if (text) {
        if (found != messageErrors_.end() && found->second == *text)
            return;
        messageErrors_[ref] = std::move(*text);
    } else {
        if (found == messageErrors_.end())
            return;
        messageErrors_.erase(found);
    }
    fleet_.notify(FleetProperty::messageErrors);
}

void PromptLines::paneStartedOver(const AgentRef& ref) {
    promptInPanex.erase(ref);
    unconfirmedPromptDrafts.erase(ref);
    exactPromptEditors.erase(ref);
    startingExactEditors.erase(ref);
    if (std::optional<Draft> draft = drafts.get(ref); draft && !draft->text.empty())
        draftsOfEarlierLives.insert(ref);
}

void PromptLines::editDraft(const AgentRef& ref, const std::string& text) {
    const std::string boxText = drafts.get(ref) ? drafts.get(ref)->text : std::string();
    if (boxText != text) {
        setDraftText(ref, text);
        lastTyped[ref] = std::chrono::system_clock::now();
        unconfirmedPromptDrafts.insert(ref);
    }
    auto edit = [&](std::optional<std::string> keys, PromptEdit change) {
        return CommandAction(
            CommandActions::Input{ref.pane, std::move(keys), {}, std::move(change)});
    };
    // A machine that is away gets no edits to keep for later: typed when it is back, into what
    // its agent shows then (a question, a permission, an agent started over), they would be
    // keystrokes nobody gave. What its prompt line holds is read anew once it is back.
    if (const MachineState* state = fleet_.machine(ref.machine); !state || !state->connected()) {
        promptInPanex.erase(ref);
        return;
    }
    // A draft of an earlier life of the agent is not for the prompt it shows now.
    if (draftsOfEarlierLives.contains(ref)) {
        if (text.empty())
            draftsOfEarlierLives.erase(ref);
        return;
    }
    if (startingExactEditors.contains(ref)) {
        // The editor's lease is not known yet: the daemon applies the edit to whichever editor
        // it opens for the pane.
        lastTyped[ref] = std::chrono::system_clock::now();
        std::string from = promptInPanex.contains(ref) ? promptInPanex[ref] : std::string();
        promptInPanex[ref] = text;
        fleet_.run(ref.machine, edit(std::nullopt, PromptEdit{from, text, {}, true, {}}));
        return;
    }
    if (auto open = exactPromptEditors.find(ref); open != exactPromptEditors.end()) {
        if (open->second.text == text)
            return;
        std::string from = open->second.text;
        open->second.text = text;
        lastTyped[ref] = std::chrono::system_clock::now();
        promptInPanex[ref] = text;
        fleet_.run(ref.machine,
                   edit(std::nullopt, PromptEdit{from, text, open->second.leaseID, {}, {}}));
        return;
    }
    auto typed = promptInPanex.find(ref);
    if (typed == promptInPanex.end() || typed->second == text)
        return;
    unconfirmedPromptDrafts.insert(ref);
    std::optional<PanexAgent> paneAgent = fleet_.agent(ref);
    // A pane that waits on a question, a permission or a menu shows the wait where its prompt
    // line was: keystrokes now would go into the wait (filter a menu, pick a choice). The line
    // is read anew once the wait is over, and the draft typed in then.
    if (paneAgent && paneAgent->status.kind == panex::AgentStatus::Case::blocked) {
        promptInPanex.erase(typed);
        return;
    }
    std::optional<Date> sentAt;
    if (auto last = lastTyped.find(ref); last != lastTyped.end())
        sentAt = last->second;
    std::string from = typed->second;
    typed->second = text;
    std::string agentName = paneAgent ? paneAgent->agent : std::string();
    std::string keys = AgentPrompt::keystrokes(from, text, agentName, fleet_.inputPlugins);
    if (keys.empty())
        return;
    std::weak_ptr<bool> alive = fleet_.alive();
    fleet_.run(ref.machine, edit(keys, PromptEdit{from, text, {}, {}, {}}), nullptr,
               [this, alive, ref, sentAt, text](const CommandReply& reply) {
                   if (!alive.lock())
                       return;
                   if (reply.status == CommandReply::Status::failed) {
                       if (fleet_.commands.onCommandFailed)
                           fleet_.commands.onCommandFailed(
                               reply.error.value_or("Typing did not reach the agent"));
                       return;
                   }
                   if (reply.status != CommandReply::Status::done)
                       return;
                   std::optional<Date> last;
                   if (auto found = lastTyped.find(ref); found != lastTyped.end())
                       last = found->second;
                   std::optional<Draft> draft = drafts.get(ref);
                   if (last == sentAt && (draft ? draft->text : std::string()) == text)
                       unconfirmedPromptDrafts.erase(ref);
               });
}

} // namespace tolvan
