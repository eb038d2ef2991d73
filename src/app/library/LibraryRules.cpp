/*
 * Works out what the library's views show and which actions may go ahead, from the arguments alone
 * and without keeping state. Text is compared lower-cased on both sides, and blankness is judged
 * after trimming. Refusals come back as the sentence to show, so an empty optional means the
 * action may proceed.
 */
#include "app/library/LibraryRules.hpp"

#include "app/composer/ReplyStripRules.hpp"
#include "platform/Text.hpp"

namespace tolvan {

namespace LibraryRulesParts {

// Every script's capitals, by the root locale's rules so that no user's language changes what
// matches ("ÉTÉ" finds "été").
std::string lower(std::string text) {
    return text::lowercased(text);
}

} // namespace LibraryRulesParts

std::vector<SavedLibraryItem> Library::filtered(const std::vector<SavedLibraryItem>& items,
                                                const std::string& query) {
    // The query is matched as one phrase, not word by word: " Fix Bug " becomes "fix bug", which
    // finds "Prefix bug list" but not "bug to fix".
    std::string needle = LibraryRulesParts::lower(ReplyStrip::trimmed(query));
    if (needle.empty())
        return items;
    std::vector<SavedLibraryItem> out;
    for (const SavedLibraryItem& item : items)
        if (LibraryRulesParts::lower(item.searchableText()).find(needle) != std::string::npos)
            out.push_back(item);
    return out;
}

// The prefix keeps the two kinds apart: a prompt and an excerpt that both had the id "7" would
// give "prompt:7" and "excerpt:7".
std::string Library::rowID(const SavedLibraryItem& item) {
    return (item.prompt() ? "prompt:" : "excerpt:") + item.id();
}

std::string Library::emptyDescription(const std::string& query) {
    return query.empty() ? "Save prompts and excerpts to find them here."
                         : "No saved item matches this search.";
}

bool Library::canSave(const std::string& name, const std::string& text, bool saving) {
    return !saving && !ReplyStrip::trimmed(name).empty() && !text.empty();
}

std::optional<std::string> Library::openSourceProblem(const SavedLibraryExcerpt& excerpt,
                                                      const std::optional<PanexAgent>& agent) {
    const SavedLibraryProvenance& source = excerpt.provenance;
    // Checked first because the comparison below dereferences conversationID.
    if (!source.machine || !source.paneID || !source.conversationID)
        return "The source is unavailable. The saved excerpt remains in your Library.";
    // A pane can outlive its conversation, so finding an agent there is not enough: its session
    // must be the one the excerpt was taken from.
    if (!agent || !agent->sessionID || *agent->sessionID != *source.conversationID)
        return "The original conversation is no longer open. The saved excerpt remains in your "
               "Library.";
    return std::nullopt;
}

std::string Library::noAgentNotice() {
    return "Open an agent before inserting a saved prompt.";
}

std::string Library::appendingParagraph(const std::string& text, const std::string& draft) {
    if (ReplyStrip::trimmed(draft).empty())
        return text;
    // A draft that already ends in a blank line is kept whole, leading newlines included.
    if (draft.ends_with("\n\n"))
        return draft + text;
    // The trimmed draft was not empty, so a character other than a newline exists and both
    // searches find one. Only newlines are cut, not spaces: "\nHello\n" with "Bye" gives
    // "Hello\n\nBye".
    std::size_t start = draft.find_first_not_of('\n');
    std::size_t end = draft.find_last_not_of('\n');
    return draft.substr(start, end - start + 1) + "\n\n" + text;
}

std::vector<std::pair<std::string, std::string>>
Library::provenanceLines(const SavedLibraryProvenance& provenance) {
    std::vector<std::pair<std::string, std::string>> lines;
    // The pairs hold pointers to the optional fields, so `*value` tests for presence and `**value`
    // is the string.
    for (const auto& [label, value] :
         {std::pair{"Source", &provenance.sourceTitle}, std::pair{"Machine", &provenance.machine},
          std::pair{"Conversation", &provenance.conversationID},
          std::pair{"Pane", &provenance.paneID}, std::pair{"Record", &provenance.recordID},
          std::pair{"Message", &provenance.messageID}})
        if (*value)
            lines.emplace_back(label, **value);
    return lines;
}

std::vector<std::string> Library::attachmentLines(const SavedLibraryExcerpt& excerpt) {
    std::vector<std::string> lines;
    for (const SavedLibraryAttachmentReference& attachment : excerpt.attachments)
        lines.push_back(attachment.filename.value_or(attachment.identifier));
    return lines;
}

} // namespace tolvan
