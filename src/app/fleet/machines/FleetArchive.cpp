/*
 * Turns the machine links and snapshots into JSON files and back, writing only what differs. Both
 * save() overloads merge into `pending_` on the serial queue, schedule() arms one delayed write
 * when something lasting changed, and write() empties `pending_` and records what reached the disk
 * in `written_` and `writtenLinks_`. flush() runs the same write() without the comparison. load()
 * reads the files directly, outside the queue, so it does not see content still pending, and it
 * leaves the two records untouched.
 */
#include "app/fleet/machines/FleetArchive.hpp"

#include "agentkit/JSONCoding.hpp"
#include "platform/Files.hpp"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <utility>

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
        // Any integer passes here; load() is what turns other versions away.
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
        // One bad link or snapshot loses the whole content, whereas load() skips a bad machine
        // file alone.
        return std::nullopt;
    }
}

// Works on its own copy, so the caller's snapshot keeps the real time and revisions that go into
// the file. Two snapshots taken a minute apart with nothing else changed compare equal after this.
MachineSnapshot MachineArchive::Saved::lasting(MachineSnapshot snapshot) {
    snapshot.takenAt = Date{};
    for (PanexAgent& agent : snapshot.agents)
        agent.revision = 0;
    for (AttentionItem& item : snapshot.queue)
        item.revision = 0;
    return snapshot;
}

MachineArchive::Saved MachineArchive::Saved::lasting() const {
    Saved kept = *this;
    for (auto& [name, snapshot] : kept.snapshots)
        snapshot = lasting(std::move(snapshot));
    return kept;
}

