#pragma once
// The compaction graph: rectangles (nodes) in rigid groups, pushed along one axis.

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/math/DavRectangle.hpp"
#include "layoutkernel/core/math/KVector.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

namespace layout {

class CGroup;

/// Four per-direction flags; UNDEFINED reads false and ignores writes.
struct Quadruplet {
    bool left = false, right = false, up = false, down = false;

    Quadruplet() = default;
    Quadruplet(bool l, bool r, bool u, bool d) : left(l), right(r), up(u), down(d) {}
    void set(bool l, bool r, bool u, bool d) { *this = Quadruplet(l, r, u, d); }
    bool get(Direction direction) const;
    void set(bool value, Direction direction);
};

/// Coordinate comparisons with a fixed tolerance.
struct CompareFuzzy {
    static constexpr double tolerance = 0.0001;
    static bool eq(double a, double b) { return std::fabs(a - b) <= tolerance; }
    static bool gt(double a, double b) { return a - b > tolerance; }
    static bool lt(double a, double b) { return b - a > tolerance; }
    static bool ge(double a, double b) { return a >= b - tolerance; }
    static bool le(double a, double b) { return a <= b + tolerance; }
};

/// A rectangle to compact. Callers derive from it to add spacing and to move the element the
/// hitbox stands for. Compared by identity.
class CNode {
public:
    explicit CNode(std::shared_ptr<DavRectangle> hitbox) : hitbox(std::move(hitbox)) {}
    virtual ~CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    virtual double getHorizontalSpacing() const { return 0; }
    virtual double getVerticalSpacing() const { return 0; }
    virtual double getPosition() const { return hitbox->x; }
    virtual void applyPosition() { hitbox->x = startPos; }
    virtual void applyElementPosition() {}
    virtual double getElementPosition() const { return 0; }

    CGroup* cGroup = nullptr;          // not owning
    const CNode* parentNode = nullptr; // not owning
    /// Nodes that must stay on the far side of this one in the current direction.
    std::vector<CNode*> constraints;
    /// Shared with the caller: every transformation moves this very rectangle.
    std::shared_ptr<DavRectangle> hitbox;
    KVector cGroupOffset;
    double startPos = -std::numeric_limits<double>::infinity();
    bool reposition = true;
    Quadruplet lock;
    Quadruplet spacingIgnore;
    std::int64_t id = 0;
};

/// Nodes that keep their relative positions. Members are kept in insertion order so that
/// every pass over them, and so every result, is the same from run to run.
class CGroup {
public:
    /// The first node becomes the reference.
    explicit CGroup(const std::vector<CNode*>& nodes = {});

    /// Adds a member; a node without a group answers to this one.
    void addCNode(CNode* node);
    /// Removes a member and clears its group; false when it was not a member.
    bool removeCNode(CNode* node);
    const std::vector<CNode*>& members() const { return cNodes_; }
    bool contains(const CNode* node) const { return memberSet_.count(node) > 0; }

    double startPos = -std::numeric_limits<double>::infinity();
    double delta = 0;
    double deltaNormalized = 0;
    std::unordered_set<const CNode*> incomingConstraints;
    std::int64_t outDegree = 0;
    CNode* reference = nullptr;
    std::int64_t id = 0;
    bool reposition = true;

private:
    std::vector<CNode*> cNodes_;
    std::unordered_set<const CNode*> memberSet_;
};

/// The nodes and groups of one compaction and the directions it may take.
class CGraph {
public:
    explicit CGraph(std::set<Direction> supportedDirections)
        : supportedDirections(std::move(supportedDirections)) {}
    bool supports(Direction d) const { return supportedDirections.count(d) > 0; }

    std::vector<std::shared_ptr<CNode>> cNodes;
    std::vector<std::shared_ptr<CGroup>> cGroups;
    std::set<Direction> supportedDirections;
};

} // namespace layout
