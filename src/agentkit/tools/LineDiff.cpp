/*
 * Turns two texts into a listing of removed, added and context lines. Both texts are cut into
 * views, each distinct line gets a small integer, and a divide-and-conquer search marks which old
 * lines go and which new ones arrive. The listing then walks both sides by those marks, and
 * unchanged stretches far from a change are cut out. The views point into the caller's text until
 * the listing copies them, so that text must stay alive and unchanged meanwhile.
 */
#include "agentkit/tools/LineDiff.hpp"

#include "agentkit/Strings.hpp"

#include <cstdint>
#include <unordered_map>

namespace tolvan::linediff {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    if (text.empty())
        return lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line feed that follows a carriage return stays inside its piece: "a\r\nb\nc" gives
        // "a\r\nb" and "c".
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r'))
            continue;
        lines.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    // When the text ends in a cut, start equals the size and no empty line is added, so "a\n" is
    // one line.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

namespace {

// Linear-space Myers: find the middle snake of a box with two frontier arrays (forward and
// reverse), split the box there, and solve the halves with the same scratch arrays. Lines are
// compared as small integers so every comparison is one instruction.
class Bisector {
public:
    Bisector(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
             EditScript& script)
        : a_(a), b_(b), script_(script) {
        // With 5 lines in all, maxD is 3 and a search uses 8 slots of the 9 allotted. Smaller
        // boxes need fewer, so the arrays never grow.
        std::size_t span = a.size() + b.size() + 4; // 2·maxD + 2 for the largest box
        forward_.resize(span);
        reverse_.resize(span);
    }

