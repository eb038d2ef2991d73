#pragma once
// The app's small remembered values (machine order, folded groups, panel heights, drafts): one
// JSON object in a private file beside the configuration file. Every write rewrites the whole
// file atomically, so a crash leaves the old values or the new ones.
//
// Threads: main thread only.

#include "agentkit/JSON.hpp"
#include "app/fleet/FleetDefaults.hpp"

#include <string>
#include <string_view>

namespace tolvan {

class UserDefaults : public FleetDefaults {
public:
    /// Reads the file at `path`; a missing or unreadable file, or one that is not a JSON object,
    /// starts empty (and is replaced at the next write).
    explicit UserDefaults(std::string path);
    /// "defaults.json" in the folder of the configuration file.
    static std::string besideConfig(const std::string& configPath);

    const std::string& path() const { return path_; }
    /// The stored value; null when there is none.
    JSON value(std::string_view key) const override;
    std::string string(std::string_view key, std::string fallback = "") const;
    double number(std::string_view key, double fallback) const;
    bool boolean(std::string_view key, bool fallback) const;
    /// Stores the value and writes the file (mode 0600); a failed write keeps the value in memory
    /// and is reported by the return value.
    bool set(std::string_view key, JSON value) override;

private:
    std::string path_;
    JSON::Object values_;
};

} // namespace tolvan
