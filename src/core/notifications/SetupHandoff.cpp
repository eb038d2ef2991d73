#include "core/notifications/SetupHandoff.hpp"

#include "core/notifications/FleetActivity.hpp"
#include "core/records/TextPattern.hpp"
#include "platform/Text.hpp"

#include <array>
#include <set>

namespace tolvan {

namespace setup_handoff {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    for (auto word : words)
        if (text.find(word) != std::string_view::npos)
            return true;
    return false;
}

std::string join(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += separator;
        out += lines[i];
    }
    return out;
}

std::string deviceLine(const SetupHandoff::Device& device) {
    return SetupHandoff::clean(device.kind, "device") + " " +
           SetupHandoff::clean(device.name, "unnamed") + ", build " +
           SetupHandoff::clean(device.build, "unknown") + ", cloud store " +
           SetupHandoff::clean(device.cloudStore, "unknown");
}

} // namespace setup_handoff

std::string_view SetupHandoff::rawValue(CheckStatus status) {
    switch (status) {
    case CheckStatus::ok:
        return "ok";
    case CheckStatus::warning:
        return "warning";
    case CheckStatus::blocked:
        return "blocked";
    }
    return "";
}

std::optional<SetupHandoff::CheckStatus> SetupHandoff::checkStatus(std::string_view text) {
    for (auto status : {CheckStatus::ok, CheckStatus::warning, CheckStatus::blocked})
        if (rawValue(status) == text)
            return status;
    return std::nullopt;
}

std::string SetupHandoff::normalized(const std::optional<std::string>& value) {
    if (!value)
        return {};
    std::string line = *value;
    for (char& c : line)
        if (c == '\r')
            c = '\n';
    line = line.substr(0, line.find('\n'));
    // Split at white space (any Unicode white space: trimmed() knows it) and join with spaces.
    std::string out;
    std::string word;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t next = i + 1;
        while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80)
            ++next;
        std::string_view character(line.data() + i, next - i);
        if (text::trimmed(character).empty()) {
            if (!word.empty()) {
                out += (out.empty() ? "" : " ") + word;
                word.clear();
            }
        } else {
            word.append(character);
        }
        i = next;
    }
    if (!word.empty())
        out += (out.empty() ? "" : " ") + word;
    return text::trimmed(out);
}

std::string SetupHandoff::clean(const std::optional<std::string>& value,
                                std::string_view fallback) {
    std::string normal = normalized(value);
    if (normal.empty() || containsSensitiveMaterial(normal))
        return std::string(fallback);
    return text::graphemePrefix(normal, 160);
}

bool SetupHandoff::containsSensitiveMaterial(std::string_view value) {
    std::string lower = text::lowercased(value);
    if (setup_handoff::containsAny(lower, {"token", "secret", "password", "passwd", "credential",
                                           "authorization", "bearer", "private key", "api_key",
                                           "apikey", "access_key", "refresh_token", "-----begin"}))
        return true;
    static const TextPattern userInURL(R"(https?://[^/\s]+:[^@\s]+@)");
    static const TextPattern queryValue(R"(https?://\S*\?[^\s=]+=[^\s&]+)");
    static const TextPattern longRun(R"(\b[A-Za-z0-9+/=_\-]{32,}\b)");
    // An AI vendor's secret keys ("sk-") and a cloud vendor's access key ids ("AKIA").
    static const TextPattern vendorKey(R"(\b(sk-[a-z0-9_\-]{12,}|akia[a-z0-9]{12,})\b)");
    return userInURL.find(lower) || queryValue.find(lower) || longRun.find(value) ||
           vendorKey.find(lower);
}