namespace {

/// A machine's name as a file name: letters, digits, '-', '_' and '.' (not leading) stay, every
/// other byte is %XX.
std::string fileNameOf(const std::string& machine) {
    static const char* hex = "0123456789ABCDEF";
    std::string name;
    for (std::size_t i = 0; i < machine.size(); ++i) {
        // Unsigned, because a byte above 127 as a negative char is outside what isalnum() accepts
        // and would index `hex` below zero.
        const auto c = static_cast<unsigned char>(machine[i]);
        // "a/b" becomes "a%2Fb.json": '/' is 0x2F, its high half picks '2' and its low half 'F'.
        // '%' is itself escaped, as %25, so a name that already contains "%2F" does not end up in
        // the file of "a/b".
        if (std::isalnum(c) || c == '-' || c == '_' || (c == '.' && i > 0))
            name += static_cast<char>(c);
        else
            name += {'%', hex[c >> 4], hex[c & 15]};
    }
    return name + ".json";
}

/// One machine's file: {"version":1,"machine":name,"snapshot":...}.
JSON machineJSON(const std::string& name, const MachineSnapshot& snapshot) {
    return JSON::Object{{"version", 1}, {"machine", name}, {"snapshot", snapshot.encode()}};
}

/// The file's text; empty when it cannot be read.
std::string readFileOr(const std::string& path) {
    try {
        return readFile(path);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// `folder_` is computed from `file_`, not from the moved-from parameter, so `file_` has to stay
// declared before it. "conf/machines.json" gives the folder "conf/machines".
MachineArchive::MachineArchive(std::string file, double delay)
    : file_(std::move(file)),
      folder_((std::filesystem::path(file_).parent_path() / std::filesystem::path(file_).stem())
                  .string()),
      delay_(delay) {}

std::shared_ptr<MachineArchive> MachineArchive::beside(const std::string& configPath) {
    std::filesystem::path folder = std::filesystem::path(configPath).parent_path();
    return std::make_shared<MachineArchive>((folder / "machines.json").string());
}

std::string MachineArchive::machineFile(const std::string& machine) const {
    return folder_ + "/" + fileNameOf(machine);
}

void MachineArchive::save(Saved saved) {
    queue_.async([this, saved = std::move(saved)]() mutable {
        pending_.links = std::move(saved.links);
        // The machines the content lacks are gone from it.
        for (const auto& [name, snapshot] : written_)
            if (!saved.snapshots.contains(name))
                pending_.machines[name] = std::nullopt;
        // A machine saved but not yet written is missing from `written_`, so the loop above does
        // not catch it. With A and B pending and new content holding A alone, B is turned into a
        // removal here instead of being written.
        for (auto& [name, snapshot] : pending_.machines)
            if (snapshot && !saved.snapshots.contains(name))
                snapshot.reset();
        for (auto& [name, snapshot] : saved.snapshots)
            pending_.machines[name] = std::move(snapshot);
        schedule();
    });
}

void MachineArchive::save(Change change) {
    queue_.async([this, change = std::move(change)]() mutable {
        // A change without links leaves links that are already pending in place.
        if (change.links)
            pending_.links = std::move(change.links);
        for (auto& [name, snapshot] : change.machines)
            pending_.machines[name] = std::move(snapshot);
        schedule();
    });
}

void MachineArchive::schedule() {
    // A write already armed keeps its time: with a delay of 0.5, saves at 0, 0.2 and 0.4 seconds
    // give one write at 0.5 with the content of the last.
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
        // Cleared even when nothing was written, or no later save could arm a write again.
        scheduled_ = false;
    });
}

bool MachineArchive::lastingChange() const {
    if (pending_.links && (!writtenLinks_ || *pending_.links != *writtenLinks_))
        return true;
    // Only the machines that changed are compared, each with its own last write.
    for (const auto& [name, snapshot] : pending_.machines) {
        auto written = written_.find(name);
        // A removal counts as a change, and so does a machine with no record. As load() fills no
        // records, the first save of a machine after a launch is written even if its file already
        // holds the same.
        if (!snapshot || written == written_.end() || Saved::lasting(*snapshot) != written->second)
            return true;
    }
    return false;
}

void MachineArchive::flush() {
    // Skipping lastingChange() also brings out content that was kept back because only times or
    // revisions moved. A delayed write still armed then finds nothing left to do.
    queue_.sync([this] { write(); });
}

void MachineArchive::write() {
    // Emptied up front, so a machine whose write fails below is not retried until another save
    // names it.
    Change change = std::exchange(pending_, Change{});
    bool wrote = false;
    for (auto& [name, snapshot] : change.machines) {
        const std::string file = machineFile(name);
        if (!snapshot) {
            // The overload with an error code does not throw, and a file that never existed is no
            // error.
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            written_.erase(name);
            wrote = true;
            continue;
        }
        JSON json = machineJSON(name, *snapshot);
        if (!json.writable())
            continue;
        try {
            writePrivateFileAtomically(file, json.serialized());
            // Recorded only once the file is in place: after a failed write the record still shows
            // the old content, so saving the new content again counts as a change. The file gets
            // the full snapshot, the record only its lasting form.
            written_.insert_or_assign(name, Saved::lasting(std::move(*snapshot)));
            wrote = true;
        } catch (const std::exception&) {
            // The previous file stays; the next save writes again.
        }
    }
    // The links come after the machines: one written just above already has its file, so the older
    // snapshot in the links' file does not replace it. The move must also precede the new links'
    // file, which holds no snapshots.
    if (change.links) {
        // The snapshots live in the machines' own files: an earlier version reading this file
        // finds the links and no snapshot, as after a first launch. One it wrote with snapshots
        // has them moved to the machines' files first.
        if (std::optional<JSON> before = JSON::parse(readFileOr(file_), std::nothrow))
            if (std::optional<Saved> earlier = Saved::decode(*before))
                for (const auto& [name, snapshot] : earlier->snapshots)
                    if (!std::filesystem::exists(machineFile(name)))
                        try {
                            writePrivateFileAtomically(machineFile(name),
                                                       machineJSON(name, snapshot).serialized());
                        } catch (const std::exception&) {
                        }
        // Copied, since `change.links` is still needed for the record once the write has
        // succeeded.
        Saved links{1, *change.links, {}};
        JSON json = links.encode();
        try {
            if (json.writable()) {
                writePrivateFileAtomically(file_, json.serialized());
                writtenLinks_ = std::move(change.links);
                wrote = true;
            }
        } catch (const std::exception&) {
        }
    }
    // Counts one for the whole pass, however many files it touched.
    if (wrote)
        writes_.fetch_add(1);
}

std::optional<MachineArchive::Saved> MachineArchive::load() const {
    std::optional<Saved> saved;
    std::error_code failed;
    if (!std::filesystem::exists(file_, failed)) {
        // The links are written when they change: machines' files may come first.
        if (!std::filesystem::is_directory(folder_, failed) ||
            std::filesystem::is_empty(folder_, failed))
            return std::nullopt;
        saved = Saved{};
    } else {
        try {
            std::optional<JSON> json = JSON::parse(readFile(file_), std::nothrow);
            if (json)
                saved = Saved::decode(*json);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (!saved || saved->version != 1)
            return std::nullopt;
    }
    // A missing folder sets `failed` and yields an empty range, so a links' file on its own still
    // loads.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, failed)) {
        if (entry.path().extension() != ".json")
            continue;
        try {
            std::optional<JSON> json = JSON::parse(readFile(entry.path().string()), std::nothrow);
            if (!json)
                continue;
            const JSON::Object& o = coding::object(*json, "machine snapshot");
            if (coding::requiredInt(o, "version") != 1)
                continue;
            // The name comes from the content, so the escaping in the file name never has to be
            // undone.
            std::string name = coding::requiredString(o, "machine");
            MachineSnapshot snapshot = MachineSnapshot::decode(coding::required(o, "snapshot"));
            // An earlier version may have written the machine into the links' file since.
            auto held = saved->snapshots.find(name);
            // On equal times the snapshot from the links' file stays.
            if (held == saved->snapshots.end())
                saved->snapshots.emplace(std::move(name), std::move(snapshot));
            else if (held->second.takenAt < snapshot.takenAt)
                held->second = std::move(snapshot);
        } catch (const std::exception&) {
            // A damaged machine file is left out.
        }
    }
    return saved;
}

} // namespace tolvan
