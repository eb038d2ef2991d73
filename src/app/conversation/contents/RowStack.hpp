#pragma once
// The conversation's vertical stack: fixed spacing, every child as wide as offered, and each
// child measured only once per offered width while the children stay the same (a long
// conversation is asked for its size many times a frame: once to measure, again to place).
// `Fill` gives content a definite size where its parent offers none.

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tolvan {

struct StackSize {
    double width = 0;
    double height = 0;
    bool operator==(const StackSize&) const = default;
};

class RowStack {
public:
    /// A child's size for an offered width (none: its ideal width); the height is its own.
    using Measure = std::function<StackSize(std::size_t child, std::optional<double> width)>;

    /// The widths whose sizes are kept at most; a further one starts the cache afresh.
    static constexpr std::size_t widthsKept = 16;

    explicit RowStack(double spacing) : spacing_(spacing) {}

    /// The children changed (added, removed or replaced): every width is measured again.
    void childrenChanged() { sizes_.clear(); }

    /// The stack's size for an offered width: the widest child, and the children's heights
    /// with the spacing between them; 0 by 0 without children.
    StackSize size(std::size_t children, std::optional<double> width, const Measure& measure);
    /// The top edge of each child when the stack is placed at `top`.
    std::vector<double> place(std::size_t children, std::optional<double> width, double top,
                              const Measure& measure);

private:
    const std::vector<StackSize>& measured(std::size_t children, std::optional<double> width,
                                           const Measure& measure);

    double spacing_;
    std::map<std::optional<double>, std::vector<StackSize>> sizes_;
};

namespace Fill {
/// The size content takes: the offered width and height, else the given size's.
StackSize size(std::optional<double> width, std::optional<double> height, StackSize given);
} // namespace Fill

} // namespace tolvan
