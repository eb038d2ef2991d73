#pragma once
// Why the user's devices do not see each other: the cloud environment a program is signed for,
// and warning sentences about a late machine list, mismatched cloud stores and unreachable
// machines.

#include "core/daemon/DeviceRoster.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct CloudStoreReading {
    static constexpr std::string_view key =
        "<key>com.apple.developer.icloud-container-environment</key>";
    /// The environment named after the key in a signature, trimmed and lower-cased;
    /// "development" when there is no usable value.
    static std::string store(std::string_view signature);
    /// The same over the last 16 MiB of an executable; nothing when it cannot be read.
    static std::optional<std::string> storeOfExecutable(const std::string& path);
};

struct DeviceDiagnosis {
    struct Machine {
        std::string name;
        bool connected = false;
        std::optional<std::string> problem;
        std::vector<ConnectedDevice> devices;
    };

    static constexpr long long listInterval = 300;
    static constexpr long long listLate = 1200;

    /// The warnings in order: a late machine list, then per device seen connected (once, at
    /// the first machine reporting it) a store mismatch and its unreachable links, then the
    /// machines this device cannot reach.
    static std::vector<std::string> warnings(const DevicePresence& me,
                                             const std::vector<Machine>& machines,
                                             const std::optional<Date>& listUpdated, Date now);
    /// "just now", "N min ago", "N h ago", "N d ago".
    static std::string ago(Date date, Date now);
};

} // namespace tolvan