std::string SetupHandoff::setupCheckDetail(const SetupCheck& check) {
    std::vector<std::string> parts;
    for (const auto& part : {normalized(check.title), normalized(check.detail)})
        if (!part.empty())
            parts.push_back(part);
    std::string text = text::lowercased(setup_handoff::join(parts, " "));
    struct Row {
        bool matches;
        std::array<const char*, 3> phrases;
    };
    using setup_handoff::containsAny;
    const Row rows[] = {
        {containsAny(text, {"remote login", "ssh"}),
         {"Remote Login is on", "Remote Login needs attention",
          "Remote Login is off or unavailable"}},
        {containsAny(text, {"cloud store"}),
         {"cloud store is available", "cloud store needs attention",
          "cloud store sign-in is required"}},
        {containsAny(text, {"background daemon", "daemon", "login item"}),
         {"background daemon is running", "background daemon needs attention",
          "background daemon is blocked"}},
        {containsAny(text, {"panex"}) && containsAny(text, {"version"}),
         {"panex protocol matches", "panex protocol needs attention", "panex protocol is blocked"}},
        {containsAny(text, {"panex"}) && containsAny(text, {"install"}),
         {"panex is installed", "panex install needs attention",
          "panex is not installed or not detected"}},
        {containsAny(text, {"integration"}),
         {"agent integration is up to date", "agent integration needs setup",
          "agent integration is blocked"}},
        {containsAny(text, {"override"}),
         {"no blocking panex override is active", "panex override needs attention",
          "panex override is blocking setup"}},
        {containsAny(text, {"applications", "apptranslocation", "download"}),
         {"Tolvan is installed in an expected location",
          "Tolvan is running from a temporary or unusual location",
          "Tolvan must be moved to Applications"}},
        {containsSensitiveMaterial(normalized(check.detail)),
         {"diagnostic details withheld", "diagnostic details withheld",
          "diagnostic details withheld"}},
        {true, {"setup check passed", "setup check needs attention", "setup check is blocked"}},
    };
    for (const auto& row : rows)
        if (row.matches)
            return row.phrases[static_cast<std::size_t>(check.status)];
    return "";
}

std::string SetupHandoff::connectionProblemCategory(const std::optional<std::string>& error) {
    std::string normal = normalized(error);
    if (normal.empty())
        return "connection failed";
    std::string lower = text::lowercased(normal);
    using setup_handoff::containsAny;
    if (containsAny(lower, {"timed out", "timeout", "timedout"}))
        return "timed out";
    if (containsAny(lower, {"permission denied", "unauthorized", "authentication", "auth failed",
                            "not permitted"}))
        return "authentication or permission failed";
    if (containsAny(lower, {"connection refused", "refused"}))
        return "connection refused";
    if (containsAny(lower, {"no route", "network is unreachable", "host is down", "offline"}))
        return "network unavailable";
    if (containsAny(lower, {"could not resolve", "dns", "nodename nor servname",
                            "name or service not known"}))
        return "name resolution failed";
    if (containsAny(lower, {"certificate", "tls", "ssl"}))
        return "certificate or TLS failed";
    if (containsAny(lower, {"broken pipe", "reset by peer", "socket"}))
        return "connection interrupted";
    if (containsSensitiveMaterial(normal))
        return "connection failed with private details withheld";
    return "connection failed";
}

std::string SetupHandoff::setupInstructions(const Device& device,
                                            const std::vector<SetupCheck>& checks) {
    std::vector<std::string> lines{"Tolvan setup instructions",
                                   "",
                                   "Affected device:",
                                   "- " + setup_handoff::deviceLine(device),
                                   "",
                                   "Current setup checks:"};
    if (checks.empty())
        lines.push_back("- No setup checks have been reported yet. Open setup and run Check Again "
                        "before acting on this text.");
    for (const auto& check : checks)
        lines.push_back("- [" + std::string(rawValue(check.status)) + "] " +
                        clean(check.title, "setup check") + ": " + setupCheckDetail(check));
    for (const char* line : {"", "Relevant configuration:"})
        lines.push_back(line);
    lines.push_back("- Build: " + clean(device.build, "unknown"));
    lines.push_back("- Cloud store: " + clean(device.cloudStore, "unknown"));
    for (const char* line :
         {"", "Intended outcome:",
          "- The affected device has no blocked setup checks, can reach panex when required, and "
          "can publish or read Tolvan machines using the same cloud store as the other devices.",
          "", "Verification steps:", "1. Run Check Again in Tolvan setup on the affected device.",
          "2. Confirm no setup row is blocked.",
          "3. Open Devices and confirm the expected machines appear.",
          "4. Relaunch Tolvan on another device and confirm it sees the same machines.", "",
          "This text is for copying only. It does not run a repair or send a message."})
        lines.push_back(line);
    return setup_handoff::join(lines, "\n");
}

