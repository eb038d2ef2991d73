#pragma once
// The whole state of one account's saved library (the content of its file): items, tombstones,
// pending changes, conflict copies and the sync state, with the library's shared JSON coder and
// its error type.

#include "core/library/SavedLibraryItem.hpp"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tolvan {

/// The file- and record-name-safe Base64: "-" and "_" for "+" and "/", no padding.
struct Base64URL {
    static std::string encode(std::string_view bytes);
    /// Nothing for a character outside the alphabet or a length that leaves one over.
    static std::optional<std::string> decode(std::string_view text);
};

/// The library's JSON text: pretty-printed, members sorted by name.
std::string savedLibraryJSONText(const JSON& value);
/// Standard Base64 bytes; throws JSONError naming `key` for invalid text.
std::string decodeLibraryBytes(const JSON& value, std::string_view key);

struct SavedLibraryTombstone {
    std::string id;
    SavedLibraryItemKind kind = SavedLibraryItemKind::prompt;
    std::int64_t version = 0;
    Date deletedAt;
    std::string deviceID;

    bool operator==(const SavedLibraryTombstone&) const = default;
    JSON encode() const;
    static SavedLibraryTombstone decode(const JSON& json);
};

/// One item's state as exchanged with the cloud: the item, or the fact of its deletion.
struct SavedLibraryRemoteRecord {
    static constexpr std::string_view recordNamePrefix = "library";

    SavedLibraryItemKind kind = SavedLibraryItemKind::prompt;
    std::string id;
    std::optional<SavedLibraryItem> item;
    std::optional<std::int64_t> deletedVersion;
    std::string deviceID;
    Date modifiedAt;
    std::optional<std::string> operationID;
    std::optional<std::string> serverChangeTag;
    std::optional<std::string> serverRecordSystemFields;

    bool operator==(const SavedLibraryRemoteRecord&) const = default;

    static SavedLibraryRemoteRecord upsert(const SavedLibraryItem& item, std::string deviceID,
                                           Date modifiedAt,
                                           std::optional<std::string> operationID = {});
    static SavedLibraryRemoteRecord deletion(SavedLibraryItemKind kind, std::string id,
                                             std::int64_t version, std::string deviceID,
                                             Date modifiedAt,
                                             std::optional<std::string> operationID = {});

    /// "library-<kind>-v1-" + Base64URL of the id.
    static std::string recordName(SavedLibraryItemKind kind, std::string_view id);
    /// The kind and id of a record name; nothing when it does not parse or is not UTF-8.
    static std::optional<std::pair<SavedLibraryItemKind, std::string>>
    parseRecordName(std::string_view name);

    std::string recordName() const { return recordName(kind, id); }
    /// The item's version, else the deleted version, else 0.
    std::int64_t version() const;

    JSON encode() const;
    static SavedLibraryRemoteRecord decode(const JSON& json);
};

struct SavedLibraryPendingChange {
    enum class Operation { upsert, remove };

    std::string id;
    Operation operation = Operation::upsert;
    SavedLibraryRemoteRecord record;
    Date queuedAt;
    std::string accountGeneration;

    bool operator==(const SavedLibraryPendingChange&) const = default;
    /// "upsert" or "delete".
    JSON encode() const;
    static SavedLibraryPendingChange decode(const JSON& json);
};

struct SavedLibraryConflictCopy {
    std::string id;
    SavedLibraryItem local;
    std::optional<SavedLibraryItem> remote;
    std::optional<std::int64_t> remoteDeletedVersion;
    Date recordedAt;
    std::string deviceID;

    bool operator==(const SavedLibraryConflictCopy&) const = default;
    JSON encode() const;
    static SavedLibraryConflictCopy decode(const JSON& json);
};

struct SavedLibrarySyncState {
    std::optional<std::string> engineState;
    std::optional<Date> lastSyncAt;
    std::optional<std::string> lastError;
    std::map<std::string, std::string> recordSystemFields;

    bool operator==(const SavedLibrarySyncState&) const = default;
    JSON encode() const;
    static SavedLibrarySyncState decode(const JSON& json);
};

struct SavedLibrarySnapshot {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string accountID;
    std::string accountGeneration;
    std::map<std::string, SavedLibraryPrompt> prompts;
    std::map<std::string, SavedLibraryExcerpt> excerpts;
    std::map<std::string, SavedLibraryTombstone> tombstones;
    std::vector<SavedLibraryPendingChange> pendingChanges;
    std::vector<SavedLibraryConflictCopy> conflicts;
    SavedLibrarySyncState syncState;

    bool operator==(const SavedLibrarySnapshot&) const = default;

    /// An empty snapshot of the account with a fresh generation.
    static SavedLibrarySnapshot empty(std::string accountID);

    JSON encode() const;
    /// Every member is required; throws JSONError naming the offending member.
    static SavedLibrarySnapshot decode(const JSON& json);
};

/// The saved library's failures; what() is the message the user sees.
class SavedLibraryStoreError : public std::exception {
public:
    struct MissingPrompt {
        std::string id;
        bool operator==(const MissingPrompt&) const = default;
    };
    struct MissingExcerpt {
        std::string id;
        bool operator==(const MissingExcerpt&) const = default;
    };
    struct UnsupportedSchema {
        std::int64_t version;
        bool operator==(const UnsupportedSchema&) const = default;
    };
    struct AccountMismatch {
        std::string expected;
        std::string found;
        bool operator==(const AccountMismatch&) const = default;
    };
    struct DeletedItem {
        SavedLibraryItemKind kind;
        std::string id;
        bool operator==(const DeletedItem&) const = default;
    };
    using Value = std::variant<MissingPrompt, MissingExcerpt, UnsupportedSchema, AccountMismatch,
                               DeletedItem>;

    explicit SavedLibraryStoreError(Value value);
    const Value& value() const { return value_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool operator==(const SavedLibraryStoreError& other) const { return value_ == other.value_; }

private:
    Value value_;
    std::string message_;
};

} // namespace tolvan
