#pragma once
// Small helpers the fleet's files share for names typed by the user and for lists kept in the
// configuration file.

#include "core/config/TolvanConfig.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::FleetLayouts {

/// Spaces and tabs trimmed from both ends (line breaks stay).
std::string trimmed(std::string_view text);
/// A copy of the configuration with `key` set to the texts, written to its file; nothing when
/// the value is refused or the file cannot be written.
std::optional<TolvanConfig> withList(const TolvanConfig& config, std::string_view key,
                                     const std::vector<std::string>& entries);

} // namespace tolvan::FleetLayouts
