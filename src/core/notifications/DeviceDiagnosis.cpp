/*
 * Turns device and machine readings into plain sentences about why devices miss each other. One
 * half searches the tail of an executable for the signed cloud environment, by plain text search
 * and without parsing the file format. The other half compares this device's presence with what
 * each machine reports and builds the warnings, using ago for the age of the list and sentence for
 * endings that may come from outside text. No state is kept between calls.
 */
#include "core/notifications/DeviceDiagnosis.hpp"

#include "core/notifications/FleetActivity.hpp"
#include "platform/Text.hpp"

#include <cmath>

#include <cstdio>
#include <memory>
#include <set>

namespace tolvan {

namespace DeviceDiagnosisText {
/// The text with a full stop, unless it ends a sentence already (a reason given in ssh's own
/// words often does): "failed.." reads as a fault.
std::string sentence(std::string text) {
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?'))
        text += '.';
    return text;
}
} // namespace DeviceDiagnosisText

std::string CloudStoreReading::store(std::string_view signature) {
    const std::string fallback = "development";
    std::size_t found = signature.find(key);
    if (found == std::string_view::npos)
        return fallback;
    // Takes the first string element anywhere after the key, so a key followed by
    // "<string>Production</string>" yields "production".
    std::size_t open = signature.find("<string>", found + key.size());
    if (open == std::string_view::npos)
        return fallback;
    // 8 is the length of "<string>", so start is the first byte of the value.
    std::size_t start = open + 8;
    std::size_t close = signature.find("</string>", start);
    // The limit counts bytes before trimming, so surrounding white space uses it up too.
    if (close == std::string_view::npos || close - start > 63)
        return fallback;
    std::string_view value = signature.substr(start, close - start);
    if (!text::isValidUTF8(value))
        return fallback;
    return text::lowercased(text::trimmed(value));
}

// An empty result means the file could not be opened or read; a file that was read but lacks the
// key gives "development" instead. The unique_ptr closes the file on every return path.
std::optional<std::string> CloudStoreReading::storeOfExecutable(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return std::nullopt;
    long size = std::ftell(file.get());
    if (size < 0)
        return std::nullopt;
    // A 20 MiB file is read from offset 4 MiB to its end, while one below 16 MiB is read whole.
    long length = std::min<long>(size, 16L * 1024 * 1024);
    if (std::fseek(file.get(), size - length, SEEK_SET) != 0)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return std::nullopt;
    return store(bytes);
}

std::string DeviceDiagnosis::ago(Date date, Date now) {
    double seconds = std::floor(secondsBetween(date, now));
    // Written as a negated comparison so that NaN is caught as well; converting NaN or a value
    // beyond the long long range would be undefined.
    if (!(seconds < 9.0e18))
        seconds = 9.0e18;
    auto s = static_cast<long long>(seconds);
    // A date in the future gives a negative count and also lands here. Further down, division
    // drops the remainder: 3599 seconds is "59 min ago" and 86400 is "1 d ago".
    if (s < 60)
        return "just now";
    if (s < 3600)
        return std::to_string(s / 60) + " min ago";
    if (s < 86400)
        return std::to_string(s / 3600) + " h ago";
    return std::to_string(s / 86400) + " d ago";
}

std::vector<std::string> DeviceDiagnosis::warnings(const DevicePresence& me,
                                                   const std::vector<Machine>& machines,
                                                   const std::optional<Date>& listUpdated,
                                                   Date now) {
    std::vector<std::string> out;
    // Without a known write time there is no warning, and an age of exactly 1200 seconds does not
    // yet count as late.
    if (listUpdated && secondsBetween(*listUpdated, now) > listLate)
        out.push_back("The machine list in the cloud store was written " + ago(*listUpdated, now) +
                      "; the hub rewrites it every " + std::to_string(listInterval / 60) +
                      " minutes. Either the hub's Tolvan is not running, or it uses a different "
                      "cloud store from this " +
                      DevicePresence::kindName(me.kind) + " (" + me.cloudStore + ").");
    auto machineConnected = [&](const std::string& name) {
        for (const auto& machine : machines)
            if (machine.name == name)
                return machine.connected;
        return false;
    };
    // Starting with this device's own id keeps it from being compared with itself when a machine
    // lists it.
    std::set<std::string> seen{me.id};
    for (const auto& machine : machines)
        for (const auto& device : machine.devices) {
            // The order of the two tests matters: a device that is not connected here is not
            // marked as seen, so a later machine that does have it connected can still report it.
            if (!device.connected || !seen.insert(device.presence.id).second)
                continue;
            const auto& presence = device.presence;
            if (presence.cloudStore != me.cloudStore && presence.cloudStore != "off" &&
                me.cloudStore != "off")
                out.push_back(presence.name + " uses the " + presence.cloudStore +
                              " cloud store and this " + DevicePresence::kindName(me.kind) +
                              " the " + me.cloudStore +
                              " cloud store, so machine lists and cards written by one never "
                              "reach the other.");
            for (const auto& link : presence.links) {
                if (link.connected)
                    continue;
                // Tells a fault on the other device's route from a machine that is down for both.
                // A link to a machine not in the list counts as unreachable from here, so it gets
                // no suffix.
                std::string suffix =
                    machineConnected(link.machine)
                        ? ", though this " + DevicePresence::kindName(me.kind) + " can"
                        : "";
                std::string detail = link.problem ? ": " + *link.problem : "";
                out.push_back(DeviceDiagnosisText::sentence(presence.name + " cannot reach " +
                                                            link.machine + " at " + link.via +
                                                            suffix + detail));
            }
        }
    for (const auto& machine : machines)
        if (!machine.connected)
            out.push_back(DeviceDiagnosisText::sentence(
                "This " + DevicePresence::kindName(me.kind) + " cannot reach " + machine.name +
                (machine.problem ? ": " + *machine.problem : "")));
    return out;
}

} // namespace tolvan
