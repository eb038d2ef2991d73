/*
 * Checks two planners that turn the moving of panes into a series of multiplexer requests,
 * Relocation and Homecoming. Each works as a dialogue: next() takes the result of the previous
 * request, or null, learns identifiers from it and returns the next request, or nothing when it is
 * done. A moved pane comes back under a new identifier, so results must be fed in the order of the
 * requests. The tests play the multiplexer with hand-made results and mostly compare requests as
 * serialized text.
 */
#include "core/overview/Relocation.hpp"
#include "core/overview/Homecoming.hpp"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

// A "pane.move" result as the multiplexer sends it.
JSON moved(const std::string& previous, const std::string& pane, const std::string& tab,
           const std::string& space = "W") {
    // The previous identifier beside the new one is what lets a planner link a to a2 and use the
    // new name in later requests.
    return JSON::object(
        {{"move_result", JSON::object({{"previous_pane_id", previous},
                                       {"pane", JSON::object({{"pane_id", pane},
                                                              {"tab_id", tab},
                                                              {"workspace_id", space}})}})}});
}

// The expected strings list object keys alphabetically, whatever order a request was built in. A
// finished plan reads as "none".
std::string text(const std::optional<PaneTree::Step>& step) {
    return step ? step->method + " " + JSON(step->params).serialized() : "none";
}

// In the shape text, R and D are splits to the right and downwards followed by their ratio, and P
// is a place for a pane. withPanes() fills the places from left to right.
PaneTree tree(std::string_view text) {
    auto out = PaneTree::fromText(text);
    EXPECT_TRUE(out) << text;
    return *out;
}

TEST(Relocation, MovesTheAnchorThenDocksEachPaneBesideItsHolder) {
    // a beside (0.6, right) b over c (0.5, down).
    PaneTree shape = tree("R0.6(P,D0.5(P,P))").withPanes({"a", "b", "c"});
    // The missing second value means no label, so the request carries none; with "l" further down
    // it appears in the destination.
    auto relocation = Relocation::of(shape, Relocation::NewTab{"W", std::nullopt});
    ASSERT_TRUE(relocation);
    // The first call has nothing to learn from, hence null.
    EXPECT_EQ(text(relocation->next(nullptr)),
              R"(pane.move {"destination":{"type":"new_tab","workspace_id":"W"},"pane_id":"a"})");
    const JSON first = moved("a", "a2", "T");
    // Both the tab T and the target a2 come from the first result, and 0.6 is the ratio of the
    // outer split.
    EXPECT_EQ(text(relocation->next(&first)),
              R"(pane.move {"destination":{"ratio":0.6,"split":"right","tab_id":"T",)"
              R"("target_pane_id":"a2","type":"tab"},"pane_id":"b"})");
    const JSON second = moved("b", "b2", "T");
    // The target is b2 and not a2, because c shares the inner 0.5 split with b.
    EXPECT_EQ(text(relocation->next(&second)),
              R"(pane.move {"destination":{"ratio":0.5,"split":"down","tab_id":"T",)"
              R"("target_pane_id":"b2","type":"tab"},"pane_id":"c"})");
    const JSON third = moved("c", "c2", "T");
    EXPECT_EQ(text(relocation->next(&third)), "none");
    // Asking again after the end still gives nothing, so a finished plan does not start over.
    EXPECT_EQ(text(relocation->next(nullptr)), "none");
    EXPECT_EQ(relocation->ids,
              (std::map<std::string, std::string>{{"a", "a2"}, {"b", "b2"}, {"c", "c2"}}));
    EXPECT_EQ(relocation->workspace, "W");
}

