#pragma once
// The user's saved prompts and excerpts: the two item records, what an excerpt carries about its
// source and attachments, and the union of both kinds.

#include "agentkit/JSON.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvan {

enum class SavedLibraryItemKind { prompt, excerpt };

/// Both kinds, prompt first.
inline constexpr std::array<SavedLibraryItemKind, 2> allSavedLibraryItemKinds = {
    SavedLibraryItemKind::prompt, SavedLibraryItemKind::excerpt};
/// "prompt" or "excerpt".
std::string_view rawValue(SavedLibraryItemKind kind);
/// The kind of a raw text; nothing for any other text.
std::optional<SavedLibraryItemKind> savedLibraryItemKind(std::string_view text);
/// Throws JSONError for any text but the two raw texts.
SavedLibraryItemKind decodeSavedLibraryItemKind(const JSON& json, std::string_view key);

struct SavedLibraryPrompt {
    std::string id;
    std::string name;
    std::string text;
    Date createdAt;
    Date updatedAt;
    std::int64_t version = 0;

    bool operator==(const SavedLibraryPrompt&) const = default;
    JSON encode() const;
    static SavedLibraryPrompt decode(const JSON& json);
};

struct SavedLibraryProvenance {
    std::optional<std::string> machine;
    std::optional<std::string> conversationID;
    std::optional<std::string> paneID;
    std::optional<std::string> recordID;
    std::optional<std::string> messageID;
    std::optional<std::string> sourceTitle;
    Date capturedAt;

    bool operator==(const SavedLibraryProvenance&) const = default;
    JSON encode() const;
    static SavedLibraryProvenance decode(const JSON& json);
};

struct SavedLibraryAttachmentReference {
    std::string identifier;
    std::optional<std::string> filename;
    std::optional<std::string> contentType;
    std::optional<std::int64_t> byteCount;

    bool operator==(const SavedLibraryAttachmentReference&) const = default;
    JSON encode() const;
    static SavedLibraryAttachmentReference decode(const JSON& json);
};

struct SavedLibraryExcerpt {
    std::string id;
    std::string title;
    std::string text;
    SavedLibraryProvenance provenance;
    std::vector<SavedLibraryAttachmentReference> attachments;
    Date createdAt;
    Date updatedAt;
    std::int64_t version = 0;

    bool operator==(const SavedLibraryExcerpt&) const = default;
    JSON encode() const;
    static SavedLibraryExcerpt decode(const JSON& json);
};

/// One saved item: a prompt or an excerpt.
struct SavedLibraryItem {
    std::variant<SavedLibraryPrompt, SavedLibraryExcerpt> value;

    bool operator==(const SavedLibraryItem&) const = default;

    SavedLibraryItemKind kind() const;
    const std::string& id() const;
    std::int64_t version() const;
    Date updatedAt() const;
    /// A prompt's name and text; an excerpt's title, text and source title; joined by line
    /// feeds (an excerpt without a source title ends with the line feed).
    std::string searchableText() const;

    const SavedLibraryPrompt* prompt() const { return std::get_if<SavedLibraryPrompt>(&value); }
    const SavedLibraryExcerpt* excerpt() const { return std::get_if<SavedLibraryExcerpt>(&value); }

    /// {"kind": ..., "prompt"|"excerpt": payload}.
    JSON encode() const;
    /// Reads "kind" first, then only the payload member it names.
    static SavedLibraryItem decode(const JSON& json);
};

} // namespace tolvan
