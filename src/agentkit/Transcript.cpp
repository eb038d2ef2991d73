/*
 * Finds the current turn in a conversation's entries and turns the whole transcript to and from
 * JSON. encode() and write() both take the members beside the entries from encodeBesideEntries()
 * and add "entries" themselves, so the two forms carry the same members. decode() reads these back
 * and throws on the first bad one, without returning a partly filled transcript.
 */
#include "agentkit/Transcript.hpp"

#include "agentkit/JSONCoding.hpp"
#include "agentkit/JSONWriter.hpp"

namespace tolvan {

// The pointer leads into entries, so it must not be used after they change. An entry with the
// event role but no event held is passed over like other timeline events.
const TranscriptEntry* Transcript::lastTurnEntry() const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->role != EntryRole::event ||
            (it->event && it->event->kind == RecordEvent::Kind::scheduledRun))
            return &*it;
    return nullptr;
}

std::vector<TranscriptEntry> Transcript::stepsSinceLastPrompt() const {
    // Stays 0 when no user entry is found, so the scan below then covers the whole list. For user,
    // tool, user, tool, assistant, tool the search stops at index 2, start becomes 3, and the
    // tools at 3 and 5 are returned.
    std::size_t start = 0;
    for (std::size_t i = entries.size(); i-- > 0;)
        if (entries[i].role == EntryRole::user) {
            start = i + 1;
            break;
        }
    std::vector<TranscriptEntry> steps;
    for (std::size_t i = start; i < entries.size(); ++i)
        if (entries[i].role == EntryRole::tool)
            steps.push_back(entries[i]);
    return steps;
}

JSON Transcript::encode() const {
    JSON::Object o = encodeBesideEntries();
    JSON::Array list;
    list.reserve(entries.size());
    for (const TranscriptEntry& entry : entries)
        list.push_back(entry.encode());
    o.insert_or_assign("entries", std::move(list));
    return o;
}

void Transcript::write(JSONWriter& out) const {
    out.objectWith(encodeBesideEntries(), "entries", [&](JSONWriter& w) {
        w.beginArray();
        for (const TranscriptEntry& entry : entries)
            entry.write(w);
        w.endArray();
    });
}

// A new member belongs here and in decode(); added to encode() alone, it would be absent from what
// write() produces.
JSON::Object Transcript::encodeBesideEntries() const {
    JSON::Object o;
    if (pending)
        o.insert_or_assign("pending", pending->encode());
    coding::put(o, "pendingSince", pendingSince);
    coding::put(o, "firstUserPrompt", firstUserPrompt);
    coding::put(o, "lastUserPrompt", lastUserPrompt);
    if (lastAssistantMessage)
        o.insert_or_assign("lastAssistantMessage", JSON(*lastAssistantMessage));
    coding::put(o, "title", title);
    o.insert_or_assign("turnFinished", turnFinished);
    coding::put(o, "errorMessage", errorMessage);
    coding::put(o, "lastActivity", lastActivity);
    coding::put(o, "branch", branch);
    coding::put(o, "liveReply", liveReply);
    coding::put(o, "liveStatus", liveStatus);
    coding::put(o, "runningStep", runningStep);
    coding::put(o, "planFile", planFile);
    coding::put(o, "generation", generation);
    coding::put(o, "entryStart", entryStart);
    coding::put(o, "userEntriesBefore", userEntriesBefore);
    return o;
}

Transcript Transcript::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a transcript");
    Transcript t;
    // Entries come first because the last assistant message below is matched against them.
    for (const JSON& entry : coding::requiredArray(o, "entries"))
        t.entries.push_back(TranscriptEntry::decode(entry));
    if (const JSON* v = coding::optional(o, "pending"))
        t.pending = Pending::decode(*v);
    t.pendingSince = coding::optionalDate(o, "pendingSince");
    t.firstUserPrompt = coding::optionalString(o, "firstUserPrompt");
    t.lastUserPrompt = coding::optionalString(o, "lastUserPrompt");
    if (const JSON* v = coding::optional(o, "lastAssistantMessage")) {
        const SharedString* text = v->asString();
        t.lastAssistantMessage =
            text ? text->kept() : SharedString(coding::string(*v, "lastAssistantMessage"));
        // The wire carries a reply twice when it is also the newest entry; held, it is one text.
        for (std::size_t i = t.entries.size(); i-- > 0;)
            if (t.entries[i].role == EntryRole::assistant) {
                // On equal text the message takes over the entry's shared string, so the
                // separately decoded one can go. Only the newest assistant entry is compared: the
                // loop ends there even when the texts differ.
                if (t.entries[i].text == *t.lastAssistantMessage)
                    t.lastAssistantMessage = t.entries[i].text;
                break;
            }
    }
    t.title = coding::optionalString(o, "title");
    // Besides "entries" this is the one member that must be present; encodeBesideEntries() writes
    // it even when it is false.
    t.turnFinished = coding::requiredBool(o, "turnFinished");
    t.errorMessage = coding::optionalString(o, "errorMessage");
    t.lastActivity = coding::optionalDate(o, "lastActivity");
    t.branch = coding::optionalString(o, "branch");
    t.liveReply = coding::optionalString(o, "liveReply");
    t.liveStatus = coding::optionalString(o, "liveStatus");
    t.runningStep = coding::optionalString(o, "runningStep");
    t.planFile = coding::optionalString(o, "planFile");
    t.generation = coding::optionalString(o, "generation");
    t.entryStart = coding::optionalInt(o, "entryStart");
    t.userEntriesBefore = coding::optionalInt(o, "userEntriesBefore");
    return t;
}

} // namespace tolvan
