#pragma once
// The shared shapes of the launch and tutorial animations: the four-pointed sparkle and the rune
// ring (arcs, ticks and letters that draw themselves, turn and rewrite their text), with the
// phrases the rings carry. Everything is worked out as plain drawing plans, so the painted items
// only stroke and fill what a plan says and tests check the geometry without a display.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// A list of user-perceived characters ("✦" is one).
using RunePhrase = std::vector<std::string>;

/// The texts the rings spell. Each ends with a blank so that repeats stay apart.
namespace RunePhrases {
/// "SEE WHICH AGENTS NEED YOU ✦ ON EVERY MACHINE ✦ " (47 characters); built once.
const RunePhrase& banner();
/// "OPEN THE GATE ✦ REMOTE LOGIN ✦ "; built once.
const RunePhrase& gate();
/// "SCAN WITH YOUR PHONE ✦ SAME CLOUD STORE ✦ "; built once.
const RunePhrase& scan();
/// The device's name in upper case followed by " ✦ BOUND TO THIS COMPUTER ✦ ".
RunePhrase bound(std::string_view deviceName);
/// The text cut into user-perceived characters.
RunePhrase characters(std::string_view text);

/// The characters placed around a ring of `glyphCount` slots while `phrase` overwrites
/// `previous` clockwise from the top: slots before the whole part of clamp(rewrite) × glyphCount
/// take the new phrase, the rest the previous one (all the new one when there is none). Empty
/// when the count is not positive or the phrase is empty.
RunePhrase rewrite(const std::optional<RunePhrase>& previous, const RunePhrase& phrase,
                   long glyphCount, double rewrite);
} // namespace RunePhrases

/// `value` held to 0...1, a NaN counting as 0: how far an animation has gone.
double unitFraction(double value);

/// The four-pointed star with pinched sides, square to its rectangle's shorter side.
struct Sparkle {
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };
    /// One quadratic curve of the outline.
    struct Curve {
        Point control;
        Point end;
        bool operator==(const Curve&) const = default;
    };
    /// The outline starts at the top tip and runs clockwise through the right, bottom and left
    /// tips back to the top.
    struct Path {
        Point start;
        std::array<Curve, 4> curves;
        bool operator==(const Path&) const = default;
    };

    /// The outline for the rectangle at (x, y) of the given size; its controls sit 0.12 × r from
    /// the centre on both axes, r being half the shorter side.
    static Path path(double x, double y, double width, double height);
};

/// The rune ring's inputs; `plan` says what to draw for a canvas size.
struct RuneRing {
    double turn = 0;  ///< rotation of the whole ring, radians
    double drawn = 1; ///< how far the ring has drawn itself, 0 to 1
    RunePhrase phrase;
    std::optional<RunePhrase> previousPhrase;
    double rewrite = 1; ///< how far `phrase` has replaced `previousPhrase`, 0 to 1

    /// An arc around the ring's centre. Angles in degrees from the positive x axis towards
    /// positive y (y points down); a negative sweep runs the other way.
    struct Arc {
        double radius = 0;
        double startDegrees = 0;
        double sweepDegrees = 0;
        double opacity = 0;
        double lineWidth = 0;
        bool operator==(const Arc&) const = default;
    };
    /// A radial tick from `inner` to `outer` along `degrees`.
    struct Tick {
        double degrees = 0;
        double inner = 0;
        double outer = 0;
        double opacity = 0;
        double lineWidth = 0;
        bool major = false;
        bool operator==(const Tick&) const = default;
    };
    /// One letter: drawn centred on (x, y) in the turned frame, rotated by `degrees` so that it
    /// faces outwards; (x, y) is the point at radius `textRadius` in that direction.
    struct Glyph {
        std::string text;
        double degrees = 0;
        double x = 0;
        double y = 0;
        bool operator==(const Glyph&) const = default;
    };
    /// Everything drawn, in the frame whose origin is the canvas centre and which is turned by
    /// `turn` radians.
    struct Plan {
        double radius = 0; ///< R: the outer arc's radius
        Arc outer;
        Arc inner;
        std::vector<Tick> ticks;
        double textRadius = 0;
        double fontSize = 0;
        long letterSlots = 0;      ///< letter slots around the ring
        double glyphOpacity = 0;   ///< 0 until the ring is more than half drawn
        std::vector<Glyph> glyphs; ///< empty until the ring is more than half drawn
    };

    /// The drawing for a canvas of this size.
    Plan plan(double width, double height) const;
};

} // namespace tolvan
