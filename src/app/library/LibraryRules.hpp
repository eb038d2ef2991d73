#pragma once
// The saved library's browser and sheet, apart from drawing: the search, the row identities, the
// editor's save rule, what Open Source and Insert do with the fleet, and how an inserted prompt
// joins a draft.

#include "core/library/SavedLibraryItem.hpp"
#include "core/panex/PanexAgent.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvan {

namespace Library {
/// The items whose searchable text holds the trimmed, lower-cased query; all of them for a
/// blank query; the given order kept.
std::vector<SavedLibraryItem> filtered(const std::vector<SavedLibraryItem>& items,
                                       const std::string& query);
/// "prompt:" or "excerpt:" and the id.
std::string rowID(const SavedLibraryItem& item);
/// The empty panel's description: depends on whether the field is empty as typed.
std::string emptyDescription(const std::string& query);
/// Save needs a name that is not blank and a text that is not empty (spaces may be saved).
bool canSave(const std::string& name, const std::string& text, bool saving);

/// The notice Open Source shows, or nothing when the source pane can be opened: the excerpt
/// needs a machine, a pane and a conversation, and the pane's agent must still run that session.
std::optional<std::string> openSourceProblem(const SavedLibraryExcerpt& excerpt,
                                             const std::optional<PanexAgent>& agent);
/// The notice when Insert has nowhere to go.
std::string noAgentNotice();
/// The excerpt page's provenance block: one label and value per present field, in the order
/// Source, Machine, Conversation, Pane, Record, Message (the capture date is not shown).
std::vector<std::pair<std::string, std::string>>
provenanceLines(const SavedLibraryProvenance& provenance);
/// The excerpt page's attachment lines, in stored order: each file name, or its identifier when
/// it has none.
std::vector<std::string> attachmentLines(const SavedLibraryExcerpt& excerpt);
/// A text added to a draft as a paragraph of its own.
std::string appendingParagraph(const std::string& text, const std::string& draft);
} // namespace Library

} // namespace tolvan
