#pragma once
// The layered algorithm's pseudo-random numbers: a 48-bit linear congruential generator, so that
// a layout seeded the same way comes out the same on every machine.

#include "layoutkernel/core/Value.hpp"

#include <cstdint>

namespace layout {

class Random : public Object {
public:
    static constexpr std::uint64_t MULTIPLIER = 0x5DEECE66DULL;
    static constexpr std::uint64_t ADDEND = 0xBULL;
    static constexpr std::uint64_t MASK = (std::uint64_t{1} << 48) - 1;

    /// Seeded from the clock (milliseconds since 1970).
    Random();
    explicit Random(std::int64_t seed) { setSeed(seed); }

    /// The generator state; below 2^48 after every draw.
    std::uint64_t seed = 0;

    /// Restarts the sequence for seed; only its low 48 bits matter.
    void setSeed(std::int64_t newSeed) {
        seed = (static_cast<std::uint64_t>(newSeed) & MASK) ^ MULTIPLIER;
    }
    /// The top `bits` bits of the advanced state.
    std::int64_t next(int bits);
    /// A signed 32-bit value.
    std::int64_t nextInt();
    /// A value in [0, bound); 0 without drawing when bound <= 0.
    std::int64_t nextInt(std::int64_t bound);
    std::int64_t nextLong();
    bool nextBoolean();
    float nextFloat();
    double nextDouble();

private:
    std::uint64_t advance() {
        seed = (seed * MULTIPLIER + ADDEND) & MASK;
        return seed;
    }
    std::int64_t top(int bits) { return static_cast<std::int64_t>(advance() >> (48 - bits)); }
};

} // namespace layout
