// The rune ring's phrases (counted in user-perceived characters), the rewrite of one phrase over
// another, the ring's drawing plan at the sizes and stages the tutorial uses, and the sparkle's
// outline.

#include "app/onboarding/RuneRing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace tolvan;

namespace runering {

std::string joined(const RunePhrase& phrase) {
    std::string text;
    for (const std::string& character : phrase)
        text += character;
    return text;
}

TEST(RuneRing, PhrasesCountTheStarAsOneCharacterAndEndWithABlank) {
    EXPECT_EQ(RunePhrases::banner().size(), 47u);
    EXPECT_EQ(RunePhrases::banner()[26], "✦");
    EXPECT_EQ(joined(RunePhrases::gate()), "OPEN THE GATE ✦ REMOTE LOGIN ✦ ");
    EXPECT_EQ(joined(RunePhrases::scan()), "SCAN WITH YOUR PHONE ✦ SAME CLOUD STORE ✦ ");
    EXPECT_EQ(joined(RunePhrases::bound("Ana's iPhone")),
              "ANA'S IPHONE ✦ BOUND TO THIS COMPUTER ✦ ");
    // A name's accented and combined letters stay whole characters when upper-cased.
    const RunePhrase accented = RunePhrases::bound("e\u0301mile");
    EXPECT_EQ(accented.front(), "E\u0301");
    EXPECT_EQ(joined(accented).substr(0, 7), "E\u0301MILE");
}

struct RewriteCase {
    std::optional<std::string> previous;
    std::string phrase;
    long count;
    double rewrite;
    std::string expected;
};

TEST(RuneRing, TheNewPhraseOverwritesTheOldOneClockwiseFromTheTop) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RewriteCase cases[] = {
        {"xy", "ABC", 6, 0, "xyxyxy"},   // the old phrase at the new phrase's glyph count
        {"xy", "ABC", 6, 0.5, "ABCyxy"}, // three slots rewritten
        {"xy", "ABC", 6, 0.99, "ABCABy"},
        {"xy", "ABC", 6, 1, "ABCABC"},
        {"xy", "ABC", 6, 7, "ABCABC"},
        {"xy", "ABC", 6, -1, "xyxyxy"},
        {"xy", "ABC", 6, nan, "xyxyxy"},
        {std::nullopt, "ABC", 5, 0, "ABCAB"}, // without a previous phrase the new one shows
        {"", "ABC", 3, 0, "ABC"},
        {"xy", "", 6, 1, ""},
        {"xy", "ABC", 0, 1, ""},
        {"xy", "ABC", -3, 1, ""},
    };
    for (const RewriteCase& c : cases) {
        std::optional<RunePhrase> previous;
        if (c.previous)
            previous = RunePhrases::characters(*c.previous);
        EXPECT_EQ(joined(RunePhrases::rewrite(previous, RunePhrases::characters(c.phrase), c.count,
                                              c.rewrite)),
                  c.expected)
            << c.phrase << " over " << c.previous.value_or("none") << " at " << c.rewrite;
    }
}

TEST(RuneRing, ARingThreeHundredTenAcrossHoldsTheBannerTwice) {
    RuneRing ring{0.3, 1, RunePhrases::banner(), std::nullopt, 1};
    const RuneRing::Plan plan = ring.plan(310, 310);
    EXPECT_DOUBLE_EQ(plan.radius, 153);
    EXPECT_DOUBLE_EQ(plan.fontSize, 7.956);
    EXPECT_DOUBLE_EQ(plan.textRadius, 122.4);
    EXPECT_EQ(plan.letterSlots, 101);
    ASSERT_EQ(plan.glyphs.size(), 94u);
    EXPECT_EQ(plan.glyphs[0].text, "S");
    EXPECT_EQ(plan.glyphs[47].text, "S");
    // Character 0 sits at the top; a quarter of the way round it is at the right.
    EXPECT_DOUBLE_EQ(plan.glyphs[0].x, 0);
    EXPECT_DOUBLE_EQ(plan.glyphs[0].y, -122.4);
    EXPECT_NEAR(plan.glyphs[47].degrees, 180, 1e-9);
    EXPECT_NEAR(plan.glyphs[47].y, 122.4, 1e-9);
    EXPECT_NEAR(plan.glyphs[47].x, 0, 1e-9);
    EXPECT_DOUBLE_EQ(plan.glyphOpacity, 0.7);
    // The ring takes the shorter side; a small ring keeps a legible letter size.
    EXPECT_DOUBLE_EQ(ring.plan(400, 310).radius, 153);
    EXPECT_DOUBLE_EQ(ring.plan(60, 60).fontSize, 7);
}

struct DrawnCase {
    double drawn;
    double sweep;
    std::size_t ticks;
    std::size_t majors;
    bool letters;
};

