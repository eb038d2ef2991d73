// What the message road shares with the rest of the fleet: a pane's draft and the agent's own
// prompt line kept in step by draft edits (typed into the pane, or sent to its open exact prompt
// editor), and the command road's steps for a command its caller made. The sends themselves and
// the prompt mirror are the composer's; the pending messages are PendingMessages'.
//
// Typing goes through the command road, so each edit is journalled once and a resend after a
// reconnect is a duplicate the daemon does not type again.

#include "app/fleet/Fleet.hpp"
#include "core/attention/ScreenReading.hpp"

#include <algorithm>
#include <cctype>

namespace tolvan {

namespace FleetMessages {

// Each char goes through unsigned char because std::tolower is undefined for negative values,
// which bytes above 0x7f are wherever char is signed.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace FleetMessages

// Values ---------------------------------------------------------------------------------------

std::string safeAttachmentName(std::string_view name) {
    // Both separators count on every platform, so "C:\pics\a.png" and "/pics/a.png" both give
    // "a.png". A name that ends in a separator leaves nothing and falls through to "attachment".
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string out;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            out += c;
    // Leading dots and spaces go after the control characters, so a dot that was hidden behind a
    // control character is stripped too. ".profile" becomes "profile", and "..." becomes empty.
    std::size_t start = out.find_first_not_of(". ");
    out = start == std::string::npos ? std::string() : out.substr(start);
    if (out.size() > 200) {
        // Keep whole UTF-8 sequences: never cut before a continuation byte.
        std::size_t cut = 200;
        // Steps back while the first byte to be dropped is a continuation byte. With 199 ASCII
        // bytes and then a three-byte character, out[200] is a continuation byte, so cut moves to
        // 199, the character's lead byte, and the whole character is dropped.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out.empty() ? "attachment" : out;
}

std::string sniffAttachmentType(std::string_view bytes, std::string_view name) {
    // The length is checked before substr, which throws when the offset lies past the end, so
    // short or empty input simply matches nothing.
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
    };
    if (starts("\x89PNG\r\n\x1a\n"))
        return "png";
    if (starts("\xff\xd8\xff"))
        return "jpg";
    if (starts("GIF87a") || starts("GIF89a"))
        return "gif";
    // Bytes 4 to 7 of a RIFF file hold its size, so the two tags around them are tested
    // separately.
    if (starts("RIFF") && starts("WEBP", 8))
        return "webp";
    if (starts("BM"))
        return "bmp";
    // The explicit length of 4 keeps the NUL byte inside each signature; built from the bare
    // literal, the view would end at the NUL.
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return "tiff";
    if (starts("ftypheic", 4) || starts("ftypheix", 4) || starts("ftypmif1", 4))
        return "heic";
    if (starts("%PDF-"))
        return "pdf";
    if (starts(std::string_view("PK\x03\x04", 4)))
        return "zip";
    // The extension is read from the cleaned name, so ".gitignore" turns into "gitignore", has no
    // dot left and gives "bin". "notes.tar.GZ" gives "gz", while "report.v2-final" gives "bin"
    // because of the hyphen.
    std::string base = safeAttachmentName(name);
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot + 1 < base.size() && base.size() - dot - 1 <= 10) {
        std::string extension = FleetMessages::lower(base.substr(dot + 1));
        if (std::all_of(extension.begin(), extension.end(),
                        [](unsigned char c) { return std::isalnum(c) != 0; }))
            return extension;
    }
    return "bin";
}

bool isPictureType(std::string_view type) {
    static const char* pictures[] = {"png",  "jpg",  "jpeg", "gif", "webp",
                                     "heic", "heif", "tiff", "bmp"};
    std::string lowered = FleetMessages::lower(type);
    return std::any_of(std::begin(pictures), std::end(pictures),
                       [&](const char* p) { return lowered == p; });
}

// Drafts, errors and draft edits
// ------------------------------------------------------

void Fleet::setDraft(const AgentRef& ref, std::optional<Draft> draft) {
    // An equal draft stops here, so observers are notified only of real changes.
    if (drafts.get(ref) == draft)
        return;
    drafts.set(ref, draft);
    notify(FleetProperty::drafts);
}

// Replaces the text and carries over the attachments the draft already has. An empty text still
// stores a draft instead of removing it.
void Fleet::setDraftText(const AgentRef& ref, const std::string& text) {
    std::optional<Draft> current = drafts.get(ref);
    setDraft(ref, Draft{text, current ? current->attachments : std::vector<Attachment>{}});
}

// A text sets the pane's error and nullopt clears it. Setting the same text again, or clearing an
// error that is not there, notifies nobody.
void Fleet::setMessageError(const AgentRef& ref, std::optional<std::string> text) {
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
    notify(FleetProperty::messageErrors);
}

// Stores the new text as the pane's draft, then brings the agent's prompt line in step by one of
// three routes: an exact editor that is starting, one that is open, or plain keystrokes. The
// starting case is tested first, and each route records the new text as the prompt's before it
// sends.
void Fleet::editDraft(const AgentRef& ref, const std::string& text) {
    const std::string boxText = drafts.get(ref) ? drafts.get(ref)->text : std::string();
    // When the box already holds this text, only the draft bookkeeping is skipped; the prompt line
    // may still differ and is compared further down.
    if (boxText != text) {
        setDraftText(ref, text);
        lastTyped[ref] = std::chrono::system_clock::now();
        unconfirmedPromptDrafts.insert(ref);
    }
    auto edit = [&](std::optional<std::string> keys, PromptEdit change) {
        return CommandAction(
            CommandActions::Input{ref.pane, std::move(keys), {}, std::move(change)});
    };
    if (startingExactEditors.contains(ref)) {
        // The editor's lease is not known yet: the daemon applies the edit to whichever editor
        // it opens for the pane.
        lastTyped[ref] = std::chrono::system_clock::now();
        std::string from = promptInPanex.contains(ref) ? promptInPanex[ref] : std::string();
        promptInPanex[ref] = text;
        run(ref.machine, edit(std::nullopt, PromptEdit{from, text, {}, true, {}}));
        return;
    }
    if (auto open = exactPromptEditors.find(ref); open != exactPromptEditors.end()) {
        if (open->second.text == text)
            return;
        // The old text is copied before it is overwritten, because the edit carries both where it
        // starts and where it ends.
        std::string from = open->second.text;
        open->second.text = text;
        lastTyped[ref] = std::chrono::system_clock::now();
        promptInPanex[ref] = text;
        run(ref.machine, edit(std::nullopt, PromptEdit{from, text, open->second.leaseID, {}, {}}));
        return;
    }
    // Without an entry the content of the prompt line is unknown, so there is nothing to compute
    // an edit from: the draft is kept and nothing is typed.
    auto typed = promptInPanex.find(ref);
    if (typed == promptInPanex.end() || typed->second == text)
        return;
    unconfirmedPromptDrafts.insert(ref);
    // The time of the latest typing is captured with this send, so that its reply can tell whether
    // anything was typed afterwards.
    std::optional<Date> sentAt;
    if (auto last = lastTyped.find(ref); last != lastTyped.end())
        sentAt = last->second;
    std::string from = typed->second;
    // Recorded before the reply arrives, so that a quick second edit starts from this text. Going
    // from "fix" to "fix it" to "fix its", the second edit is computed from "fix it", not "fix".
    typed->second = text;
    std::optional<PanexAgent> paneAgent = agent(ref);
    std::string agentName = paneAgent ? paneAgent->agent : std::string();
    std::string keys = AgentPrompt::keystrokes(from, text, agentName, inputPlugins);
    if (keys.empty())
        return;
    std::weak_ptr<bool> alive = alive_;
    run(ref.machine, edit(keys, PromptEdit{from, text, {}, {}, {}}), nullptr,
        [this, alive, ref, sentAt, text](const CommandReply& reply) {
            if (!alive.lock())
                return;
            // A failure leaves the draft marked as unconfirmed and reports the daemon's reason, or
            // a general one when it gave none.
            if (reply.status == CommandReply::Status::failed) {
                if (onCommandFailed)
                    onCommandFailed(reply.error.value_or("Typing did not reach the agent"));
                return;
            }
            if (reply.status != CommandReply::Status::done)
                return;
            std::optional<Date> last;
            if (auto found = lastTyped.find(ref); found != lastTyped.end())
                last = found->second;
            std::optional<Draft> draft = drafts.get(ref);
            // Only the reply to the latest edit confirms the draft. If "ab" is typed at t1 and
            // "abc" at t2, the reply for "ab" finds t2 and keeps the mark. The time also catches
            // text that was changed and then changed back.
            if (last == sentAt && (draft ? draft->text : std::string()) == text)
                unconfirmedPromptDrafts.erase(ref);
        });
}

// A command its caller made --------------------------------------------------------------------

std::optional<std::string> Fleet::sendCommand(const Command& command, const std::string& name,
                                              ReplyHandler then) {
    // The return value covers only saving the command: an error means it was not accepted, and
    // `then` is not kept. After nullopt, the outcome comes as a reply.
    if (commandPersistenceError_)
        return commandPersistenceError_;
    try {
        outbox_.add(command, name);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    // Registered after the outbox has taken the command, so a failed save leaves no handler
    // behind, and before delivery, so the handler is in place for any reply.
    commandHandlers_[command.id] = std::move(then);
    if (machine(name)) {
        reapplyOutbox(name);
        deliverCommand(command, name);
    } else {
        // An unknown machine is answered with a failed reply, so the caller hears of it on the
        // same road as other command failures, not through the return value.
        recordReply(CommandReply::failed(command.id, "Machine not found"), name);
    }
    return std::nullopt;
}

// Registers a handler without sending anything. One handler is kept per command id, so a second
// call for the same id replaces the first.
void Fleet::awaitReply(const std::string& id, ReplyHandler then) {
    commandHandlers_[id] = std::move(then);
}

} // namespace tolvan
