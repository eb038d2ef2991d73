// A headless fleet that answers every question it sees, the way a user of the app would: it keeps
// its commands in a durable outbox, links to one tolvand, and answers each waiting question with
// a choice that depends only on the question ("Alpha 3", "Beta 3", "Gamma 3": option k mod 3 for
// question k), so that a fleet started again after a kill makes the same answer with the same
// idempotency key. Tests kill it at random moments and start it again on the same outbox.
//
// Usage: fleet_answerer CONFIG OUTBOX MACHINE SOCKET
// It prints one line per answer it sends and per outcome, and runs until it is killed.

#include "app/fleet/Fleet.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>

namespace FleetAnswerer {

/// The question number of a question whose choices end in it ("Alpha 7" ...); 0 for others.
int questionNumber(const tolvan::AttentionItem& item) {
    if (item.choices.empty())
        return 0;
    const std::string& first = item.choices.front();
    return std::atoi(first.substr(first.rfind(' ') + 1).c_str());
}

} // namespace FleetAnswerer

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: fleet_answerer CONFIG OUTBOX MACHINE SOCKET\n";
        return 2;
    }
    const std::string machine = argv[3];
    auto main = std::make_shared<tolvan::ManualMainQueue>();
    tolvan::Fleet fleet(tolvan::TolvanConfig(argv[1]), main, "answerer");
    fleet.commands.onCommandFailed = [](const std::string& text) {
        std::cout << "failed: " << text << std::endl;
    };
    fleet.commands.keepCommands(std::string(argv[2]));
    std::cout << "restored " << fleet.outbox().entries.size() << std::endl;
    fleet.add(machine, tolvan::Endpoint::local(argv[4]));

    std::set<std::string> inFlight; // fingerprints answered in this run with no outcome yet
    std::set<std::string> settled;  // fingerprints whose answer came back as done
    for (;;) {
        main->runFor(0.05);
        // A question that left the queue and is asked again (its agent started over and asks it
        // at the same place) is answered again, as its user would.
        std::set<std::string> queued;
        for (const tolvan::AttentionEntry& entry : fleet.queue())
            queued.insert(entry.id());
        std::erase_if(settled, [&](const std::string& id) { return !queued.contains(id); });
        for (const tolvan::AttentionEntry& entry : fleet.queue()) {
            int k = FleetAnswerer::questionNumber(entry.item);
            if (entry.item.kind != tolvan::AttentionKind::question || k == 0 ||
                entry.item.choices.size() < 3)
                continue;
            std::string id = entry.id();
            if (inFlight.contains(id) || settled.contains(id))
                continue;
            std::string choice = entry.item.choices[static_cast<std::size_t>(k % 3)];
            inFlight.insert(id);
            std::cout << "answer " << entry.item.card.paneID << " " << k << " " << choice
                      << std::endl;
            fleet.answer(entry, choice, std::nullopt, {}, std::nullopt,
                         [&inFlight, &settled, id](const tolvan::AnswerOutcome& outcome) {
                             std::cout << "outcome " << outcome.message() << std::endl;
                             inFlight.erase(id);
                             if (!outcome.isFailure())
                                 settled.insert(id);
                         });
        }
    }
}
