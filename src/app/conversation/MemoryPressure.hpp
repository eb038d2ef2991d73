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

/// Hands the allocator's free memory back to the system. After a large release (the pieces of a
/// long message's older form, thousands of small blocks) glibc keeps the freed pages in its
/// heaps, the worker threads' among them, for the next allocations, and the app stayed hundreds
/// of MiB above what it holds; blocks of 1 MiB or more are mapped apart and given back as they
/// go (mapLargeBlocksApart), the small ones only by this. Costs a walk over the free blocks.
void giveBackFreed();

} // namespace tolvan::MemoryPressure
