#pragma once
// The app's small remembered values as the fleet sees them: the shell keeps them in its
// defaults file (written whole, 0600) and hands the fleet this view of it.

#include "agentkit/JSON.hpp"

#include <map>
#include <string>
#include <string_view>

namespace tolvan {

class FleetDefaults {
public:
    virtual ~FleetDefaults() = default;
    /// The stored value; null when there is none.
    virtual JSON value(std::string_view key) const = 0;
    /// Stores the value (null removes it); false when it could not be written.
    virtual bool set(std::string_view key, JSON value) = 0;
};

/// Remembered values that last as long as the object: the fleet's default until the shell
/// gives it the real ones, and a stand-in for tests.
class MemoryDefaults : public FleetDefaults {
public:
    JSON value(std::string_view key) const override {
        auto found = values.find(std::string(key));
        return found == values.end() ? JSON() : found->second;
    }
    bool set(std::string_view key, JSON value) override {
        if (value.isNull())
            values.erase(std::string(key));
        else
            values[std::string(key)] = std::move(value);
        return true;
    }
    std::map<std::string, JSON> values;
};

} // namespace tolvan
