/*
 * Derives a pressure level from the text of /proc/meminfo and returns freed heap pages to the
 * system. `level` reads two figures through `field` and compares their ratio with the limits, and
 * `rises` compares two such levels.
 */
#include "app/conversation/MemoryPressure.hpp"

#include <charconv>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tolvan::MemoryPressure {

namespace {

/// The number after "name:" at the start of a line, in kB as the kernel writes it.
std::optional<double> field(std::string_view text, std::string_view name) {
    std::size_t at = 0;
    while (at < text.size()) {
        // The last line may lack a line feed; the end is then the text's size, and the step past
        // it ends the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > name.size() && line.substr(0, name.size()) == name &&
            line[name.size()] == ':') {
            std::size_t digits = name.size() + 1;
            while (digits < line.size() && line[digits] == ' ')
                ++digits;
            unsigned long long value = 0;
            const auto [ptr, error] =
                std::from_chars(line.data() + digits, line.data() + line.size(), value);
            // Parsing stops at the unit after the digits. A missing or overflowing number gives
            // nothing, which `level` turns into none.
            if (error != std::errc() || ptr == line.data() + digits)
                return std::nullopt;
            return static_cast<double>(value);
        }
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace

Level level(std::string_view meminfo) {
    const auto total = field(meminfo, "MemTotal");
    const auto available = field(meminfo, "MemAvailable");
    if (!total || !available || *total <= 0)
        return Level::none;
    // Both figures share a unit, so it cancels out: 1200000 of 16000000 is 0.075, a warning.
    // Critical is tested first because such a share is below the warning limit too.
    const double share = *available / *total;
    if (share < criticalShare)
        return Level::critical;
    if (share < warningShare)
        return Level::warning;
    return Level::none;
}

bool rises(Level before, Level now) {
    // Relies on Level being declared from mildest to most severe.
    return static_cast<int>(now) > static_cast<int>(before);
}

void giveBackFreed() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace tolvan::MemoryPressure
