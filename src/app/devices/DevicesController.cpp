// The devices report and the repair request: plain texts the devices view offers for copying,
// made from this device's presence and what each machine's daemon reports of the devices that
// reach it. Nothing here changes the fleet.

#include "app/devices/DevicesController.hpp"

#include "core/notifications/SetupHandoff.hpp"

namespace tolvan {

// Both the report's warnings and the repair request take their machines from here, so the two
// judge the same data.
std::vector<DeviceDiagnosis::Machine> DevicesController::deviceDiagnosisMachines() const {
    std::vector<DeviceDiagnosis::Machine> out;
    for (const auto& state : fleet_.machines())
        out.push_back({state->name(), state->connected(), state->lastError(), state->devices});
    return out;
}

// Ages are all counted from the one `now` passed in, so they agree with each other within a
// report. Each part begins with its own line feed instead of ending with one, which lets optional
// parts drop out without leaving blank lines.
std::string DevicesController::devicesReport(const std::optional<Date>& listUpdated,
                                             Date now) const {
    DevicePresence me = fleet_.presence.current();
    std::string report = "This " + DevicePresence::kindName(me.kind) + ": " + me.name + ", build " +
                         me.build + ", cloud store " + me.cloudStore;
    if (fleet_.cloudStatus())
        report += " (" + *fleet_.cloudStatus() + ")";
    if (listUpdated)
        report += "\nMachine list written " + DeviceDiagnosis::ago(*listUpdated, now);
    for (const auto& state : fleet_.machines()) {
        report += "\n\n" + state->name() + ": " + (state->connected() ? "connected" : "offline") +
                  " via " + state->endpoint().via();
        // An old error of a machine that is connected again is no longer news.
        if (!state->connected() && state->lastError())
            report += " \u2014 " + *state->lastError();
        // Devices are listed for offline machines too, from whatever `devices` still holds. They
        // are indented by two spaces and their links by four, so a device with two links takes
        // three lines.
        for (const ConnectedDevice& device : state->devices) {
            const DevicePresence& seen = device.presence;
            report += "\n  " + DevicePresence::kindName(seen.kind) + " " + seen.name + ": " +
                      (device.connected ? "connected" : "gone") + " since " +
                      DeviceDiagnosis::ago(device.since, now) + ", build " + seen.build +
                      ", cloud store " + seen.cloudStore;
            for (const DevicePresence::Link& link : seen.links) {
                report += "\n    \u2192 " + link.machine + " via " + link.via + ": " +
                          (link.connected ? "up" : "down");
                // Unlike a machine's error above, a link's problem is printed even when the link
                // is up.
                if (link.problem)
                    report += " \u2014 " + *link.problem;
            }
        }
    }
    // The warnings get the same presence and time as the text above, and their heading appears
    // only if there is at least one.
    std::vector<std::string> warnings =
        DeviceDiagnosis::warnings(me, deviceDiagnosisMachines(), listUpdated, now);
    if (!warnings.empty()) {
        report += "\n\nWarnings:";
        for (const std::string& warning : warnings)
            report += "\n  \u2022 " + warning;
    }
    return report;
}

// Passes on the raw inputs, not the finished report, so a change to the report's wording does not
// alter the request.
std::string DevicesController::repairRequest(const std::optional<Date>& listUpdated,
                                             Date now) const {
    return SetupHandoff::repairRequest(fleet_.presence.current(), deviceDiagnosisMachines(),
                                       listUpdated, now);
}

} // namespace tolvan
