#pragma once
// The devices view's texts: the devices report and the repair request, made from this device's
// presence and what each machine's daemon reports of the devices that reach it.

#include "app/fleet/Fleet.hpp"
#include "core/notifications/DeviceDiagnosis.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// Makes the devices view's plain texts from the fleet; nothing here changes the fleet.
/// Threads: main thread only, like the fleet. A controller holds nothing of its own: make one
/// where it is needed (`DevicesController(fleet).devicesReport(...)`).
class DevicesController {
public:
    explicit DevicesController(const Fleet& fleet) : fleet_(fleet) {}

    /// Per machine, in fleet order: its name, connection, last error (also when connected
    /// again) and the devices its daemon reports.
    std::vector<DeviceDiagnosis::Machine> deviceDiagnosisMachines() const;
    /// This device, the machine list's age, each machine with the devices that reach it and
    /// their links, then any warnings; no line feed after the last line.
    std::string devicesReport(const std::optional<Date>& listUpdated, Date now) const;
    /// The set-up hand-off's repair request made from the same inputs.
    std::string repairRequest(const std::optional<Date>& listUpdated, Date now) const;

private:
    const Fleet& fleet_;
};

} // namespace tolvan
