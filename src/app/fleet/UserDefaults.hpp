#pragma once
// The app's small remembered values (machine order, folded groups, panel heights, drafts): one
// JSON object in a private file beside the configuration file. A value set is read back at once
// from memory; the file is written behind it by the process's one writer thread, shortly after a
// burst of changes, so a pane switch or a keystroke never waits for the disk. Every write
// rewrites the whole file atomically (a sibling, fsync, rename; mode 0600), so a crash leaves the
// old values or the new ones, and two objects on one path never leave a torn file.
//
// Threads: each object is used from one thread (the main thread); the writer thread only reads
// its values, under their lock.

#include "agentkit/JSON.hpp"
#include "app/fleet/FleetDefaults.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

namespace UserDefaultsParts {
struct Store;
}

class UserDefaults : public FleetDefaults {
public:
    /// Reads the file at `path`; a missing or unreadable file, or one that is not a JSON object,
    /// starts empty (and is replaced at the next write). Values another object in this process
    /// set on the same path are written first, so they are read too. `writeDelay`: seconds from
    /// the first change of a burst to the write that takes the whole burst.
    explicit UserDefaults(std::string path, double writeDelay = 0.25);
    /// Writes what is not written yet and returns once it is (or failed).
    ~UserDefaults() override;
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    /// "defaults.json" in the folder of the configuration file.
    static std::string besideConfig(const std::string& configPath);

    const std::string& path() const;
    /// The stored value; null when there is none.
    JSON value(std::string_view key) const override;
    std::string string(std::string_view key, std::string fallback = "") const;
    double number(std::string_view key, double fallback) const;
    bool boolean(std::string_view key, bool fallback) const;
    /// Stores the value (null removes it) and schedules the file's write. A value the file cannot
    /// hold (a non-finite number) is refused: nothing changes and the answer is false. False too
    /// while the last write failed: the value is kept in memory and goes with the next write.
    bool set(std::string_view key, JSON value) override;

    /// Writes pending values now and returns when the file holds them; false when the write
    /// failed (see lastWriteError()).
    bool flush();
    /// Why the last write failed; nothing once a write succeeded.
    std::optional<std::string> lastWriteError() const;
    /// How many times the file was written (tests watch the coalescing).
    int writes() const;

private:
    std::shared_ptr<UserDefaultsParts::Store> store_;
};

} // namespace tolvan