    // Marks the edits for the half-open ranges [aLo, aHi) and [bLo, bHi), using absolute indexes
    // into the script. Lines left unmarked on both sides are the common ones and pair up in order.
    void solve(std::int64_t aLo, std::int64_t aHi, std::int64_t bLo, std::int64_t bHi) {
        // Iterative on the right half, recursive on the left: the depth follows log D.
        while (true) {
            // Equal lines at either end need no marks. Afterwards either one side is empty,
            // leaving pure insertions or removals, or the first and last lines both differ and the
            // box must be split.
            while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo])
                ++aLo, ++bLo;
            while (aLo < aHi && bLo < bHi && a_[aHi - 1] == b_[bHi - 1])
                --aHi, --bHi;
            if (aLo == aHi) {
                for (std::int64_t j = bLo; j < bHi; ++j)
                    script_.inserted[j] = true;
                return;
            }
            if (bLo == bHi) {
                for (std::int64_t i = aLo; i < aHi; ++i)
                    script_.removed[i] = true;
                return;
            }
            std::int64_t x, y;
            // False means the two sides share no line, so replacing everything is already the
            // shortest script. A box of one old and one different new line ends here: maxD is 1,
            // and the single round finds no overlap.
            if (!middle(aLo, aHi, bLo, bHi, x, y)) {
                for (std::int64_t i = aLo; i < aHi; ++i)
                    script_.removed[i] = true;
                for (std::int64_t j = bLo; j < bHi; ++j)
                    script_.inserted[j] = true;
                return;
            }
            // The split is held in locals, so the recursive call may overwrite the shared frontier
            // arrays. The loop then continues with the box from the split point to the unchanged
            // upper ends.
            solve(aLo, aLo + x, bLo, bLo + y);
            aLo += x;
            bLo += y;
        }
    }

private:
    // Finds a point (x, y) on an optimal path through the box, relative to its corner.
    bool middle(std::int64_t aLo, std::int64_t aHi, std::int64_t bLo, std::int64_t bHi,
                std::int64_t& splitX, std::int64_t& splitY) {
        const std::int64_t n = aHi - aLo, m = bHi - bLo;
        const std::int64_t maxD = (n + m + 1) / 2;
        // Slot offset + k holds the furthest x reached on diagonal k = x - y, with -1 for a
        // diagonal not reached. The reverse array holds the same, measured back from the far
        // corner. Both are refilled here because earlier boxes leave their values behind.
        const std::int64_t offset = maxD, length = 2 * maxD + 2;
        std::int64_t* v1 = forward_.data();
        std::int64_t* v2 = reverse_.data();
        for (std::int64_t i = 0; i < length; ++i)
            v1[i] = v2[i] = -1;
        // Round 0 reads the slot above diagonal 0, so this seed makes each search start at x = 0
        // in its own direction.
        v1[offset + 1] = 0;
        v2[offset + 1] = 0;
        const std::int64_t delta = n - m;
        // The length of an edit script has the parity of n - m. The forward pass meets reverse
        // paths one round older, an odd total, while the reverse pass meets forward paths of the
        // same round, an even total. So only one pass has to test for overlap.
        const bool front = (delta % 2) != 0;
        std::int64_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        auto A = [&](std::int64_t i) { return a_[aLo + i]; };
        auto B = [&](std::int64_t j) { return b_[bLo + j]; };
        for (std::int64_t d = 0; d < maxD; ++d) {
            // A round reaches only diagonals of d's parity, hence the step of 2. The start and end
            // adjustments skip diagonals that have already run past an edge of the box.
            for (std::int64_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const std::int64_t k1o = offset + k1;
                // Arriving from diagonal k + 1 keeps x and inserts a line; arriving from k - 1
                // adds one to x and removes a line. The further-reaching neighbour wins, and a tie
                // goes to the removal.
                std::int64_t x1 = (k1 == -d || (k1 != d && v1[k1o - 1] < v1[k1o + 1]))
                                      ? v1[k1o + 1]
                                      : v1[k1o - 1] + 1;
                std::int64_t y1 = x1 - k1;
                while (x1 < n && y1 < m && A(x1) == B(y1))
                    ++x1, ++y1;
                v1[k1o] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    const std::int64_t k2o = offset + delta - k1;
                    // Reverse diagonal delta - k1 is the same line through the box, and n - v2
                    // turns its reach into forward terms. With n = 5 and a reverse reach of 2, the
                    // paths meet once x1 is at least 3.
                    if (k2o >= 0 && k2o < length && v2[k2o] != -1 && x1 >= n - v2[k2o]) {
                        splitX = x1;
                        splitY = y1;
                        return true;
                    }
                }
            }
            for (std::int64_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const std::int64_t k2o = offset + k2;
                std::int64_t x2 = (k2 == -d || (k2 != d && v2[k2o - 1] < v2[k2o + 1]))
                                      ? v2[k2o + 1]
                                      : v2[k2o - 1] + 1;
                std::int64_t y2 = x2 - k2;
                while (x2 < n && y2 < m && A(n - x2 - 1) == B(m - y2 - 1))
                    ++x2, ++y2;
                v2[k2o] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const std::int64_t k1o = offset + delta - k2;
                    if (k1o >= 0 && k1o < length && v1[k1o] != -1) {
                        const std::int64_t x1 = v1[k1o];
                        // Recovers y from the slot index, since k1 is k1o - offset and y is x - k.
                        const std::int64_t y1 = offset + x1 - k1o;
                        if (x1 >= n - x2) {
                            splitX = x1;
                            splitY = y1;
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    const std::vector<std::uint32_t>& a_;
    const std::vector<std::uint32_t>& b_;
    EditScript& script_;
    std::vector<std::int64_t> forward_;
    std::vector<std::int64_t> reverse_;
};

} // namespace

EditScript shortestEditScript(const std::vector<std::string_view>& before,
                              const std::vector<std::string_view>& after) {
    EditScript script{std::vector<bool>(before.size()), std::vector<bool>(after.size())};
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(before.size() + after.size());
    auto intern = [&](const std::vector<std::string_view>& lines) {
        std::vector<std::uint32_t> out;
        out.reserve(lines.size());
        // One map serves both texts, so equal lines get equal numbers: {"a", "b"} and {"b", "c"}
        // become 0, 1 and 1, 2. The size is read before the insertion, and a repeated line keeps
        // its first number.
        for (std::string_view line : lines)
            out.push_back(ids.emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
        return out;
    };
    std::vector<std::uint32_t> a = intern(before);
    std::vector<std::uint32_t> b = intern(after);
    Bisector(a, b, script)
        .solve(0, static_cast<std::int64_t>(a.size()), 0, static_cast<std::int64_t>(b.size()));
    return script;
}

std::vector<std::string> trimContext(std::vector<std::string> lines) {
    const std::size_t n = lines.size();
    std::vector<bool> marked(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (lines[i].starts_with(" "))
            continue;
        // The lower bound is clamped because the index is unsigned and would wrap near the start.
        std::size_t from = i >= contextLines ? i - contextLines : 0;
        std::size_t to = std::min(n, i + contextLines + 1);
        for (std::size_t k = from; k < to; ++k)
            marked[k] = true;
    }
    std::vector<std::string> out;
    bool keptAny = false, gap = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!marked[i]) {
            // A run before the first kept line leaves gap false, and a run at the end sets it with
            // no later line to print it. With changes at indexes 0 and 9 of ten lines, 0-3 and 6-9
            // stay and 4-5 become one "@@".
            gap = keptAny;
            continue;
        }
        if (gap)
            out.emplace_back("@@");
        gap = false;
        keptAny = true;
        out.push_back(std::move(lines[i]));
    }
    return out;
}

std::vector<std::string> compare(std::string_view before, std::string_view after) {
    std::vector<std::string_view> old = splitLines(before);
    std::vector<std::string_view> fresh = splitLines(after);
    std::vector<std::string> out;
    auto emit = [&](char sign, std::string_view line) {
        std::string text;
        text.reserve(line.size() + 1);
        text.push_back(sign);
        text.append(line);
        out.push_back(std::move(text));
    };
    if (old.size() + fresh.size() > compareLimit) {
        out.reserve(old.size() + fresh.size());
        for (std::string_view line : old)
            emit('-', line);
        for (std::string_view line : fresh)
            emit('+', line);
        return out;
    }
    EditScript script = shortestEditScript(old, fresh);
    std::size_t i = 0;
    // Runs one step past the last new line so that trailing removals are still listed. Old [a, b]
    // against new [a, c] gives " a", "-b", "+c".
    for (std::size_t j = 0;; ++j) {
        while (i < old.size() && script.removed[i])
            emit('-', old[i++]);
        if (j >= fresh.size())
            break;
        if (script.inserted[j]) {
            emit('+', fresh[j]);
        } else if (i < old.size()) {
            emit(' ', old[i++]);
        }
    }
    return trimContext(std::move(out));
}

std::vector<std::string> addedLines(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view line : splitLines(text))
        out.push_back(strings::concat({"+", line}));
    return out;
}

} // namespace tolvan::linediff
