/*
 * Holds a tab's arrangement as a binary tree of splits and converts it to and from cell rectangles
 * and a short text, and into steps for the multiplexer. fromLayout rebuilds a tree by cutting the
 * tab's area and matching the pieces, while laidOut makes the same cuts to produce rectangles, so
 * both rely on cutRect. Edits such as removing, docking and withPanes return a new tree and leave
 * the old one alone. dock and rearrange only return steps; these must run in order, since later
 * ones name panes that earlier ones have placed.
 */
#include "core/overview/PaneTree.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fmt/format.h>

#include "core/panex/CellMath.hpp"

namespace tolvan {
namespace {

// Trees come back from the configuration file; nesting past this is refused, not recursed into.
constexpr int maxTextDepth = 128;

// Any other string, unknown ones included, is handled by the callers as a downward split.
bool isRight(std::string_view direction) {
    return direction == "right";
}

// The cut is an absolute coordinate, not a width. For x 10, width 100 and cut 60, the halves are
// 10 to 60 and 60 to 110, each 50 wide.
std::pair<CellRect, CellRect> cutRect(const std::string& direction, std::int64_t cut,
                                      const CellRect& r) {
    // Saturating: the rectangles come from the multiplexer and may hold any numbers.
    using cells::add, cells::subtract;
    if (isRight(direction))
        return {{r.x, r.y, subtract(cut, r.x), r.height},
                {cut, r.y, subtract(add(r.x, r.width), cut), r.height}};
    return {{r.x, r.y, r.width, subtract(cut, r.y)},
            {r.x, cut, r.width, subtract(add(r.y, r.height), cut)}};
}

// Finds the split that covers exactly this rectangle, cuts it and reads both halves the same way.
// The used flags are shared by the whole recursion, and a half that cannot be read fails the whole
// tree; no other split is tried in its place.
std::optional<PaneTree> readNode(const TabLayout& layout, const CellRect& rect,
                                 std::vector<bool>& used) {
    const auto& splits = *layout.splits;
    for (std::size_t i = 0; i < splits.size(); ++i) {
        if (!(splits[i].rect == rect))
            continue;
        // A real tiling divides each rectangle once; a split met again (a degenerate one whose
        // child is its own rectangle) would recurse for ever.
        if (used[i])
            return std::nullopt;
        used[i] = true;
        const auto [a, b] = cutRect(splits[i].direction, splits[i].cut(), rect);
        auto first = readNode(layout, a, used);
        if (!first)
            return std::nullopt;
        auto second = readNode(layout, b, used);
        if (!second)
            return std::nullopt;
        return PaneTree::split(splits[i].direction, splits[i].ratio, std::move(*first),
                               std::move(*second));
    }
    // Reached when no split has this rectangle, so it must be a pane. The match is exact: a frame
    // that is off by one cell gives no tree.
    for (const auto& frame : layout.panes)
        if (frame.rect == rect)
            return PaneTree::leaf(frame.paneID);
    return std::nullopt;
}

// A recursive reader for texts such as "R0.5(P,D0.25(P,P))": P is a pane, R and D are splits with
// a ratio and two subtrees. The position only moves forward, and the text is a view, so its string
// must outlive the reader.
struct TextReader {
    std::string_view text;
    std::size_t at = 0;

    std::optional<PaneTree> tree(int depth) {
        if (depth > maxTextDepth || at >= text.size())
            return std::nullopt;
        const char c = text[at++];
        if (c == 'P')
            return PaneTree::leaf();
        if (c != 'R' && c != 'D')
            return std::nullopt;
        const std::size_t start = at;
        while (at < text.size() &&
               (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.'))
            ++at;
        const std::string_view digits = text.substr(start, at - start);
        double ratio = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                  ratio, std::chars_format::fixed);
        // The whole run of digits and points must form one number: "0.5.1" parses only up to its
        // second point and is refused. A ratio of 0 or 1 is refused too, as one half would be
        // empty.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
            !(ratio > 0 && ratio < 1))
            return std::nullopt;
        if (!take('('))
            return std::nullopt;
        auto first = tree(depth + 1);
        if (!first || !take(','))
            return std::nullopt;
        auto second = tree(depth + 1);
        if (!second || !take(')'))
            return std::nullopt;
        return PaneTree::split(c == 'R' ? "right" : "down", ratio, std::move(*first),
                               std::move(*second));
    }