TEST(Relocation, ToANewSpaceAndWithPoorResults) {
    auto single = Relocation::of(PaneTree::leaf("a"), Relocation::NewSpace{"x", std::nullopt});
    ASSERT_TRUE(single);
    EXPECT_EQ(text(single->next(nullptr)),
              R"(pane.move {"destination":{"label":"x","type":"new_workspace"},"pane_id":"a"})");
    const JSON result = moved("a", "a2", "T");
    EXPECT_EQ(text(single->next(&result)), "none");

    // The same move result, wrapped or not, teaches the same things.
    const JSON bare = *moved("a", "a2", "T").member("move_result");
    auto wrappedRun = Relocation::of(tree("R0.5(P,P)").withPanes({"a", "b"}),
                                     Relocation::NewSpace{std::nullopt, "t"});
    // The copy is made before either run starts, so the two differ only in the form of the result
    // they are fed. Comparing the whole objects afterwards also covers what each has learned.
    auto bareRun = wrappedRun;
    wrappedRun->next(nullptr);
    bareRun->next(nullptr);
    EXPECT_EQ(text(wrappedRun->next(&result)), text(bareRun->next(&bare)));
    EXPECT_EQ(wrappedRun, bareRun);

    // No "pane" in the first result: the new tab is never learned and the relocation ends.
    auto lost =
        Relocation::of(tree("R0.5(P,P)").withPanes({"a", "b"}), Relocation::NewTab{"W", "l"});
    EXPECT_EQ(text(lost->next(nullptr)),
              R"(pane.move {"destination":{"label":"l","type":"new_tab","workspace_id":"W"},)"
              R"("pane_id":"a"})");
    // The tab given beside the previous identifier does not count; it is read from inside "pane".
    // Without a tab there is no destination for b.
    const JSON noPane = JSON::object({{"previous_pane_id", "a"}, {"tab", "T"}});
    EXPECT_EQ(text(lost->next(&noPane)), "none");
    EXPECT_FALSE(lost->tab);

    // A "pane" without a usable identifier forgets the old mapping; the holder keeps its name.
    auto odd = Relocation::of(tree("R0.5(P,P)").withPanes({"a", "b"}),
                              Relocation::NewTab{"W", std::nullopt});
    odd->next(nullptr);
    // Planted so that the forgetting can be seen; without it the ids would be empty at the end
    // even if nothing were erased.
    odd->ids["a"] = "stale";
    // The pane identifier is a number and unusable, but the tab is a proper string, so the plan
    // goes on and docks b beside "a".
    const JSON oddPane = JSON::object(
        {{"previous_pane_id", "a"}, {"pane", JSON::object({{"pane_id", 7}, {"tab_id", "T"}})}});
    EXPECT_NE(text(odd->next(&oddPane)).find(R"("target_pane_id":"a")"), std::string::npos);
    EXPECT_TRUE(odd->ids.empty());
}

TEST(Homecoming, DockAfterOrBeforeTheNeighbour) {
    // The arguments are the pane, its tab, the neighbour, direction and ratio, then whether the
    // pane belongs before the neighbour, and last the old arrangement to restore, if there is one.
    Homecoming after = Homecoming::dock("p", "T", "n", "down", 0.4, false, std::nullopt);
    EXPECT_EQ(text(after.next(nullptr)),
              R"(pane.move {"destination":{"ratio":0.4,"split":"down","tab_id":"T",)"
              R"("target_pane_id":"n","type":"tab"},"pane_id":"p"})");
    const JSON landed = moved("p", "p9", "T");
    EXPECT_EQ(text(after.next(&landed)), "none");
    EXPECT_EQ(after.landed, "p9");
    // No old arrangement was given, so there is none to report as rebuilt.
    EXPECT_FALSE(after.rebuilt());

    Homecoming before = Homecoming::dock("p", "T", "n", "right", 0.5, true, std::nullopt);
    EXPECT_EQ(before.next(nullptr)->method, "pane.move");
    // A place before the neighbour takes two requests: the move, then a swap that must name the
    // pane by its landed identifier p9.
    EXPECT_EQ(text(before.next(&landed)),
              R"(pane.swap {"source_pane_id":"p9","target_pane_id":"n"})");
    EXPECT_EQ(text(before.next(&landed)), "none");

    // Without a landed pane there is nothing to swap.
    Homecoming blind = Homecoming::dock("p", "T", "n", "right", 0.5, true, std::nullopt);
    blind.next(nullptr);
    EXPECT_EQ(text(blind.next(nullptr)), "none");
}