std::string SetupHandoff::repairRequest(const DevicePresence& me,
                                        const std::vector<DeviceDiagnosis::Machine>& machines,
                                        const std::optional<Date>& listUpdated, Date now) {
    Device device = Device::from(me);
    std::string kind = clean(DevicePresence::kindName(me.kind), "device");
    std::vector<std::string> observations;
    if (listUpdated && secondsBetween(*listUpdated, now) > DeviceDiagnosis::listLate)
        observations.push_back("The machine list in the cloud store was written " +
                               DeviceDiagnosis::ago(*listUpdated, now) +
                               "; the hub may not be running or may use a different cloud store "
                               "from this " +
                               kind + ".");
    auto machineConnected = [&](const std::string& name) {
        for (const auto& machine : machines)
            if (machine.name == name)
                return machine.connected;
        return false;
    };
    std::set<std::string> seen{me.id};
    for (const auto& machine : machines)
        for (const auto& other : machine.devices) {
            if (!other.connected || !seen.insert(other.presence.id).second)
                continue;
            const auto& presence = other.presence;
            std::string name = clean(presence.name, "another device");
            if (presence.cloudStore != me.cloudStore && presence.cloudStore != "off" &&
                me.cloudStore != "off")
                observations.push_back(name + " uses the " + clean(presence.cloudStore, "unknown") +
                                       " cloud store while this " + kind + " uses " +
                                       clean(me.cloudStore, "unknown") + ".");
            for (const auto& link : presence.links) {
                if (link.connected)
                    continue;
                std::string suffix =
                    machineConnected(link.machine) ? "; this " + kind + " can reach it" : "";
                observations.push_back(name + " cannot reach " + clean(link.machine, "a machine") +
                                       " over " + clean(link.via, "configured route") + suffix +
                                       ". Connection error category: " +
                                       connectionProblemCategory(link.problem) + ".");
            }
        }
    for (const auto& machine : machines)
        if (!machine.connected)
            observations.push_back(
                "This " + kind + " cannot reach " + clean(machine.name, "a machine") +
                ". Connection error category: " + connectionProblemCategory(machine.problem) + ".");

    std::vector<std::string> lines{"Tolvan repair request",
                                   "",
                                   "Affected device:",
                                   "- " + setup_handoff::deviceLine(device),
                                   "",
                                   "Observed problem:"};
    for (const auto& observation : observations)
        lines.push_back("- " + observation);
    if (observations.empty())
        lines.push_back(machines.empty()
                            ? "- No machine list has been received on this device yet."
                            : "- No current device warnings were reported, but help is still "
                              "requested for setup verification.");
    lines.push_back("");
    lines.push_back("Relevant configuration:");
    lines.push_back("- This device: " + setup_handoff::deviceLine(device));
    if (machines.empty()) {
        lines.push_back("- Machines seen: none");
    } else {
        std::vector<std::string> seenMachines;
        for (const auto& machine : machines)
            seenMachines.push_back(clean(machine.name, "unnamed machine") + " (" +
                                   (machine.connected ? "connected" : "offline") + ")");
        lines.push_back("- Machines seen: " + setup_handoff::join(seenMachines, ", "));
    }
    std::set<std::string> described{me.id};
    std::vector<std::string> others;
    for (const auto& machine : machines)
        for (const auto& other : machine.devices)
            if (described.insert(other.presence.id).second)
                others.push_back(setup_handoff::deviceLine(Device::from(other.presence)));
    lines.push_back("- Other devices observed: " +
                    (others.empty() ? std::string("none") : setup_handoff::join(others, "; ")));
    lines.push_back("- Machine list age: " + (listUpdated ? DeviceDiagnosis::ago(*listUpdated, now)
                                                          : std::string("unknown")));
    for (const char* line :
         {"", "Intended outcome:",
          "- Every Tolvan device uses the same cloud store, can reach the listed machines it "
          "should use, and shows the same machine list and cards after refresh.",
          "", "Verification steps:", "1. Open Devices on the affected device.",
          "2. Confirm the warning that caused this request is gone.",
          "3. Confirm each expected machine shows Connected.",
          "4. Relaunch Tolvan on another device and confirm it sees the same machines.", "",
          "This text is for copying only. It does not run a repair or send a message."})
        lines.push_back(line);
    return setup_handoff::join(lines, "\n");
}

} // namespace tolvan
