/*
 * Hashes text with 64-bit FNV-1a and prints it in hexadecimal, so empty text gives
 * cbf29ce484222325.
 */
#include "core/config/AttentionTypes.hpp"

#include <fmt/format.h>

namespace tolvan {

std::string fingerprintHash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return fmt::format("{:x}", hash);
}

} // namespace tolvan
