#include "app/administration/ServerHandoff.hpp"

#include "app/administration/AdminTexts.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/FleetCalls.hpp"
#include "platform/Text.hpp"

namespace tolvan {

namespace {

/// The daemon waits this long for the replacement to take over.
constexpr double kHandoffSeconds = 25;

bool reportsLiveHandoff(const MachineState& m) {
    if (!m.panexPing)
        return false;
    const JSON* capabilities = m.panexPing->member("capabilities");
    const JSON* live = capabilities ? capabilities->member("live_handoff") : nullptr;
    return live && live->asBool() && *live->asBool();
}

} // namespace

JSON::Object HandoffParams::json() const {
    JSON::Object out;
    if (expectedProtocol)
        out["expected_protocol"] = static_cast<double>(*expectedProtocol);
    if (expectedVersion)
        out["expected_version"] = *expectedVersion;
    if (importExe)
        out["import_exe"] = *importExe;
    return out;
}

std::variant<std::optional<std::uint32_t>, std::monostate>
parseExpectedProtocol(std::string_view text) {
    if (text.empty())
        return std::optional<std::uint32_t>{};
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::monostate{};
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::monostate{};
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull)
            return std::monostate{};
    }
    if (negative && value != 0)
        return std::monostate{};
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
}

std::variant<HandoffParams, std::string> handoffParams(const std::string& executable,
                                                       const std::string& version,
                                                       const std::string& protocol) {
    // Any white space the platform knows at either end (a pasted path may carry a no-break space
    // or a line separator), not only ASCII's.
    std::string exe = text::trimmed(executable), ver = text::trimmed(version),
                proto = text::trimmed(protocol);
    if (exe.find('\0') != std::string::npos || ver.find('\0') != std::string::npos)
        return std::string(kHandoffNul);
    auto parsed = parseExpectedProtocol(proto);
    if (std::holds_alternative<std::monostate>(parsed))
        return std::string(kHandoffProtocol);
    HandoffParams params;
    params.expectedProtocol = std::get<0>(parsed);
    if (!ver.empty())
        params.expectedVersion = ver;
    if (!exe.empty())
        params.importExe = exe;
    return params;
}

HandoffPhase handoffOutcome(const CallResult& result) {
    using Kind = HandoffPhase::Kind;
    if (const auto* failure = callFailure(result)) {
        if (failure->code == "machine_changed")
            return {Kind::uncertain, kHandoffMachineChanged};
        std::string code =
            panexErrorCode(failure->description).value_or(failure->code.value_or(""));
        std::string detail = failureText(*failure);
        if (code == "handoff_failed" || code == "unknown_method")
            return {Kind::refused, detail};
        return {Kind::uncertain, kHandoffNoResult + detail};
    }
    const JSON& answer = std::get<JSON>(result);
    const JSON* type = answer.member("type");
    const auto* text = type ? type->asString() : nullptr;
    if (text && std::string_view(*text) == "ok")
        return {Kind::confirmed, {}};
    return {Kind::uncertain, kHandoffUnreadable};
}

bool ServerHandoff::canReview(const Fleet& fleet) const {
    const MachineState* m = fleet.machine(machine_);
    return m && m->connected() && reportsLiveHandoff(*m) &&
           phase.kind != HandoffPhase::Kind::running;
}

std::string ServerHandoff::availabilityNote(const Fleet& fleet) const {
    const MachineState* m = fleet.machine(machine_);
    if (!m || !m->connected())
        return "This machine is disconnected. Reconnect before replacing its server.";
    if (!reportsLiveHandoff(*m))
        return "This server has not reported live handoff support. Check its version first.";
    return {};
}

void ServerHandoff::review(const Fleet& fleet) {
    const MachineState* m = fleet.machine(machine_);
    if (!m || !canReview(fleet))
        return;
    confirmation.reset();
    auto params = handoffParams(executable, expectedVersion, expectedProtocol);
    if (const auto* refusal = std::get_if<std::string>(&params)) {
        phase = {HandoffPhase::Kind::refused, *refusal};
        notify();
        return;
    }
    confirmation = Confirmation{++reviews_, m->instanceID(), m->connectionGeneration(),
                                std::get<HandoffParams>(params)};
    notify();
}

void ServerHandoff::cancel() {
    confirmation.reset();
    notify();
}

void ServerHandoff::confirm(Fleet& fleet) {
    if (!confirmation || phase.kind == HandoffPhase::Kind::running)
        return;
    Confirmation pinned = *confirmation;
    confirmation.reset();
    const MachineState* m = fleet.machine(machine_);
    if (!canReview(fleet) || !m || m->instanceID() != pinned.instance ||
        m->connectionGeneration() != pinned.connection) {
        phase = {HandoffPhase::Kind::refused, kHandoffConnectionChanged};
        notify();
        return;
    }
    phase = {HandoffPhase::Kind::running, {}};
    notify();
    // The call holds the model until it has set the outcome, even when no view shows it now.
    auto self = shared_from_this();
    FleetCalls(fleet).daemonRequest(
        machine_, "panex",
        JSON::Object{{"method", "server.live_handoff"}, {"params", JSON(pinned.params.json())}},
        kHandoffSeconds, [self, &fleet, pinned](const CallResult& result) {
            const MachineState* now = fleet.machine(self->machine_);
            if (!now || now->instanceID() != pinned.instance)
                self->phase = {HandoffPhase::Kind::uncertain, kHandoffMachineChanged};
            else
                self->phase = handoffOutcome(result);
            self->notify();
        });
}

} // namespace tolvan
