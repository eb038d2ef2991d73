#pragma once
// One device's replica of the appearance settings: a last-writer-wins register per appearance
// key. Every device that has seen the same documents ends with the same values, whatever the
// order of the merges. A plain value; the caller serialises its changes.

#include <compare>
#include <cstdint>
#include <exception>
#include <map>
#include <string>

#include "agentkit/JSON.hpp"
#include "core/config/AppearanceSettings.hpp"

namespace tolvan {

/// The error of the appearance replica.
class AppearanceReplicaError : public std::exception {
public:
    enum Failure {
        invalidState,   ///< a replica, document or settings value that is not valid
        clockExhausted, ///< the logical clock cannot advance
    };
    explicit AppearanceReplicaError(Failure failure) : failure_(failure) {}
    Failure failure() const { return failure_; }
    const char* what() const noexcept override;

private:
    Failure failure_;
};

struct AppearanceReplica {
    /// Who wrote a value and when, in logical time. Ordered by counter, then by replica text.
    struct Stamp {
        std::uint64_t counter = 0; ///< 0 for imported older values, 1 or more for edits
        std::string replica;       ///< the writer's id, or "legacy-" and a hash
        bool operator==(const Stamp&) const = default;
        std::strong_ordering operator<=>(const Stamp&) const = default;
    };

    /// One key's value with its stamp.
    struct Register {
        Stamp stamp;
        JSON value;
        bool operator==(const Register&) const = default;
    };

    /// The replicated values: one register per appearance key ever written.
    struct Document {
        std::int64_t version = 1;
        std::map<std::string, Register, std::less<>> fields;

        /// Version 1, and every register's key an appearance key, its value valid for the key
        /// and its stamp's replica 1 to 128 bytes. Counters are not tested.
        bool isValid() const;

        JSON encode() const;
        /// Throws JSONError on a missing or mistyped member.
        static Document decode(const JSON& json);

        bool operator==(const Document&) const = default;
    };

    std::string id; ///< this device's identifier, 1 to 128 bytes when valid
    Document document;

    AppearanceReplica() = default;
    /// A replica with an empty version-1 document.
    explicit AppearanceReplica(std::string id) : id(std::move(id)) {}

    bool isValid() const;
    /// True when some register's stamp names this replica.
    bool hasLocalEdits() const;

    /// The base settings with every key the document holds taking the register's value.
    AppearanceSettings settings(const AppearanceSettings& base) const;

    /// Records the local change from one complete set of settings to another; false when
    /// nothing changed. Throws invalidState (this replica or either settings value not valid) or
    /// clockExhausted, before any change.
    bool edit(const AppearanceSettings& from, const AppearanceSettings& to);

    /// Takes every incoming register whose stamp is larger than the local one; false when none
    /// was taken. Throws invalidState when the incoming document is not valid.
    bool merge(const Document& incoming);

    /// Merges settings kept in the older, unreplicated form under counter 0 and a replica name
    /// derived from their content. Throws invalidState when they are not valid.
    bool importLegacy(const AppearanceSettings& settings);

    JSON encode() const;
    /// Throws JSONError on a missing or mistyped member.
    static AppearanceReplica decode(const JSON& json);

    bool operator==(const AppearanceReplica&) const = default;
};

} // namespace tolvan
