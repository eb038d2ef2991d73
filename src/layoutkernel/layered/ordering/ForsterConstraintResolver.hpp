#pragma once
// Repairs a barycenter-sorted layer that breaks in-layer successor constraints or interleaves
// layout units, with Forster's constrained barycenter method: nodes start as groups of one;
// while a constraint between two groups is violated, the two merge into one group that keeps
// its members in constraint order and takes a barycenter between theirs, and the merged group
// goes back where its barycenter calls for.

#include "layoutkernel/layered/ordering/BarycenterState.hpp"
#include "layoutkernel/layered/ordering/CrossMinInterfaces.hpp"

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace layout {

class ForsterConstraintResolver : public IInitializable {
public:
    class ConstraintGroup {
    public:
        ConstraintGroup(ForsterConstraintResolver& resolver, LNode& node);
        /// The merge of a violated pair: the predecessor's members, then the successor's.
        ConstraintGroup(ForsterConstraintResolver& resolver, ConstraintGroup& predecessor,
                        ConstraintGroup& successor);

        ForsterConstraintResolver* resolver;
        double summedWeight = 0;
        std::int64_t degree = 0;
        std::vector<LNode*> nodes;
        std::optional<std::vector<ConstraintGroup*>> outgoingConstraints;
        std::optional<std::vector<ConstraintGroup*>> incomingConstraints;
        std::int64_t incomingConstraintsCount = 0;

        LNode* getNode() const { return nodes.size() == 1 ? nodes.front() : nullptr; }
        std::optional<double> getBarycenter() const;
        void setBarycenter(std::optional<double> value);
        void addOutgoingConstraint(ConstraintGroup* group);
        bool removeOutgoingConstraint(ConstraintGroup* group);
        void prependIncomingConstraint(ConstraintGroup* group);
        bool hasOutgoingConstraints() const {
            return outgoingConstraints && !outgoingConstraints->empty();
        }
        bool hasIncomingConstraints() const {
            return incomingConstraints && !incomingConstraints->empty();
        }
    };
    using GroupRef = std::shared_ptr<ConstraintGroup>;

    explicit ForsterConstraintResolver(const NodeOrder& layers) { init(layers); }
    ForsterConstraintResolver(const ForsterConstraintResolver&) = delete;
    ForsterConstraintResolver& operator=(const ForsterConstraintResolver&) = delete;

    virtual void init(const NodeOrder& layers);
    void initAtLayerLevel(int l, const NodeOrder& nodeOrder);
    void initAtNodeLevel(int l, int n, const NodeOrder& nodeOrder);
    void initAtNodeLevel(LNode& node, bool full);

    void processConstraints(std::vector<LNodeRef>& nodes);
    void processConstraints(std::vector<LNodeRef>& nodes, bool onlyBetweenNormalNodes);

    ConstraintGroup* groupOf(const LNode& node) const;
    BarycenterState* stateOf(const LNode& node) const;
    std::vector<std::vector<std::shared_ptr<BarycenterState>>>& getBarycenterStates() {
        return barycenterStates;
    }
    bool betweenNonDummies() const { return constraintsBetweenNonDummies; }

private:
    std::vector<LNode*> layoutUnitNodes(LNode& node) const;
    void buildConstraintsGraph(const std::vector<GroupRef>& groups, bool onlyBetweenNormalNodes);
    std::optional<std::pair<ConstraintGroup*, ConstraintGroup*>>
    findViolatedConstraint(const std::vector<GroupRef>& groups) const;
    void handleViolatedConstraint(ConstraintGroup* first, ConstraintGroup* second,
                                  std::vector<GroupRef>& groups);
    void resetGroup(LNode& node);

    bool constraintsBetweenNonDummies = false;
    std::unordered_map<const LNode*, std::vector<LNode*>> layoutUnits;
    std::vector<std::vector<std::shared_ptr<BarycenterState>>> barycenterStates;
    std::vector<std::vector<GroupRef>> constraintGroups;
    /// Merged groups of the running pass, kept alive while other groups still point at them.
    std::vector<GroupRef> mergedInPass;
};

using org_zeroduz_dav_alg_layered_p3order_ForsterConstraintResolver = ForsterConstraintResolver;

} // namespace layout
