#pragma once
// Which rows of a pane's conversation the view builds: the laid-out range, kept in absolute row
// numbers so that it stays attached to its rows while the log trims its oldest ones, the first
// screen (the newest rows up to a fixed amount of text), and the step by which the range grows a
// row at a time afterwards. Rows outside the range are not built at all.
//
// Plain values and functions; main thread like the log they read.

#include "app/fleet/FleetTypes.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tolvan {

namespace ConversationWindow {

/// The first screen takes the newest rows until their weights pass this sum.
inline constexpr std::int64_t firstScreenWeight = 5'999;

/// Indices into the current rows: [lower, upper) of `count` rows.
struct Range {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    std::int64_t count = 0;
    bool operator==(const Range&) const = default;
};

/// The laid-out range of one pane in absolute row numbers, valid for one epoch.
struct LaidOut {
    AgentRef ref;
    std::int64_t epoch = -1;
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    /// The absolute number just past the last row when the range was set.
    std::int64_t count = 0;
    bool operator==(const LaidOut&) const = default;
};

/// The stored range in the numbering of a log of `epoch` whose first row is `base`; nothing when
/// it belongs to another pane or epoch.
std::optional<Range> relative(const std::optional<LaidOut>& laidOut, const AgentRef& ref,
                              std::int64_t epoch, std::int64_t base);
/// The range of indices as a stored range.
LaidOut absolute(const AgentRef& ref, std::int64_t epoch, std::int64_t base, std::int64_t lower,
                 std::int64_t upper, std::int64_t count);
/// Index of the first row of the first screen: the shortest run of newest rows whose weights
/// pass firstScreenWeight, or 0 when all of them weigh less.
std::int64_t firstScreenStart(const std::vector<std::int64_t>& weights);
/// The rows to build as [first, second): the current range carried over to the rows there are
/// now (a range that reached the last row follows new ones), or the first screen without one.
std::pair<std::int64_t, std::int64_t> rowsToBuild(const std::optional<Range>& current,
                                                  const std::vector<std::int64_t>& weights);
/// The rows the view lays out: rowsToBuild, except that a view told to wait for its first screen
/// (a host showing many conversations at once) lays out none, an empty range at the end, until
/// a range is stored.
std::pair<std::int64_t, std::int64_t> rowsShown(const std::optional<Range>& current,
                                                const std::vector<std::int64_t>& weights,
                                                bool rowsWait);
/// The row the range grows by next: the one below it while it does not reach the newest row,
/// else the one above it; nothing when every row is built.
std::optional<std::int64_t> nextRow(std::pair<std::int64_t, std::int64_t> range, std::int64_t n);
/// The range widened by that row.
std::pair<std::int64_t, std::int64_t> grown(std::pair<std::int64_t, std::int64_t> range,
                                            std::int64_t n);

/// Where one piece of a row stands in it (its top and height), whether it is laid out, and
/// whether it stands at the height it will take (measured ahead).
struct Span {
    double top = 0;
    double height = 0;
    bool laidOut = false;
    bool exact = false;
    bool operator==(const Span&) const = default;
};

/// Whether a piece of a long message (a run of its paragraphs) spanning [top, bottom) of its row
/// is laid out while the list shows [shownTop, shownBottom) of the row: once it comes within
/// `reach` of the shown part (how far out the list builds its rows); and at once when it lies
/// above the shown part, up to four reaches, while the view does not follow its newest row, since
/// a piece that takes its real height above the text shown would move that text (below it moves
/// nothing shown). Further up they wait for the measurer (or to come within reach): a message of
/// thousands of runs is never laid out whole in one frame. While the view follows its newest row
/// it keeps to the end, so a piece above the shown part moves nothing shown either: it waits for
/// the frames between (nextPieceNear), and a long message opening on its end costs the frame the
/// runs it shows, not also those within reach above them.
/// A piece that already stands at the height it will take (`exact`: measured before) moves
/// nothing wherever it is laid out: it is laid out at once only when shown, and within reach a
/// piece at a time between frames (nextPieceNear), so a long message coming into view costs the
/// frame only what it shows. Once laid out it stays so while its row keeps its delegate
/// (`laidOut`), so scrolling back and forth never lays it out twice; but one at its exact height
/// that the reader has left more than four reaches behind goes again (leaving moves nothing), so
/// a message of any length keeps only the pieces around what is shown drawn, not all it was
/// scrolled through.
bool pieceLaidOut(double top, double bottom, double shownTop, double shownBottom, double reach,
                  bool following, bool laidOut, bool exact = false);
/// The piece not laid out yet within `reach` of the shown part [shownTop, shownBottom), the
/// nearest to it first: the index of the one to lay out next, -1 when none is left.
int nextPieceNear(const std::vector<Span>& pieces, double shownTop, double shownBottom,
                  double reach);

/// While the view follows its newest row, the pieces above the shown part are laid out one a
/// frame, nearest first, so that they have their real heights by the time the reader scrolls up
/// to them (the list keeps to its end meanwhile): the index of the next one, -1 when none is left.
/// A piece measured ahead has its real height already and is left alone.
int nextPieceAbove(const std::vector<Span>& pieces, double shownTop);

/// The pieces of a long message stacked in its bubble, each a height and the space below it,
/// where the bubble makes items only for the pieces it lays out: the others are room of their
/// height, so a message of any number of runs costs the view what it shows. Tops are kept as
/// running sums, brought up to date from the first piece whose height moved, and a piece is found
/// by its place by halving.
class PieceStack {
public:
    /// Each piece's height until it is laid out, the space below it, whether that height is the
    /// one it will take (measured before), and whether it is laid out wherever it lies (a code
    /// block or a diagram, which the bubble always makes).
    struct Piece {
        double height = 0;
        double gap = 0;
        bool exact = false;
        bool always = false;
    };
    PieceStack() = default;
    explicit PieceStack(std::vector<Piece> pieces);
    std::size_t size() const { return pieces_.size(); }
    double top(std::size_t index) const;
    double height(std::size_t index) const { return pieces_[index].height; }
    /// From the first piece's top to below the last one.
    double extent() const;
    /// A laid-out piece's height, which it then keeps as the one it takes; whether it moved.
    bool measured(std::size_t index, double height);
    /// The pieces laid out while [shownTop, shownBottom) of the stack is shown: those
    /// pieceLaidOut lays out, every piece laid out before taken as laidOut (a piece once laid
    /// out comes back within its reaches), and the ones always laid out; in order.
    std::vector<int> laid(double shownTop, double shownBottom, double reach, bool following);
    /// The next piece to lay out between frames, marked laid out before: nextPieceNear's, else
    /// (with `above`, while the view follows) nextPieceAbove's; -1 when none is left.
    int step(double shownTop, double shownBottom, double reach, bool above);
    /// Marks a piece laid out (it was shown).
    void laidOut(int index);

private:
    /// The first piece whose bottom (its gap included) lies below `y`.
    std::size_t at(double y) const;
    void settle() const;
    std::vector<Piece> pieces_;
    /// Whether each piece was laid out before, and whether it is laid out now (as the last
    /// laid() had it).
    std::vector<bool> laidBefore_;
    std::vector<int> laidNow_;
    bool laidNow(std::size_t index) const;
    /// The pieces laid out before whose height is not known yet (they stay laid out wherever
    /// they lie), and those always laid out: both few.
    std::set<int> loose_;
    std::vector<int> always_;
    mutable std::vector<double> tops_;
    mutable std::size_t settledUpTo_ = 0;
};

} // namespace ConversationWindow

} // namespace tolvan
