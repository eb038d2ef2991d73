#include "app/fleet/machines/FleetArchive.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Files.hpp"

#include <chrono>
#include <filesystem>

namespace tolvan {

JSON CloudMachine::encode() const {
    return JSON::Object{{"label", label},
                        {"target", target.encode()},
                        {"platform", platform},
                        {"updatedAt", isoDateText(updatedAt)}};
}

CloudMachine CloudMachine::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "CloudMachine");
    CloudMachine machine;
    machine.label = coding::requiredString(o, "label");
    machine.target = BridgeTarget::decode(coding::required(o, "target"));
    machine.platform = coding::requiredString(o, "platform");
    machine.updatedAt = coding::date(coding::required(o, "updatedAt"), "updatedAt");
    return machine;
}

JSON MachineArchive::Saved::encode() const {
    JSON::Object snapshotsJSON;
    for (const auto& [name, snapshot] : snapshots)
        snapshotsJSON.insert_or_assign(name, snapshot.encode());
    return JSON::Object{
        {"version", version}, {"links", coding::encodeList(links)}, {"snapshots", snapshotsJSON}};
}

std::optional<MachineArchive::Saved> MachineArchive::Saved::decode(const JSON& json) {
    try {
        const JSON::Object& o = coding::object(json, "machine archive");
        Saved saved;
        saved.version = coding::requiredInt(o, "version");
        saved.links =
            coding::list<CloudMachine>(coding::requiredArray(o, "links"),
                                       [](const JSON& j) { return CloudMachine::decode(j); });
        const JSON::Object& snapshots =
            coding::object(coding::required(o, "snapshots"), "snapshots");
        for (const auto& [name, snapshot] : snapshots)
            saved.snapshots.emplace(std::string(name), MachineSnapshot::decode(snapshot));
        return saved;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

MachineArchive::Saved MachineArchive::Saved::lasting() const {
    Saved kept = *this;
    for (auto& [name, snapshot] : kept.snapshots) {
        snapshot.takenAt = Date{};
        for (PanexAgent& agent : snapshot.agents)
            agent.revision = 0;
        for (AttentionItem& item : snapshot.queue)
            item.revision = 0;
    }
    return kept;
}

MachineArchive::MachineArchive(std::string file, double delay)
    : file_(std::move(file)), delay_(delay) {}

std::shared_ptr<MachineArchive> MachineArchive::beside(const std::string& configPath) {
    std::filesystem::path folder = std::filesystem::path(configPath).parent_path();
    return std::make_shared<MachineArchive>((folder / "machines.json").string());
}

void MachineArchive::save(Saved saved) {
    queue_.async([this, saved = std::move(saved)]() mutable {
        pending_ = std::move(saved);
        if (scheduled_ || !lastingChange())
            return;
        scheduled_ = true;
        auto when =
            SerialQueue::Clock::now() + std::chrono::duration_cast<SerialQueue::Clock::duration>(
                                            std::chrono::duration<double>(delay_));
        queue_.asyncAt(when, [this] {
            // Decided again: a flush meanwhile may have written what this write was for.
            if (lastingChange())
                write();
            scheduled_ = false;
        });
    });
}

bool MachineArchive::lastingChange() const {
    return pending_ && (!written_ || pending_->lasting() != *written_);
}

void MachineArchive::flush() {
    queue_.sync([this] { write(); });
}

void MachineArchive::write() {
    if (!pending_)
        return;
    Saved saved = std::move(*pending_);
    pending_.reset();
    JSON json = saved.encode();
    if (!json.writable())
        return;
    try {
        writePrivateFileAtomically(file_, json.serialized());
        written_ = saved.lasting();
        writes_.fetch_add(1);
    } catch (const std::exception&) {
        // The previous file stays; the next save writes again.
    }
}

std::optional<MachineArchive::Saved> MachineArchive::load() const {
    std::optional<Saved> saved;
    try {
        std::optional<JSON> json = JSON::parse(readFile(file_), std::nothrow);
        if (json)
            saved = Saved::decode(*json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!saved || saved->version != 1)
        return std::nullopt;
    return saved;
}

} // namespace tolvan
