// The feedback animations' shapes and the reading of the desktop's reduced-motion wish.
#include "app/onboarding/FeedbackMotion.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvan;
using namespace tolvan::FeedbackMotion;

namespace feedbackmotion {

TEST(FeedbackMotionRipple, OnlyBackToWorkAfterBlockedOrDoneRipples) {
    struct Case {
        const char* from;
        const char* to;
        bool ripples;
    };
    const Case cases[] = {
        {"blocked", "working", true},  {"done", "working", true},  {"idle", "working", false},
        {"unknown", "working", false}, {"", "working", false},     {"working", "blocked", false},
        {"working", "working", false}, {"blocked", "done", false}, {"done", "thinking", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startsRipple(c.from, c.to), c.ripples) << c.from << " -> " << c.to;
}

TEST(FeedbackMotionRipple, KeyFrames) {
    struct Case {
        double at;
        double scale;
        double opacity;
    };
    const Case cases[] = {
        {-1, 1, 0},       // before any ripple: invisible at rest
        {0, 0.6, 0.9},    // it jumps in
        {0.4, 2.0, 0.45}, // half way: the cubic is symmetric, the fade linear
        {0.8, 3.4, 0},    // done
        {5, 3.4, 0},
    };
    for (const auto& c : cases) {
        RippleFrame f = rippleAt(c.at);
        EXPECT_NEAR(f.scale, c.scale, 1e-9) << c.at;
        EXPECT_NEAR(f.opacity, c.opacity, 1e-9) << c.at;
    }
    // It grows all the way and fades all the way.
    double lastScale = 0, lastOpacity = 1;
    for (double t = 0; t < 0.8; t += 0.05) {
        RippleFrame f = rippleAt(t);
        EXPECT_GE(f.scale, lastScale) << t;
        EXPECT_LE(f.opacity, lastOpacity) << t;
        lastScale = f.scale;
        lastOpacity = f.opacity;
    }
}

TEST(FeedbackMotionBounce, CheckmarkDipsSpringsAndSettles) {
    struct Case {
        double at;
        double scale;
    };
    const Case cases[] = {{-1, 1}, {0, 1}, {0.12, 0.82}, {0.3, 1.18}, {0.5, 1}, {3, 1}};
    for (const auto& c : cases)
        EXPECT_NEAR(bounceAt(c.at), c.scale, 1e-9) << c.at;
    // No jump anywhere: a frame 1 ms later never moves the mark by more than a few per cent, and
    // it stays within its dip and its peak.
    for (double t = -0.01; t < 0.6; t += 0.001) {
        EXPECT_LT(std::fabs(bounceAt(t + 0.001) - bounceAt(t)), 0.03) << t;
        EXPECT_GE(bounceAt(t), 0.82 - 1e-9) << t;
        EXPECT_LE(bounceAt(t), 1.18 + 1e-9) << t;
    }
}

TEST(FeedbackMotionLaunch, CircleOpensAndTitleRisesOnSchedule) {
    LaunchFrame start = launchFrameAt(0, false);
    EXPECT_DOUBLE_EQ(start.discScale, 0.7);
    EXPECT_DOUBLE_EQ(start.ringDrawn, 0);
    EXPECT_DOUBLE_EQ(start.glowOpacity, 0);
    EXPECT_DOUBLE_EQ(start.centreScale, 0.4);
    EXPECT_DOUBLE_EQ(start.titleOpacity, 0);
    EXPECT_DOUBLE_EQ(start.titleOffsetY, 8);
    for (const auto& twinkle : start.twinkles)
        EXPECT_EQ(twinkle.opacity, 0);

    // The title waits for 0.45 s, and is in place from 1.05 s.
    EXPECT_DOUBLE_EQ(launchFrameAt(0.45, false).titleOpacity, 0);
    EXPECT_DOUBLE_EQ(launchFrameAt(1.05, false).titleOpacity, 1);
    EXPECT_DOUBLE_EQ(launchFrameAt(1.05, false).titleOffsetY, 0);
    LaunchFrame opened = launchFrameAt(1.1, false);
    EXPECT_DOUBLE_EQ(opened.discScale, 1);
    EXPECT_DOUBLE_EQ(opened.ringDrawn, 1);
    EXPECT_NEAR(opened.glowOpacity, 0.45, 1e-12);
    // Ease-out: most of the opening happens early.
    EXPECT_GT(launchFrameAt(0.3, false).ringDrawn, 0.3 / 1.1);
    // The twinkles sit 172 points out.
    for (const auto& twinkle : opened.twinkles)
        EXPECT_NEAR(std::hypot(twinkle.x, twinkle.y), 172, 1e-9);
}

TEST(FeedbackMotionLaunch, ReduceMotionDrawsTheFinishedCircle) {
    for (double t : {0.0, 0.2, 3.0}) {
        LaunchFrame f = launchFrameAt(t, true);
        EXPECT_DOUBLE_EQ(f.discScale, 1) << t;
        EXPECT_DOUBLE_EQ(f.ringDrawn, 1) << t;
        EXPECT_DOUBLE_EQ(f.titleOpacity, 1) << t;
        EXPECT_DOUBLE_EQ(f.titleOffsetY, 0) << t;
        EXPECT_NEAR(f.centreScale, launchFrameAt(0, true).centreScale, 1e-12) << t;
    }
}

TEST(FeedbackMotionDesktop, ReadsTheInterfaceSettingsAnswer) {
    struct Case {
        const char* answer;
        std::optional<bool> reduce;
    };
    const Case cases[] = {
        {"true\n", false},
        {"false\n", true},
        {"false", true},
        {"(<<false>>,)", true},
        {"(<<true>>,)", false},
        {"", std::nullopt},
        {"No such key “enable-animations”\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reduceMotionFromAnswer(c.answer), c.reduce) << c.answer;
}

} // namespace feedbackmotion