TEST(Homecoming, RebuildsTheOldArrangementAroundTheLandedPane) {
    const PaneTree shape = tree("R0.5(P,D0.3(P,P))");
    // The second place in the old pane list stands for the returning pane and is filled with p9
    // once it has landed.
    Homecoming home = Homecoming::dock("p", "T", "a", "right", 0.5, false,
                                       Homecoming::Original{{"a", "", "c"}, shape});
    EXPECT_EQ(home.next(nullptr)->method, "pane.move");
    EXPECT_FALSE(home.rebuilt());
    const JSON landed = moved("p", "p9", "T", "W");
    // The expected steps come from the same rearrange() function, so this test checks that they
    // are passed on complete and in order, not what they contain.
    const auto expected = PaneTree::rearrange({"a", "p9", "c"}, shape, "T", "W");
    ASSERT_TRUE(expected && !expected->empty());
    std::vector<PaneTree::Step> steps;
    // Only the first call needs the move's result; the rebuilding steps are fixed by then and run
    // on null.
    for (auto step = home.next(&landed); step; step = home.next(nullptr))
        steps.push_back(*step);
    EXPECT_EQ(steps, *expected);
    EXPECT_EQ(home.rebuilt(), shape.withPanes({"a", "p9", "c"}));

    // An old tab whose pane list does not fit its shape: the move, then nothing.
    Homecoming misfit = Homecoming::dock("p", "T", "a", "right", 0.5, false,
                                         Homecoming::Original{{"a", ""}, shape});
    misfit.next(nullptr);
    EXPECT_EQ(text(misfit.next(&landed)), "none");
    EXPECT_EQ(text(misfit.next(nullptr)), "none");

    // A result without the landed space cannot place the rebuild.
    Homecoming spaceless = Homecoming::dock("p", "T", "a", "right", 0.5, false,
                                            Homecoming::Original{{"a", "", "c"}, shape});
    spaceless.next(nullptr);
    // The result names the pane but not its space. The landing is still recorded, while the
    // rebuild is given up.
    const JSON noSpace = JSON::object({{"pane", JSON::object({{"pane_id", "p9"}})}});
    EXPECT_EQ(text(spaceless.next(&noSpace)), "none");
    EXPECT_EQ(spaceless.landed, "p9");
}

TEST(Homecoming, TabsComeBackInOrderAtConsecutivePositions) {
    // Each entry is a tree with an optional label, and 3 is the position wanted for the first tab.
    Homecoming home = Homecoming::tabs(
        {{tree("R0.5(P,P)").withPanes({"a", "b"}), "one"}, {PaneTree::leaf("c"), std::nullopt}},
        "W", 3);
    std::vector<std::string> sent;
    std::optional<JSON> result;
    int made = 0;
    // Acts as the multiplexer. The result is kept outside the loop because next() takes a pointer
    // to it, and null is passed when the last request left nothing to learn.
    for (auto step = home.next(nullptr); step; step = home.next(result ? &*result : nullptr)) {
        sent.push_back(step->method);
        if (step->method == "pane.move") {
            const std::string pane = *step->params.find("pane_id")->asString();
            // A destination that names a tab joins it; one that does not makes a new tab, numbered
            // T1, then T2.
            const auto* target = step->params.find("destination")->member("tab_id");
            const std::string tab =
                target ? std::string(*target->asString()) : "T" + std::to_string(++made);
            result = moved(pane, pane + "'", tab);
        } else {
            sent.back() += " " + JSON(step->params).serialized();
            result.reset();
        }
    }
    // The first tab needs two pane moves before it is placed at 3, the second needs one and is
    // placed at 4. A tab is placed only after its panes have arrived.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "pane.move", "pane.move", R"(tab.move {"insert_index":3,"tab_id":"T1"})",
                        "pane.move", R"(tab.move {"insert_index":4,"tab_id":"T2"})"}));
    EXPECT_TRUE(home.waiting.empty());
    // The start position 3 plus the two tabs placed.
    EXPECT_EQ(home.index, 5);

    // A tab whose first move never names its tab is not moved into place; the next one still is.
    Homecoming lossy = Homecoming::tabs(
        {{PaneTree::leaf("a"), std::nullopt}, {PaneTree::leaf("b"), std::nullopt}}, "W", 0);
    EXPECT_EQ(lossy.next(nullptr)->method, "pane.move");
    const JSON nothing = JSON::Object{};
    // With no tab learned from the first move there is nothing to place, so the next request
    // already moves b.
    const auto second = lossy.next(&nothing);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second->params.find("pane_id"), JSON("b"));
}

} // namespace
} // namespace tolvan
