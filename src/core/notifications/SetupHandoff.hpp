#pragma once
// The two plain-text documents the user copies and hands to whoever helps them: a device's
// set-up instructions with its checklist, and a repair request with the problems this device
// sees. Every outside value is cleaned to one line of at most 160 characters, with anything that
// looks like a credential replaced by a neutral word, and errors reduced to fixed phrases.

#include "core/notifications/DeviceDiagnosis.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

struct SetupHandoff {
    struct Device {
        std::string name;
        std::string kind;
        std::string build;
        std::string cloudStore;

        bool operator==(const Device&) const = default;
        static Device from(const DevicePresence& presence) {
            return {presence.name, presence.kind, presence.build, presence.cloudStore};
        }
    };

    enum class CheckStatus { ok, warning, blocked };
    static std::string_view rawValue(CheckStatus status);
    static std::optional<CheckStatus> checkStatus(std::string_view text);

    struct SetupCheck {
        std::string title;
        std::string detail;
        CheckStatus status = CheckStatus::ok;
        bool operator==(const SetupCheck&) const = default;
    };

    static std::string setupInstructions(const Device& affectedDevice,
                                         const std::vector<SetupCheck>& checks);
    static std::string repairRequest(const DevicePresence& me,
                                     const std::vector<DeviceDiagnosis::Machine>& machines,
                                     const std::optional<Date>& listUpdated, Date now);

    // The steps, public for their tests.
    /// The first line, white space runs collapsed, trimmed; empty for nothing.
    static std::string normalized(const std::optional<std::string>& value);
    /// Normalized and cut to 160 characters; the fallback when empty or sensitive.
    static std::string clean(const std::optional<std::string>& value, std::string_view fallback);
    static bool containsSensitiveMaterial(std::string_view text);
    static std::string setupCheckDetail(const SetupCheck& check);
    static std::string connectionProblemCategory(const std::optional<std::string>& error);
};

} // namespace tolvan
