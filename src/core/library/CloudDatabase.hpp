#pragma once
// The cloud the saved library synchronises with, behind two small interfaces: the account of the
// signed-in user and a private database of records in named zones, with server change tags,
// paged change fetches and per-record failures. LocalCloudStore (SQLite) is the implementation
// this machine runs; two devices that open the same store file really sync.

#include "agentkit/JSON.hpp"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

/// A plain field value of a cloud record.
/// A field's value: a text, a 64-bit integer, a date or a list of texts.
using CloudValue = std::variant<std::string, std::int64_t, Date, std::vector<std::string>>;

/// One record: its identity, the server's change tag (absent before the first save), plain
/// fields and encrypted byte fields.
struct CloudRecord {
    std::string recordType;
    std::string zone;
    std::string recordName;
    std::optional<std::string> changeTag;
    std::map<std::string, CloudValue> fields;
    std::map<std::string, std::string> encryptedValues;

    bool operator==(const CloudRecord&) const = default;

    /// The record's system fields (type, zone, name, change tag) as archived bytes.
    std::string encodeSystemFields() const;
    /// A record holding only the system fields of archived bytes; nothing when they do not read.
    static std::optional<CloudRecord> fromSystemFields(std::string_view bytes);

    JSON encode() const;
    static CloudRecord decode(const JSON& json);
};

/// A failure of the cloud, for one record or a whole call.
class CloudError : public std::exception {
public:
    enum class Code { serverRecordChanged, unknownItem, zoneNotFound, notAuthenticated, other };

    CloudError(Code code, std::string message, std::optional<CloudRecord> serverRecord = {});
    Code code() const { return code_; }
    /// For serverRecordChanged: the server's copy.
    const std::optional<CloudRecord>& serverRecord() const { return serverRecord_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Code code_;
    std::string message_;
    std::optional<CloudRecord> serverRecord_;
};

enum class CloudAccountStatus {
    available,
    noAccount,
    restricted,
    couldNotDetermine,
    temporarilyUnavailable
};

/// The signed-in cloud account.
class CloudAccount {
public:
    virtual ~CloudAccount() = default;
    /// Throws CloudError when the status cannot be asked.
    virtual CloudAccountStatus accountStatus() = 0;
    /// The user record's name; throws CloudError(notAuthenticated) without an account.
    virtual std::string userRecordName() = 0;
};

/// The signed-in user's private database.
class CloudDatabase {
public:
    struct SaveResult {
        std::string recordName;
        std::optional<CloudRecord> saved; ///< with its new change tag
        std::optional<CloudError> error;
    };
    struct FetchPage {
        std::vector<CloudRecord> modified;
        /// Names and types of records removed from the zone.
        std::vector<std::pair<std::string, std::string>> deleted;
        std::string changeToken;
        bool moreComing = false;
    };

    virtual ~CloudDatabase() = default;
    /// Creates the zone when missing. Throws CloudError.
    virtual void saveZone(const std::string& zone) = 0;
    /// Saves each record: one without a change tag must be new, one with a tag must carry the
    /// server's current tag (serverRecordChanged with the server's copy otherwise; unknownItem
    /// when the server has none). Throws CloudError for the whole call (no account).
    virtual std::vector<SaveResult> save(const std::vector<CloudRecord>& records) = 0;
    /// Removes records from the zone (unknownItem for a missing one).
    virtual std::vector<std::pair<std::string, std::optional<CloudError>>>
    remove(const std::string& zone, const std::vector<std::string>& recordNames) = 0;
    /// The records changed since `token` (all for none), at most `limit` changes a page.
    /// Throws CloudError (zoneNotFound, notAuthenticated).
    virtual FetchPage fetchChanges(const std::string& zone, const std::optional<std::string>& token,
                                   std::size_t limit) = 0;
};

} // namespace tolvan
