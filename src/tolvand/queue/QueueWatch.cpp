// tolvan-queue: prints a tolvand's attention queue each time it changes, one line per item with
// its kind, agent, pane and question. With --answer it also answers each question with its
// first choice, as a user would from the app, through a durable answer command.

#include "core/attention/AttentionRecords.hpp"
#include "core/commands/Command.hpp"
#include "core/config/AttentionKind.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "platform/Random.hpp"

#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <vector>

using namespace tolvan;

namespace {

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text.size() > 100 ? text.substr(0, 97) + "..." : text;
}

/// Whether the item waits on an answer among its choices: a question, a plan, a permission or a
/// menu. A turn that ended (finished, or stopped on an error) offers suggestions for a next
/// prompt instead.
bool waitsOnAnswer(const AttentionItem& item) {
    return !item.choices.empty() && item.kind != AttentionKind::finished &&
           item.kind != AttentionKind::error;
}

} // namespace

int main(int argc, char** argv) {
    std::string socket = TolvanPaths::daemonSocket();
    bool answer = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--socket" && i + 1 < argc)
            socket = argv[++i];
        else if (arg == "--answer")
            answer = true;
        else {
            std::cerr << "usage: tolvan-queue [--socket <path>] [--answer]\n";
            return 2;
        }
    }
    DaemonClient client(socket);
    std::unique_ptr<DaemonSubscription> subscription;
    try {
        subscription = client.subscribe(std::nullopt);
    } catch (const std::exception& error) {
        std::cerr << "tolvan-queue: " << error.what() << "\n";
        return 1;
    }
    std::cout << "subscribed to tolvand on " << socket << "\n" << std::flush;
    auto start = std::chrono::steady_clock::now();
    std::string previous = "-";
    std::set<std::string> answered;
    int commandNumber = 0;
    try {
        while (auto event = subscription->next()) {
            const auto* kind = event->stringMember("event");
            if (kind && *kind == "command") {
                const JSON* reply = event->member("reply");
                std::cout << "  command reply: " << (reply ? reply->serialized() : "?") << "\n"
                          << std::flush;
                continue;
            }
            if (!kind || *kind != "snapshot")
                continue;
            MachineSnapshot snapshot = MachineSnapshot::decode(*event->member("snapshot"));
            std::string lines;
            for (const AttentionItem& item : snapshot.queue) {
                std::string question =
                    item.questionText().value_or(item.card.lastMessage.value_or(item.card.title));
                lines += "  " + std::string(wireName(item.kind)) + "  " +
                         item.card.agentDisplayName + "  " + item.card.paneID + "  " +
                         oneLine(question) + "\n";
            }
            if (lines == previous)
                continue;
            previous = lines;
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::cout << "[" << static_cast<int>(seconds * 10) / 10.0 << "s] queue of "
                      << snapshot.machine << ": " << snapshot.queue.size() << " item(s)"
                      << (snapshot.panexDownSince ? " (panex is not answering)" : "") << "\n"
                      << lines << std::flush;
            if (!answer)
                continue;
            // An item that left the queue is answered again when it is asked again: its
            // fingerprint then names a new occurrence (an agent that started over), which the
            // daemon tells from the one answered before by the same key.
            std::set<std::string> queued;
            for (const AttentionItem& item : snapshot.queue)
                queued.insert(item.id());
            std::erase_if(answered, [&](const std::string& id) { return !queued.contains(id); });
            for (const AttentionItem& item : snapshot.queue) {
                if (!waitsOnAnswer(item) || answered.contains(item.id()))
                    continue;
                answered.insert(item.id());
                AnswerRequest request;
                request.fingerprint = item.fingerprint;
                request.choice = item.choices.front();
                request.idempotencyKey = item.id();
                request.run = item.run;
                // Every command is a new one, also after this tool starts again (the daemon's
                // journal takes a known identifier for the command it first named); the key
                // keeps a repeat of the same answer from being typed twice.
                Command command{"queue-answer-" + randomUUID() + "-" +
                                    std::to_string(++commandNumber),
                                CommandActions::Answer{request, {}}, std::nullopt};
                std::cout << "  answering " << item.card.paneID << " with \""
                          << item.choices.front() << "\"\n"
                          << std::flush;
                subscription->send("command", *command.encode().asObject());
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "tolvan-queue: " << error.what() << "\n";
        return 1;
    }
    std::cout << "tolvand closed the subscription\n";
    return 0;
}
