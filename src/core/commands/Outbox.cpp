/*
 * Keeps an ordered list of commands and lays their predicted effects over machine snapshots. An
 * entry enters through add, is flagged by markAttempted, and ends in one of two ways: record drops
 * it on a final reply, or answered keeps it until settleAnswered or expireAnswered drops it.
 * remove and withdraw take entries out early. When two entries share an identifier, the lookups by
 * identifier reach the older one.
 */
#include "core/commands/Outbox.hpp"

#include <algorithm>
#include <chrono>

namespace tolvan {
namespace {

double secondsBetween(Date from, Date to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// The journal must not be null here, since it is read at once. Restored entries keep their
// attempted flag, so canSend and withdraw still treat them as sent, but a held status does not
// come back.
Outbox::Outbox(std::shared_ptr<CommandJournal> store) : journal(std::move(store)) {
    for (CommandJournal::Pending& row : journal->pendingCommands())
        entries.push_back(Entry{std::move(row.machine), std::move(row.command), nullptr,
                                std::nullopt, std::nullopt, row.attempted});
}

Outbox::Entry* Outbox::oldest(const std::string& id) {
    for (Entry& entry : entries)
        if (entry.command.id == id)
            return &entry;
    return nullptr;
}

const Outbox::Entry* Outbox::oldest(const std::string& id) const {
    for (const Entry& entry : entries)
        if (entry.command.id == id)
            return &entry;
    return nullptr;
}

void Outbox::add(const Command& command, const std::string& machine, Prediction predict) {
    if (journal)
        journal->enqueue(command, machine);
    entries.push_back(
        Entry{machine, command, std::move(predict), std::nullopt, std::nullopt, false});
}

void Outbox::markAttempted(const std::string& id) {
    Entry* entry = oldest(id);
    if (!entry)
        return;
    // Only the first attempt writes to the journal; a resend finds the flag already set.
    if (!entry->attempted && journal)
        journal->markAttempted(id);
    entry->attempted = true;
}

bool Outbox::canSend(const std::string& id, bool durablePeer) const {
    const Entry* entry = oldest(id);
    if (!entry)
        return false;
    // A first send is open to every peer. A repeat needs a peer with durable receipts, which can
    // answer it as it did the first; another peer might run the command twice.
    return !entry->attempted || durablePeer;
}

std::optional<Outbox::Entry> Outbox::record(const CommandReply& reply) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& e) { return e.command.id == reply.id; });
    if (found == entries.end())
        return std::nullopt;
    // A reply that is not final leaves the journal row in place, and the status set here makes
    // withdraw refuse the entry from now on.
    if (!reply.isFinal()) {
        found->status = CommandReply::Status::held;
        return *found;
    }
    if (journal)
        journal->removePending({reply.id});
    // Moved out before the erase, which invalidates the iterator.
    Entry removed = std::move(*found);
    entries.erase(found);
    return removed;
}

MachineSnapshot Outbox::apply(const MachineSnapshot& snapshot, const std::string& machine) const {
    MachineSnapshot copy = snapshot;
    // All predictions edit the same copy, so a later one builds on the effect of those before it.
    for (const Entry& entry : entries)
        if (entry.machine == machine && entry.predict)
            entry.predict(copy);
    return copy;
}

std::vector<Command> Outbox::unfinished(const std::string& machine) const {
    std::vector<Command> out;
    for (const Entry& entry : entries)
        if (entry.machine == machine && !entry.answeredAt)
            out.push_back(entry.command);
    return out;
}

bool Outbox::contains(const std::string& id) const {
    return oldest(id) != nullptr;
}

std::vector<Outbox::Entry> Outbox::remove(const std::string& machine) {
    // The identifiers are gathered first so that the journal can drop all rows before the list
    // changes. The split below keeps the relative order in both lists.
    std::vector<std::string> ids;
    for (const Entry& entry : entries)
        if (entry.machine == machine)
            ids.push_back(entry.command.id);
    if (journal)
        journal->removePending(ids);
    std::vector<Entry> removed;
    std::vector<Entry> kept;
    for (Entry& entry : entries)
        (entry.machine == machine ? removed : kept).push_back(std::move(entry));
    entries = std::move(kept);
    return removed;
}

std::optional<Outbox::Entry> Outbox::withdraw(const std::string& id) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& e) { return e.command.id == id; });
    // An attempted command may be in the peer's hands already, and one sent again is answered
    // as the first was: taking it back here would not take it back there.
    if (found == entries.end() || found->attempted || found->status || found->answeredAt)
        return std::nullopt;
    if (journal)
        journal->removePending({id});
    Entry removed = std::move(*found);
    entries.erase(found);
    return removed;
}

void Outbox::answered(const std::string& id, Date at) {
    if (journal)
        journal->removePending({id});
    // The entry outlives its row: apply goes on showing the prediction until an update catches up,
    // while a restart no longer restores the command.
    if (Entry* entry = oldest(id))
        entry->answeredAt = at;
}

void Outbox::settleAnswered(const std::string& machine, const MachineSnapshot& update, Date at,
                            double settle) {
    std::erase_if(entries, [&](const Entry& entry) {
        if (entry.machine != machine || !entry.answeredAt)
            return false;
        if (!entry.predict)
            return true;
        // Running the prediction on a copy of the update tests whether it still changes anything;
        // if not, the update already shows the effect.
        MachineSnapshot predicted = update;
        entry.predict(predicted);
        if (predicted == update)
            return true;
        // With settle at 5, an entry answered at second 100 survives a differing update at 103 and
        // goes with one at 105.
        return secondsBetween(*entry.answeredAt, at) >= settle;
    });
}

void Outbox::expireAnswered(const std::string& machine, Date now, double after) {
    std::erase_if(entries, [&](const Entry& entry) {
        return entry.machine == machine && entry.answeredAt &&
               secondsBetween(*entry.answeredAt, now) >= after;
    });
}

} // namespace tolvan
