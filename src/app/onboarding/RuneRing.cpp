/*
 * Works out the sparkle's outline and the ring's drawing plan from sizes and progress values,
 * without painting anything. The plan lays out arcs and ticks first, then sizes the letters, and
 * once the ring is more than half drawn asks RunePhrases::rewrite which character sits in each
 * place. The ring's `turn` does not enter the coordinates: whoever paints the plan has to apply
 * it. The fixed phrases are the only state kept between calls.
 */
#include "app/onboarding/RuneRing.hpp"

#include "core/records/Characters.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvan {

namespace rune_ring {

/// Whole part of a non-negative value; NaN and negatives give 0, so no undefined cast happens.
long wholePart(double value) {
    if (!(value > 0))
        return 0;
    // The cap brings an infinite value down to 1e12 before the cast.
    return static_cast<long>(std::floor(std::min(value, 1e12)));
}

} // namespace rune_ring

double unitFraction(double value) {
    // A NaN counts as 0, like a negative value.
    if (!(value > 0))
        return 0;
    return std::min(value, 1.0);
}

RunePhrase RunePhrases::characters(std::string_view text) {
    RunePhrase phrase;
    // Each piece is copied into its own string, so the phrase does not depend on `text`, which is
    // a temporary when bound calls this.
    for (std::string_view character : characters::split(text))
        phrase.emplace_back(character);
    return phrase;
}

const RunePhrase& RunePhrases::banner() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const RunePhrase phrase = characters("SEE WHICH AGENTS NEED YOU ✦ ON EVERY MACHINE ✦ ");
    return phrase;
}

const RunePhrase& RunePhrases::gate() {
    static const RunePhrase phrase = characters("OPEN THE GATE ✦ REMOTE LOGIN ✦ ");
    return phrase;
}

const RunePhrase& RunePhrases::scan() {
    static const RunePhrase phrase = characters("SCAN WITH YOUR PHONE ✦ SAME CLOUD STORE ✦ ");
    return phrase;
}

RunePhrase RunePhrases::bound(std::string_view deviceName) {
    return characters(text::uppercased(deviceName) + " ✦ BOUND TO THIS COMPUTER ✦ ");
}

RunePhrase RunePhrases::rewrite(const std::optional<RunePhrase>& previous, const RunePhrase& phrase,
                                long glyphCount, double rewrite) {
    RunePhrase placed;
    // An empty phrase has to leave here, as the modulo below would divide by zero.
    if (glyphCount <= 0 || phrase.empty())
        return placed;
    // With 10 slots and a rewrite of 0.25, 2.5 becomes 2: slots 0 and 1 take the new phrase.
    const long split = rune_ring::wholePart(unitFraction(rewrite) * glyphCount);
    const bool hasPrevious = previous && !previous->empty();
    placed.reserve(static_cast<std::size_t>(glyphCount));
    for (long i = 0; i < glyphCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Both phrases are indexed from slot 0 and wrap at their own length, so a letter keeps its
        // slot while the split passes.
        if (i < split || !hasPrevious)
            placed.push_back(phrase[at % phrase.size()]);
        else
            placed.push_back((*previous)[at % previous->size()]);
    }
    return placed;
}

Sparkle::Path Sparkle::path(double x, double y, double width, double height) {
    const double cx = x + width / 2;
    const double cy = y + height / 2;
    const double r = std::min(width, height) / 2;
    // Control points this close to the centre pinch the sides inwards. In a 100 by 100 square r is
    // 50 and k is 6.
    const double k = 0.12 * r;
    return {{cx, cy - r},
            {{{{cx + k, cy - k}, {cx + r, cy}},
              {{cx + k, cy + k}, {cx, cy + r}},
              {{cx - k, cy + k}, {cx - r, cy}},
              {{cx - k, cy - k}, {cx, cy - r}}}}};
}

RuneRing::Plan RuneRing::plan(double width, double height) const {
    Plan plan;
    const double drawnPart = unitFraction(drawn);
    // The margin of 2 leaves room for the outer arc's stroke, which reaches 0.75 beyond R.
    const double R = std::min(width, height) * 0.5 - 2;
    plan.radius = R;
    // The two arcs grow from opposite ends in opposite directions.
    plan.outer = {R, -90, 360 * drawnPart, 0.75, 1.5};
    plan.inner = {0.9 * R, 90, -360 * drawnPart, 0.35, 1};

    // A full ring has 96 ticks, 3.75 degrees apart from the top, and every eighth is major. Half
    // drawn, it has the first 48.
    const long ticks = rune_ring::wholePart(drawnPart * 96);
    for (long i = 0; i < ticks; ++i) {
        const bool major = i % 8 == 0;
        plan.ticks.push_back({static_cast<double>(i) * 360 / 96 - 90, (major ? 0.925 : 0.95) * R,
                              0.985 * R, major ? 0.85 : 0.4, major ? 1.5 : 0.75, major});
    }

    plan.textRadius = 0.8 * R;
    // The floor of 7 keeps letters legible in small rings, where it leaves fewer slots. For R =
    // 100 the text circle is about 502.7 long and a slot 6.65, which gives 75.
    plan.fontSize = std::max(0.052 * R, 7.0);
    plan.letterSlots =
        rune_ring::wholePart(plan.textRadius * 2 * std::numbers::pi / (plan.fontSize * 0.95));
    if (drawnPart <= 0.5 || phrase.empty())
        return plan;
    // The letters fade in over the second half of the drawing, up to 0.7; at 0.75 drawn they stand
    // at 0.35.
    plan.glyphOpacity = (drawnPart - 0.5) * 2 * 0.7;
    const long length = static_cast<long>(phrase.size());
    // Only whole repeats are placed, so the new phrase closes cleanly at the top: 31 characters in
    // 75 slots give 2 repeats, 62 letters. A phrase longer than the slots is still placed once, in
    // full.
    const long repeats = std::max(1L, plan.letterSlots / length);
    const RunePhrase placed =
        RunePhrases::rewrite(previousPhrase, phrase, length * repeats, rewrite);
    const double count = static_cast<double>(placed.size());
    for (std::size_t k = 0; k < placed.size(); ++k) {
        // The letters spread evenly over their own count, not over the slots. Zero degrees is the
        // top here, unlike for arcs and ticks, hence sine for x and negative cosine for y: the
        // first letter sits at (0, -textRadius).
        const double degrees = static_cast<double>(k) * 360 / count;
        const double radians = degrees * std::numbers::pi / 180;
        plan.glyphs.push_back({placed[k], degrees, plan.textRadius * std::sin(radians),
                               -plan.textRadius * std::cos(radians)});
    }
    return plan;
}

} // namespace tolvan
