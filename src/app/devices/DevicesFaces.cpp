/*
 * Turns the fleet's state into ready-made strings and flags for the devices view, so that the view
 * needs no rules of its own. view() builds a header for this device, then one section per machine
 * with a row for each other device and its links; the warnings come from the same diagnosis that
 * the copied report uses. Two smaller helpers give the cloud status line at start and the warning
 * text for the strip. The functions keep no state between calls: each result reflects the fleet
 * and the time passed in.
 */
#include "app/devices/DevicesFaces.hpp"

#include "app/devices/DevicesController.hpp"
#include "core/notifications/DeviceDiagnosis.hpp"

namespace tolvan {

namespace devices_faces {
const std::string dot = " \u00B7 ";
} // namespace devices_faces

using namespace devices_faces;

// The comparison is exact, and a kind not listed, an empty one included, gets the desktop symbol.
std::string DevicesFaces::symbol(const std::string& kind) {
    if (kind == "phone")
        return "iphone";
    if (kind == "ipad")
        return "ipad";
    if (kind == "vision")
        return "visionpro";
    if (kind == "watch")
        return "applewatch";
    if (kind == "mac")
        return "laptopcomputer";
    return "desktopcomputer";
}

DevicesFaces::View DevicesFaces::view(const Fleet& fleet, const std::optional<Date>& listUpdated,
                                      Date now, const Tailnet::Reading& tailnet) {
    DevicesController controller(fleet);
    const DevicePresence me = fleet.presence.current();
    View view;
    view.warnings =
        DeviceDiagnosis::warnings(me, controller.deviceDiagnosisMachines(), listUpdated, now);
    view.header = "This " + DevicePresence::kindName(me.kind);
    view.name = me.name;
    view.symbol = symbol(me.kind);
    view.detail = "build " + me.build + dot + "cloud store " + me.cloudStore;
    view.cloudStatus = fleet.cloudStatus();
    if (listUpdated)
        view.listLine = "Machine list written " + DeviceDiagnosis::ago(*listUpdated, now);
    // The tailnet address is for the companion apps, which reach this computer through the cloud
    // store: with the store off a missing client is no problem of anyone's.
    if (me.cloudStore != "off" || tailnet.status)
        view.tailnet = tailnet.row();
    for (const auto& state : fleet.machines()) {
        MachineSection section;
        section.id = state->name();
        section.name = state->name();
        section.via = "via " + state->endpoint().via();
        section.connected = state->connected();
        if (state->connected()) {
            // Only entries whose shell flag is true are left out: flags of true, false and false
            // give "2 agents". A connected machine without a snapshot shows "0 agents".
            std::size_t agents = 0;
            if (state->snapshot())
                for (const auto& agent : state->snapshot()->agents)
                    agents += agent.shell != true ? 1 : 0;
            section.detail = std::to_string(agents) + " agents";
            if (state->panexPing)
                if (const auto* version = state->panexPing->stringMember("version"))
                    section.detail += dot + "panex " + std::string(*version);
        } else {
            // An offline machine that has not reported an error is shown as still connecting.
            section.detail = state->lastError().value_or("connecting");
        }
        for (const ConnectedDevice& device : state->devices) {
            if (device.presence.id == me.id)
                continue; // every machine also reports this device
            DeviceRow row;
            // Rows are identified by the presence id, not the name, so two devices with the same
            // name stay apart.
            row.id = device.presence.id;
            row.name = device.presence.name;
            row.symbol = symbol(device.presence.kind);
            row.connected = device.connected;
            row.status = std::string(device.connected ? "connected " : "gone ") +
                         DeviceDiagnosis::ago(device.since, now) + dot + "build " +
                         device.presence.build + dot + "cloud store " + device.presence.cloudStore;
            // A link that is up shows its route and hides any problem; one that is down shows its
            // problem, or "down" if it has none.
            for (const auto& link : device.presence.links)
                row.links.push_back(
                    {link.machine,
                     link.connected ? "via " + link.via : link.problem.value_or("down"),
                     link.connected});
            section.devices.push_back(std::move(row));
        }
        // The note is kept to connected machines, since an offline one cannot say who reaches it
        // now. As this device was skipped above, a machine that reports only this device gets the
        // note too.
        if (section.connected && section.devices.empty())
            section.none = "No other device connected";
        view.machines.push_back(std::move(section));
    }
    return view;
}

// The off state is tested first, so a configured hub is not mentioned while the cloud is disabled.
// With the cloud on and no hub there is no line to show.
std::optional<std::string> DevicesFaces::cloudStatusAtStart(const std::string& hub,
                                                            bool cloudEnabled) {
    if (!cloudEnabled)
        return "Cloud store off (start Tolvan with TOLVAN_CLOUD=1 to use it)";
    if (!hub.empty())
        return "The cloud store relay runs on the hub, " + hub;
    return std::nullopt;
}

// No list time is passed to the diagnosis, so its result can differ from the warnings in view().
// Warnings "a" and "b" become "a", a line feed and "b"; with none the result is empty, not a blank
// text.
std::optional<std::string> DevicesFaces::stripWarning(const Fleet& fleet, Date now) {
    auto warnings = DeviceDiagnosis::warnings(fleet.presence.current(),
                                              DevicesController(fleet).deviceDiagnosisMachines(),
                                              std::nullopt, now);
    if (warnings.empty())
        return std::nullopt;
    std::string text;
    for (const auto& warning : warnings)
        text += (text.empty() ? "" : "\n") + warning;
    return text;
}

} // namespace tolvan
