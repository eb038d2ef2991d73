// A headless fleet that writes to agents the way a user of the app does while their machine is
// away, and answers what they ask once it is back. It keeps its commands in a durable outbox and
// links to one tolvand; tests kill it at random moments and start it again on the same outbox.
//
// Messages: the test appends orders to ORDERS, one a line ("<pane> <pane>...\t<text>"). Each
// order is written into the composer of the first of its panes that shows no wait and sent
// through the composer's own road (MessagesController) once the fleet shows the machine away, as
// a user writes to an agent at rest; it prints "sent <pane> <text>". An order met while the
// machine is linked, or while every one of its panes shows a wait (where the composer's text
// would be that wait's answer), is not sent: "not kept <text>". Across kills an order is sent
// once: one the log already names, or whose message is in the outbox restored at start (it was
// saved as the fleet was killed), is not sent again.
//
// Waits: every question and permission the fleet shows is answered with its second choice (never
// the one an Enter alone picks), a moment after it shows, once per wait; it prints "answer <pane>
// <kind> <choice>" and "outcome <message>".
//
// It prints "machine away" and "machine linked" as its link goes and comes. What the user is
// shown of the messages on their way is printed each time it changes: a line
// "shown" and one line "  <pane> <status> | <note> | <text>" per pending message.
//
// Usage: fleet_messenger CONFIG OUTBOX MACHINE SOCKET ORDERS LOG
// (LOG is the file its own output is appended to, read back at start.) Runs until it is killed.

#include "app/composer/MessagesController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace FleetMessenger {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The texts of the orders an earlier life of this program already settled, read from its log.
std::set<std::string> settledOrders(const std::string& log) {
    std::set<std::string> out;
    std::istringstream lines(readFile(log));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("not kept ", 0) == 0)
            out.insert(line.substr(9));
        else if (line.rfind("sent ", 0) == 0 && line.find(' ', 5) != std::string::npos)
            out.insert(line.substr(line.find(' ', 5) + 1));
    return out;
}

std::string statusName(const std::optional<tolvan::CommandReply::Status>& status) {
    if (!status)
        return "unsent";
    switch (*status) {
    case tolvan::CommandReply::Status::held:
        return "held";
    case tolvan::CommandReply::Status::queued:
        return "queued";
    case tolvan::CommandReply::Status::done:
        return "done";
    case tolvan::CommandReply::Status::failed:
        return "failed";
    }
    return "other";
}

} // namespace FleetMessenger

int main(int argc, char** argv) {
    using namespace tolvan;
    using FleetMessenger::Clock;
    if (argc != 7) {
        std::cerr << "usage: fleet_messenger CONFIG OUTBOX MACHINE SOCKET ORDERS LOG\n";
        return 2;
    }
    const std::string machine = argv[3];
    const std::string orders = argv[5];
    auto main = std::make_shared<ManualMainQueue>();
    Fleet fleet(TolvanConfig(argv[1]), main, "messenger");
    fleet.commands.onCommandFailed = [](const std::string& text) {
        std::cout << "failed: " << text << std::endl;
    };
    fleet.commands.keepCommands(std::string(argv[2]));
    std::cout << "restored " << fleet.outbox().entries.size() << std::endl;
    // Settled before the machine is added: nothing of the restored outbox has been delivered yet.
    std::set<std::string> settled = FleetMessenger::settledOrders(argv[6]);
    for (const Outbox::Entry& entry : fleet.outbox().entries)
        if (const auto* prompt = entry.command.action.as<CommandActions::Prompt>();
            prompt && !settled.contains(prompt->text)) {
            settled.insert(prompt->text);
            std::cout << "sent " << prompt->pane << " " << prompt->text << std::endl;
        }
    fleet.add(machine, Endpoint::local(argv[4]));
    MessagesController messages(fleet);

    std::map<std::string, Clock::time_point> seen; // waits by id, since first shown
    std::set<std::string> inFlight, answered;
    std::string shown;
    std::optional<bool> wasAway;
    for (;;) {
        main->runFor(0.05);
        MachineState* state = fleet.machine(machine);
        const bool away = state && !state->connected();
        if (wasAway != away) {
            wasAway = away;
            std::cout << (away ? "machine away" : "machine linked") << std::endl;
        }

        std::istringstream lines(FleetMessenger::readFile(orders));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            const std::string text = line.substr(tab + 1);
            if (settled.contains(text))
                continue;
            settled.insert(text);
            std::optional<AgentRef> resting;
            std::istringstream panes(line.substr(0, tab));
            for (std::string pane; !resting && panes >> pane;)
                if (!fleet.entry({machine, pane}))
                    resting = AgentRef{machine, pane};
            if (!away || !resting) {
                std::cout << "not kept " << text << std::endl;
                continue;
            }
            fleet.prompts.setDraft(*resting, Draft{text, {}});
            // Sent as the composer sends it (its Return).
            messages.sendMessage(*resting, SendMode::steerNow);
            std::cout << "sent " << resting->pane << " " << text << std::endl;
        }

        const auto now = Clock::now();
        std::set<std::string> queued;
        for (const AttentionEntry& entry : fleet.queue()) {
            const AttentionKind kind = entry.item.kind;
            if ((kind != AttentionKind::question && kind != AttentionKind::permission) ||
                entry.item.choices.size() < 2)
                continue;
            const std::string id = entry.id();
            queued.insert(id);
            const auto first = seen.try_emplace(id, now).first->second;
            // A user reads the wait before answering it; a wait shown again after its agent
            // started over is answered again.
            if (inFlight.contains(id) || answered.contains(id) ||
                now - first < std::chrono::milliseconds(400 + std::hash<std::string>()(id) % 800))
                continue;
            const std::string choice = entry.item.choices[1];
            inFlight.insert(id);
            std::cout << "answer " << entry.item.card.paneID << " "
                      << (kind == AttentionKind::question ? "question" : "permission") << " "
                      << choice << std::endl;
            fleet.answer(entry, choice, std::nullopt, {}, std::nullopt,
                         [&inFlight, &answered, id](const AnswerOutcome& outcome) {
                             std::cout << "outcome " << outcome.message() << std::endl;
                             inFlight.erase(id);
                             if (!outcome.isFailure())
                                 answered.insert(id);
                         });
        }
        std::erase_if(seen, [&](const auto& wait) { return !queued.contains(wait.first); });
        std::erase_if(answered, [&](const std::string& id) { return !queued.contains(id); });

        std::string nowShown;
        for (const auto& [ref, list] : fleet.pendingMessages())
            for (const PendingMessage& message : list)
                nowShown += "  " + ref.pane + " " + FleetMessenger::statusName(message.status) +
                            " | " + fleet.waitingNote(ref, message).value_or("") + " | " +
                            message.text + "\n";
        // A message the road gave back is in its composer again, with why; messages of a pane
        // given back together stand there a paragraph each, and are told a line each.
        for (const auto& [ref, error] : fleet.prompts.messageErrors())
            if (std::optional<Draft> draft = fleet.prompts.drafts.get(ref))
                for (std::size_t at = 0; at <= draft->text.size();) {
                    const std::size_t end =
                        std::min(draft->text.find("\n\n", at), draft->text.size());
                    nowShown += "  " + ref.pane + " given back | " + error + " | " +
                                draft->text.substr(at, end - at) + "\n";
                    at = end + 2;
                }
        if (nowShown != shown) {
            shown = nowShown;
            std::cout << "shown\n" << shown << std::flush;
        }
    }
}
