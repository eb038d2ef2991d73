/*
 * Draws integers, booleans and fractions from one state held in the object. Every draw moves that
 * state on, so the order and kind of calls decide all later values.
 */
#include "layoutkernel/core/math/Random.hpp"

#include "platform/Numbers.hpp"

#include <chrono>

namespace layout {

Random::Random() {
    double seconds =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto millis = tolvan::clampToInteger<std::int64_t>(seconds * 1000.0);
    seed = static_cast<std::uint64_t>(millis) ^ MULTIPLIER;
}

std::int64_t Random::next(int bits) {
    std::uint64_t state = advance();
    if (bits <= 48) {
        int shift = 48 - bits;
        return shift >= 64 ? 0 : static_cast<std::int64_t>(state >> shift);
    }
    int shift = bits - 48;
    return shift >= 64 ? 0 : static_cast<std::int64_t>(state << shift);
}

std::int64_t Random::nextInt() {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(advance() >> 16));
}

std::int64_t Random::nextInt(std::int64_t bound) {
    if (bound <= 0)
        return 0;
    // For a power of two the product keeps the highest bits of the draw: with bound 8, the top 3
    // of 31.
    if ((bound & -bound) == bound)
        return static_cast<std::int64_t>((static_cast<__int128>(bound) * top(31)) >> 31);
    std::int64_t r, v;
    // Redraws when r falls in the incomplete last block, which would favour small results: with
    // bound 3, r = 2147483646 gives v = 0, and the sum 2147483648 turns negative as 32 bits.
    do {
        r = top(31);
        v = r % bound;
    } while (static_cast<std::int32_t>(static_cast<std::uint32_t>(r - v + (bound - 1))) < 0);
    return v;
}

std::int64_t Random::nextLong() {
    auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(advance() >> 16));
    auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(advance() >> 16));
    // The low half is sign-extended, so a negative one borrows from the high half: 1 and -1 give
    // 4294967295.
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::int64_t>(high)) << 32) +
        static_cast<std::uint64_t>(static_cast<std::int64_t>(low)));
}

bool Random::nextBoolean() {
    return (advance() >> 47) != 0;
}

float Random::nextFloat() {
    return static_cast<float>(top(24)) / static_cast<float>(1 << 24);
}

double Random::nextDouble() {
    // 26 and 27 bits make up the 53 that a double holds exactly, so the result stays below 1.
    auto high = static_cast<std::uint64_t>(top(26));
    auto low = static_cast<std::uint64_t>(top(27));
    return static_cast<double>((high << 27) + low) * (1.0 / static_cast<double>(1ULL << 53));
}

} // namespace layout
