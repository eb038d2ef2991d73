// The layout key of remembered row heights.

#include "app/conversation/rows/RowHeightStyle.hpp"

#include <gtest/gtest.h>

namespace rowheightstyletest {

using namespace tolvan;

// A whole size still gets one decimal, so 13 becomes 13.0, and the three names follow in argument
// order, joined by bars.
TEST(RowHeightStyle, LayoutKey) {
    struct Case {
        double size;
        bool diffs;
        const char* key;
    };
    // With diffs off the key ends after the third name, with no trailing bar; 0.1 keeps its
    // leading zero.
    const Case cases[] = {
        {13, false, "13.0|mono|glyphs|regular"},
        {12.5, false, "12.5|mono|glyphs|regular"},
        {0.1, false, "0.1|mono|glyphs|regular"},
        {14, true, "14.0|mono|glyphs|regular|diffs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowHeightStyle::layout(c.size, "mono", "glyphs", "regular", c.diffs), c.key)
            << c.size;
}

} // namespace rowheightstyletest
