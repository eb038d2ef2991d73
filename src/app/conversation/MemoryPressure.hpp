#pragma once
// How short of memory the machine is, read from the kernel's memory summary (/proc/meminfo):
// Linux has no memory-pressure notification an app can subscribe to without privileges, so the
// app looks at the share of memory still available (MemAvailable of MemTotal) from time to time
// and treats a low share as the warning and critical reports other systems send. Acting only
// when the level rises keeps a machine that stays short of memory from emptying caches at every
// look.
//
// Plain functions.

#include <string_view>

namespace tolvan::MemoryPressure {

enum class Level { none, warning, critical };

/// Available below this share of the total is a warning.
inline constexpr double warningShare = 0.10;
/// Available below this share is critical.
inline constexpr double criticalShare = 0.05;

/// The level of a /proc/meminfo text; none when either figure is missing or the total is 0.
Level level(std::string_view meminfo);
/// Whether going from `before` to `now` asks for caches to be emptied.
bool rises(Level before, Level now);

} // namespace tolvan::MemoryPressure