TEST(RuneRing, ArcsTicksAndLettersDrawThemselvesInTurn) {
    const DrawnCase cases[] = {
        {0, 0, 0, 0, false},
        {0.005, 1.8, 0, 0, false}, // less than one tick's share draws no tick
        {0.5, 180, 48, 6, false},  // letters wait for the second half
        {0.75, 270, 72, 9, true},
        {1, 360, 96, 12, true},
    };
    for (const DrawnCase& c : cases) {
        const RuneRing::Plan plan =
            RuneRing{0, c.drawn, RunePhrases::gate(), std::nullopt, 1}.plan(310, 310);
        SCOPED_TRACE(c.drawn);
        EXPECT_EQ(plan.outer, (RuneRing::Arc{153, -90, c.sweep, 0.75, 1.5}));
        EXPECT_DOUBLE_EQ(plan.inner.radius, 0.9 * 153);
        EXPECT_DOUBLE_EQ(plan.inner.startDegrees, 90);
        EXPECT_DOUBLE_EQ(plan.inner.sweepDegrees, -c.sweep);
        EXPECT_EQ(plan.ticks.size(), c.ticks);
        EXPECT_EQ(std::count_if(plan.ticks.begin(), plan.ticks.end(),
                                [](const RuneRing::Tick& tick) { return tick.major; }),
                  static_cast<long>(c.majors));
        EXPECT_EQ(!plan.glyphs.empty(), c.letters);
    }
    const RuneRing::Plan full = RuneRing{0, 1, RunePhrases::gate(), std::nullopt, 1}.plan(310, 310);
    EXPECT_EQ(full.ticks[0], (RuneRing::Tick{-90, 0.925 * 153, 0.985 * 153, 0.85, 1.5, true}));
    EXPECT_EQ(full.ticks[1], (RuneRing::Tick{-86.25, 0.95 * 153, 0.985 * 153, 0.4, 0.75, false}));
    EXPECT_TRUE(full.ticks[88].major);
    const RuneRing threeQuarters{0, 0.75, RunePhrases::gate(), std::nullopt, 1};
    EXPECT_DOUBLE_EQ(threeQuarters.plan(310, 310).glyphOpacity, 0.35);
    // An empty phrase leaves the arcs and ticks but places no letters.
    const RuneRing::Plan empty = RuneRing{0, 1, {}, std::nullopt, 1}.plan(310, 310);
    EXPECT_EQ(empty.ticks.size(), 96u);
    EXPECT_TRUE(empty.glyphs.empty());
}

TEST(RuneRing, TheRingKeepsTheNewPhrasesGlyphCountWhileItRewrites) {
    // The gate phrase (31 characters) fits three times in 101 slots: 93 glyphs, the first half
    // rewritten from the banner.
    const RuneRing::Plan plan =
        RuneRing{0, 1, RunePhrases::gate(), RunePhrases::banner(), 0.5}.plan(310, 310);
    ASSERT_EQ(plan.glyphs.size(), 93u);
    EXPECT_EQ(plan.glyphs[0].text, "O");
    EXPECT_EQ(plan.glyphs[45].text, RunePhrases::gate()[45 % 31]);
    EXPECT_EQ(plan.glyphs[46].text, RunePhrases::banner()[46]);
    EXPECT_EQ(plan.glyphs[92].text, RunePhrases::banner()[92 % 47]);
}

TEST(RuneRing, TheSparkleHasItsTipsOnTheSidesAndPinchedControls) {
    const Sparkle::Path path = Sparkle::path(0, 0, 44, 44);
    using P = Sparkle::Point;
    EXPECT_EQ(path.start, (P{22, 0}));
    EXPECT_EQ(path.curves[0].end, (P{44, 22}));
    EXPECT_EQ(path.curves[1].end, (P{22, 44}));
    EXPECT_EQ(path.curves[2].end, (P{0, 22}));
    EXPECT_EQ(path.curves[3].end, (P{22, 0}));
    const P controls[] = {{22 + 2.64, 22 - 2.64},
                          {22 + 2.64, 22 + 2.64},
                          {22 - 2.64, 22 + 2.64},
                          {22 - 2.64, 22 - 2.64}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(path.curves[i].control.x, controls[i].x, 1e-12) << i;
        EXPECT_NEAR(path.curves[i].control.y, controls[i].y, 1e-12) << i;
    }
    // In a wide rectangle the star stays square to the shorter side, centred.
    const Sparkle::Path wide = Sparkle::path(10, 0, 100, 20);
    EXPECT_EQ(wide.start, (P{60, 0}));
    EXPECT_EQ(wide.curves[0].end, (P{70, 10}));
}

} // namespace runering
