// A pane's system drag: the payload it carries between windows and the zone a hovered cell
// offers the dragged pane.
#include "app/canvas/PaneDrag.hpp"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

// Checks the drag's plain logic by value, with no window open. The first test fixes the exact
// bytes a drag encodes to, then shows that decoding is looser about layout but strict about types,
// and ends with round trips. The second test runs a table of drags over one target pane and
// compares the zone offered for each.
TEST(PaneDrag, EncodesMachineThenPaneAndDecodesOnlyBothTexts) {
    EXPECT_EQ(PaneDrag({"studio", "%7"}).encoded(), R"({"machine":"studio","pane":"%7"})");
    EXPECT_EQ(PaneDrag({"a \"b\"", "é"}).encoded(), R"({"machine":"a \"b\"","pane":"é"})");

    struct Case {
        const char* bytes;
        std::optional<PaneDrag> decoded;
    };
    // Member order and extra members don't matter, and empty texts still decode to a drag. A
    // missing or non-text member, or anything after the closing brace, gives nullopt.
    const Case cases[] = {
        {R"({"machine":"studio","pane":"%7"})", PaneDrag{"studio", "%7"}},
        {R"({"pane":"%7","machine":"studio"})", PaneDrag{"studio", "%7"}},
        {R"({"machine":"studio","pane":"%7","extra":1})", PaneDrag{"studio", "%7"}},
        {R"({"machine":"","pane":""})", PaneDrag{"", ""}},
        {R"({"machine":"studio"})", std::nullopt},
        {R"({"pane":"%7"})", std::nullopt},
        {R"({"machine":"studio","pane":7})", std::nullopt},
        {R"({"machine":null,"pane":"%7"})", std::nullopt},
        {R"(["studio","%7"])", std::nullopt},
        {R"("studio|%7")", std::nullopt},
        {"studio|%7", std::nullopt},
        {"", std::nullopt},
        {R"({"machine":"studio","pane":"%7"} trailing)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneDrag::decoded(c.bytes), c.decoded) << c.bytes;

    const PaneDrag drag{"studio", "%7"};
    EXPECT_EQ(PaneDrag::decoded(drag.encoded()), drag);
    EXPECT_EQ(PaneDrag::of(drag.ref()), drag);
}

TEST(PaneDrag, OffersAZoneOnlyForAnotherPaneOfItsMachineAndTheCentreOnlyInItsTab) {
    const AgentRef target{"studio", "%2"};
    const std::optional<std::string> tab1 = "@1";
    const std::optional<std::string> tab2 = "@2";
    // Two empty optionals compare equal, so a pair of unknown tabs is expected to act as one tab.
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        std::optional<AgentRef> dragged;
        std::optional<std::string> draggedTab;
        std::optional<std::string> targetTab;
        double x, y;
        std::optional<PaneDropZone> zone;
    };
    // Points lie on a 100 by 100 cell. At (40, 20) the top is 20 away and the left 40, so top wins
    // even within one tab. At (50, 50) all four edges tie, and without the centre the expected
    // answer is left. The refused rows at (10, 50) sit near an edge, so position alone can't
    // explain their nullopt.
    const Case cases[] = {
        {"no drag", std::nullopt, tab1, tab1, 50, 50, std::nullopt},
        {"itself", target, tab1, tab1, 10, 50, std::nullopt},
        {"another machine", AgentRef{"laptop", "%2"}, tab1, tab1, 10, 50, std::nullopt},
        {"same tab, middle", AgentRef{"studio", "%1"}, tab1, tab1, 50, 50, PaneDropZone::center},
        {"other tab, middle", AgentRef{"studio", "%1"}, tab2, tab1, 50, 50, PaneDropZone::left},
        {"no tabs count as one", AgentRef{"studio", "%1"}, none, none, 50, 50,
         PaneDropZone::center},
        {"one tab missing", AgentRef{"studio", "%1"}, none, tab1, 50, 50, PaneDropZone::left},
        {"right edge", AgentRef{"studio", "%1"}, tab2, tab1, 90, 50, PaneDropZone::right},
        {"near top, same tab", AgentRef{"studio", "%1"}, tab1, tab1, 40, 20, PaneDropZone::top},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paneDropZone(c.dragged, target, c.draggedTab, c.targetTab, c.x, c.y, 100, 100),
                  c.zone)
            << c.name;
}

} // namespace
} // namespace tolvan