    // Moves on only when the character matches; the end of the text counts as a mismatch.
    bool take(char c) {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
};

// Each split holds one pane first and the rest of the chain second. The 0.5 is provisional:
// callers run evened() on the result to get equal shares.
PaneTree chain(int k, const std::string& direction) {
    if (k <= 1)
        return PaneTree::leaf();
    return PaneTree::split(direction, 0.5, PaneTree::leaf(), chain(k - 1, direction));
}

// Follows only second halves, which is where the grid keeps its remaining rows; a right split
// counts as one row however many panes it has.
int rowCount(const PaneTree& tree) {
    if (tree.isLeaf() || isRight(tree.direction()))
        return 1;
    return 1 + rowCount(tree.second());
}

// Gives the first row one share of all rows left. Three rows get 1/3 and then 1/2 of the
// remainder, so each ends up a third high. The splits inside a row are not touched.
PaneTree evenRows(const PaneTree& tree) {
    if (tree.isLeaf() || isRight(tree.direction()))
        return tree;
    return PaneTree::split(tree.direction(), 1.0 / (rowCount(tree.second()) + 1), tree.first(),
                           evenRows(tree.second()));
}

JSON::Object newTabMove(std::string_view pane, std::string_view workspace) {
    return JSON::Object{
        {"pane_id", JSON(pane)},
        {"destination", JSON::object({{"type", "new_tab"}, {"workspace_id", JSON(workspace)}})},
    };
}

JSON::Object tabMove(std::string_view pane, std::string_view tab, std::string_view target,
                     std::string_view split, double ratio) {
    return JSON::Object{
        {"pane_id", JSON(pane)},
        {"destination", JSON::object({{"type", "tab"},
                                      {"tab_id", JSON(tab)},
                                      {"target_pane_id", JSON(target)},
                                      {"split", JSON(split)},
                                      {"ratio", ratio}})},
    };
}

bool holds(const PaneTree& tree, std::string_view pane) {
    const auto ids = tree.panes();
    return std::ranges::find(ids, pane) != ids.end();
}

// Copies the tree with the target leaf exchanged; when the target is absent the copy equals the
// original.
PaneTree replacingLeaf(const PaneTree& tree, std::string_view target, const PaneTree& with) {
    if (tree.isLeaf())
        return tree.paneID() == target ? with : tree;
    return PaneTree::split(tree.direction(), tree.ratio(),
                           replacingLeaf(tree.first(), target, with),
                           replacingLeaf(tree.second(), target, with));
}

// Lists the moves that rebuild the tree, with each half represented by its first pane. An outer
// split comes before the splits inside it, because a dock divides only the space its holder has at
// that moment. For A above B with C to the right, C docks to A first and B below A second; the
// other way round, C would get only the upper half's right side.
void collectDocks(const PaneTree& tree, const std::string& holder,
                  std::vector<PaneTree::Dock>& out) {
    if (tree.isLeaf())
        return;
    const std::string secondHolder = tree.second().panes().front();
    out.push_back({secondHolder, holder, tree.direction(), tree.ratio()});
    collectDocks(tree.first(), holder, out);
    collectDocks(tree.second(), secondHolder, out);
}

} // namespace

PaneTree PaneTree::leaf(std::string paneID) {
    PaneTree tree;
    tree.paneID_ = std::move(paneID);
    return tree;
}

// A split is given both children here, and other methods follow the two pointers without checking
// them. The ratio is stored as given, without a range check.
PaneTree PaneTree::split(std::string direction, double ratio, PaneTree first, PaneTree second) {
    PaneTree tree;
    tree.direction_ = std::move(direction);
    tree.ratio_ = ratio;
    tree.first_ = std::make_unique<PaneTree>(std::move(first));
    tree.second_ = std::make_unique<PaneTree>(std::move(second));
    return tree;
}

// The children are owned through unique_ptr, so they are cloned recursively and the copies share
// nothing.
PaneTree::PaneTree(const PaneTree& other)
    : paneID_(other.paneID_), direction_(other.direction_), ratio_(other.ratio_),
      first_(other.first_ ? std::make_unique<PaneTree>(*other.first_) : nullptr),
      second_(other.second_ ? std::make_unique<PaneTree>(*other.second_) : nullptr) {}

// The copy is complete before this tree changes, so assigning one of the tree's own subtrees to it
// works.
PaneTree& PaneTree::operator=(const PaneTree& other) {
    if (this != &other)
        *this = PaneTree(other);
    return *this;
}

// Ratios must match exactly here; fits() is the comparison that ignores ratios and pane ids. The
// leaf test comes first because leaves have no children to follow.
bool PaneTree::operator==(const PaneTree& other) const {
    if (isLeaf() != other.isLeaf())
        return false;
    if (isLeaf())
        return paneID_ == other.paneID_;
    return direction_ == other.direction_ && ratio_ == other.ratio_ && *first_ == *other.first_ &&
           *second_ == *other.second_;
}

std::optional<PaneTree> PaneTree::fromLayout(const TabLayout& layout) {
    if (!layout.splits)
        return std::nullopt;
    std::vector<bool> used(layout.splits->size(), false);
    if (auto tree = readNode(layout, layout.area, used))
        return tree;
    // A lone pane needs no split, so it still gives a tree when its frame differs from the tab's
    // area.
    if (layout.panes.size() == 1)
        return leaf(layout.panes.front().paneID);
    return std::nullopt;
}

// Blanks are dropped before reading, even inside a number. Text left over after a complete tree is
// refused, so "PP" gives nothing.
std::optional<PaneTree> PaneTree::fromText(std::string_view text) {
    std::string compact;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    TextReader reader{compact};
    auto tree = reader.tree(0);
    if (!tree || reader.at != compact.size())
        return std::nullopt;
    return tree;
}

// Visits each split before its halves and the first half before the second, so the panes come out
// in the order of panes(). Split ids join the running count and the path of 0s and 1s from the
// root: a split in the root's second half, met second, is "split_1_1".
PaneTree::Laid PaneTree::laidOut(const CellRect& rect) const {
    Laid laid;
    const auto walk = [&laid](const auto& self, const PaneTree& node, const CellRect& r,
                              const std::string& path) -> void {
        if (node.isLeaf()) {
            laid.panes.push_back({node.paneID_, r});
            return;
        }
        LayoutSplit split{fmt::format("split_{}_{}", laid.splits.size(),
                                      path.empty() ? std::string("root") : path),
                          node.direction_, node.ratio_, r};
        // The cut has to be read before the split is moved into the list.
        const std::int64_t cut = split.cut();
        laid.splits.push_back(std::move(split));
        const auto [a, b] = cutRect(node.direction_, cut, r);
        self(self, *node.first_, a, path + "0");
        self(self, *node.second_, b, path + "1");
    };
    walk(walk, *this, rect, "");
    return laid;
}

// Keeps the area and the other fields of the layout but takes panes and splits from the tree,
// whose ids are not compared with the old ones. Zoom is cleared, as the new frames show all panes
// side by side.
TabLayout laying(const TabLayout& layout, const PaneTree& tree) {
    TabLayout out = layout;
    auto laid = tree.laidOut(layout.area);
    out.panes = std::move(laid.panes);
    out.splits = std::move(laid.splits);
    out.zoomed = false;
    return out;
}

// First half before second. withPanes fills leaves in this same order, and docks and rearrange
// depend on it.
std::vector<std::string> PaneTree::panes() const {
    if (isLeaf())
        return {paneID_};
    auto ids = first_->panes();
    for (auto& id : second_->panes())
        ids.push_back(std::move(id));
    return ids;
}

// Drops the pane ids but keeps directions and ratios.
PaneTree PaneTree::shape() const {
    if (isLeaf())
        return leaf();
    return split(direction_, ratio_, first_->shape(), second_->shape());
}

bool PaneTree::fits(const PaneTree& other) const {
    if (isLeaf() || other.isLeaf())
        return isLeaf() && other.isLeaf();
    return direction_ == other.direction_ && first_->fits(*other.first_) &&
           second_->fits(*other.second_);
}

// Counts panes along one direction: splits that run that way add up, the others take the larger
// half. A pane beside a stack of two gives 1 + 1 = 2 across "right" and max(1, 2) = 2 across
// "down".
int PaneTree::count(std::string_view across) const {
    if (isLeaf())
        return 1;
    // Directions other than "right" all stack, so they count as "down".
    const bool same = isRight(direction_) == isRight(across);
    const int a = first_->count(across), b = second_->count(across);
    return same ? a + b : std::max(a, b);
}

PaneTree PaneTree::evened() const {
    if (isLeaf())
        return *this;
    // Doubles avoid integer division, and a count is at least 1, so the sum is never zero. Three
    // panes side by side get 1/3 and then 1/2; a pane beside a stack gets 1/2, since the stack is
    // one column wide.
    const double a = first_->count(direction_), b = second_->count(direction_);
    return split(direction_, a / (a + b), first_->evened(), second_->evened());
}

// A path tells how to reach a split from the root: false for the first half, true for the second,
// empty for the root itself. One vector is reused for the walk and copied into each entry, so
// every push needs its matching pop.
std::vector<std::pair<std::vector<bool>, double>> PaneTree::splitRatios() const {
    std::vector<std::pair<std::vector<bool>, double>> out;
    const auto walk = [&out](const auto& self, const PaneTree& node,
                             std::vector<bool>& path) -> void {
        if (node.isLeaf())
            return;
        out.emplace_back(path, node.ratio_);
        path.push_back(false);
        self(self, *node.first_, path);
        path.back() = true;
        self(self, *node.second_, path);
        path.pop_back();
    };
    std::vector<bool> path;
    walk(walk, *this, path);
    return out;
}

std::string PaneTree::text() const {
    if (isLeaf())
        return "P";
    // Three decimals are kept, so 1/3 is written as 0.333 and a tree read back may differ slightly
    // in its ratios. Pane ids are not written at all.
    const double rounded = std::round(ratio_ * 1000) / 1000; // half away from zero
    std::string number = std::isfinite(ratio_) ? fmt::format("{}", rounded) : "0.0";
    if (number.find_first_of(".e") == std::string::npos)
        number += ".0";
    return fmt::format("{}{}({},{})", isRight(direction_) ? "R" : "D", number, first_->text(),
                       second_->text());
}

// arrangementNamed compares against these exact texts, so rewording one also changes what that
// lookup accepts.
std::string_view PaneTree::name(Arrangement kind) {
    switch (kind) {
    case Arrangement::sideBySide:
        return "Side by Side";
    case Arrangement::stacked:
        return "Stacked";
    case Arrangement::grid:
        return "Grid";
    case Arrangement::mainAndStack:
        return "Main and Stack";
    }
    return "";
}

// arrangementNamed searches this list, so a kind missing from it cannot be found by name.
const std::vector<PaneTree::Arrangement>& PaneTree::allArrangements() {
    static const std::vector<Arrangement> all{Arrangement::sideBySide, Arrangement::stacked,
                                              Arrangement::grid, Arrangement::mainAndStack};
    return all;
}

std::optional<PaneTree::Arrangement> PaneTree::arrangementNamed(std::string_view text) {
    for (const auto kind : allArrangements())
        if (name(kind) == text)
            return kind;
    return std::nullopt;
}

PaneTree PaneTree::arrangement(Arrangement kind, int count) {
    const int n = count < 2 ? 1 : count;
    switch (kind) {
    case Arrangement::sideBySide:
        return chain(n, "right").evened();
    case Arrangement::stacked:
        return chain(n, "down").evened();
    case Arrangement::grid: {
        // The grid is as wide as the square root rounded up: 5 panes give 3 columns, with rows of
        // 3 and 2. Each row is evened on its own, so the two panes of the last row take half the
        // width each.
        const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
        std::vector<PaneTree> rows;
        for (int left = n; left > 0; left -= columns)
            rows.push_back(chain(std::min(columns, left), "right").evened());
        PaneTree stack = rows.back();
        // Stacks from the bottom row upwards, so each row becomes a first half, as rowCount
        // expects. The test before the decrement lets the unsigned index stop at 0 without
        // wrapping.
        for (std::size_t i = rows.size() - 1; i-- > 0;)
            stack = split("down", 0.5, rows[i], std::move(stack));
        return evenRows(stack);
    }
    case Arrangement::mainAndStack:
        if (n < 2)
            return leaf();
        // The main pane takes 60 percent of the width, and the others share the right side in
        // equal heights.
        return split("right", 0.6, leaf(), chain(n - 1, "down").evened());
    }
    return leaf();
}

// Fills the leaves in reading order. Surplus ids are ignored, and leaves without an id get an
// empty one.
PaneTree PaneTree::withPanes(const std::vector<std::string>& ids) const {
    std::size_t next = 0;
    const auto fill = [&](const auto& self, const PaneTree& node) -> PaneTree {
        if (node.isLeaf())
            return leaf(next < ids.size() ? ids[next++] : std::string());
        // The first half is filled in its own statement because C++ does not fix the order in
        // which arguments are evaluated; inside the call, the second half could take its ids
        // first.
        PaneTree first = self(self, *node.first_);
        return split(node.direction_, node.ratio_, std::move(first), self(self, *node.second_));
    };
    return fill(fill, *this);
}

// When one half vanishes, the other takes the place of the whole split, whose ratio is lost.
// Nothing is returned when the tree was just that pane; an unknown id gives an equal copy.
std::optional<PaneTree> PaneTree::removing(std::string_view paneID) const {
    if (isLeaf())
        return paneID_ == paneID ? std::nullopt : std::optional<PaneTree>(*this);
    auto first = first_->removing(paneID);
    if (!first)
        return *second_;
    auto second = second_->removing(paneID);
    if (!second)
        return *first_;
    return split(direction_, ratio_, std::move(*first), std::move(*second));
}

// The first pane is where the others dock, so it has no entry: three panes give two docks and a
// single leaf gives none.
std::vector<PaneTree::Dock> PaneTree::docks() const {
    std::vector<Dock> out;
    collectDocks(*this, panes().front(), out);
    return out;
}

PaneTree PaneTree::docking(std::string_view pane, std::string_view target, Edge edge) const {
    // Docking a pane to itself, or naming one the tree does not hold, leaves the arrangement as it
    // is.
    if (pane == target || !holds(*this, pane) || !holds(*this, target))
        return *this;
    const auto rest = removing(pane);
    if (!rest)
        return *this;
    const bool across = edge == Edge::left || edge == Edge::right;
    const bool before = edge == Edge::left || edge == Edge::top;
    PaneTree moved = leaf(std::string(pane)), kept = leaf(std::string(target));
    const PaneTree joined = before ? split(across ? "right" : "down", 0.5, moved, kept)
                                   : split(across ? "right" : "down", 0.5, kept, moved);
    // The pane was taken out first, so it appears once in the result. With A left of B, docking B
    // to the top edge of A leaves A alone and then puts B above A at 0.5.
    return replacingLeaf(*rest, target, joined);
}

// Finds the split that holds the pane directly and names a neighbour from its other half: the
// first pane there when the pane comes first, otherwise the last. With A beside B above C, A gets
// B, and C also gets B. A lone leaf has no neighbour and gives nothing.
std::optional<PaneTree::Place> PaneTree::place(std::string_view paneID) const {
    if (isLeaf())
        return std::nullopt;
    if (first_->isLeaf() && first_->paneID_ == paneID)
        return Place{second_->panes().front(), direction_, ratio_, true, second_->isLeaf()};
    if (second_->isLeaf() && second_->paneID_ == paneID)
        return Place{first_->panes().back(), direction_, ratio_, false, first_->isLeaf()};
    if (auto found = first_->place(paneID))
        return found;
    return second_->place(paneID);
}

std::vector<PaneTree::Step> PaneTree::dock(std::string_view pane, std::string_view target,
                                           Edge edge, std::string_view tab,
                                           std::string_view workspace) {
    const bool across = edge == Edge::left || edge == Edge::right;
    // The pane leaves for a new tab before it is moved in beside the target.
    std::vector<Step> steps{
        {"pane.move", newTabMove(pane, workspace)},
        {"pane.move", tabMove(pane, tab, target, across ? "right" : "down", 0.5)},
    };
    // The move names only "right" or "down", so for the left and top edges a swap afterwards
    // exchanges the two panes. It must come last, when the pane already sits next to its target.
    if (edge == Edge::left || edge == Edge::top)
        steps.push_back({"pane.swap", JSON::Object{{"source_pane_id", JSON(pane)},
                                                   {"target_pane_id", JSON(target)}}});
    return steps;
}

std::optional<std::vector<PaneTree::Step>>
PaneTree::rearrange(const std::vector<std::string>& panes, const PaneTree& tree,
                    std::string_view tab, std::string_view workspace) {
    // There must be one id for each leaf, as ids are matched to leaves by position.
    if (panes.empty() || panes.size() != tree.panes().size())
        return std::nullopt;
    std::vector<Step> steps;
    // Starts at 1 because the first pane stays in the tab as the holder for the first dock. Three
    // panes give two moves out and two back; a single pane gives an empty list, which is not the
    // same as nothing.
    for (std::size_t i = 1; i < panes.size(); ++i)
        steps.push_back({"pane.move", newTabMove(panes[i], workspace)});
    // Runs in the order of docks(), so each holder is already in the tab when a pane is docked to
    // it.
    for (const auto& dock : tree.withPanes(panes).docks())
        steps.push_back(
            {"pane.move", tabMove(dock.pane, tab, dock.holder,
                                  isRight(dock.direction) ? "right" : "down", dock.ratio)});
    return steps;
}

} // namespace tolvan
