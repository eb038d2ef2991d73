#pragma once
// The network simplex solver's own graph: nodes that receive an integer layer and edges that ask
// for a minimal length at a cost per unit of length.

#include <any>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace layout {

class NNode;
class NEdge;
class NGraph;

/// A list of references that counts its modifications, so a node can tell whether the edge
/// cache it built from two such lists is still current. Elements compare by identity.
template <typename T> class ChangeAwareArrayList {
public:
    std::int64_t getModCnt() const { return modCount_; }
    std::size_t size() const { return list_.size(); }
    bool isEmpty() const { return list_.empty(); }
    T* operator[](std::size_t index) const { return list_.at(index); }
    T* get(std::size_t index) const { return list_.at(index); }
    /// Replaces the element at `index`; the position must exist.
    void setAt(std::size_t index, T* element) {
        list_.at(index) = element;
        ++modCount_;
    }
    /// Replaces the element at `index` and returns the one that was there.
    T* set(std::size_t index, T* element) {
        T* old = list_.at(index);
        list_.at(index) = element;
        ++modCount_;
        return old;
    }
    bool contains(const T* element) const { return indexOf(element).has_value(); }
    /// True when every given element is in the list (by identity); an empty list is contained.
    bool containsAll(const std::vector<T*>& elements) const {
        for (const T* element : elements)
            if (!contains(element))
                return false;
        return true;
    }
    std::optional<std::size_t> firstIndex(const T* element) const { return indexOf(element); }
    std::optional<std::size_t> indexOf(const T* element) const {
        for (std::size_t i = 0; i < list_.size(); ++i)
            if (list_[i] == element)
                return i;
        return std::nullopt;
    }
    std::optional<std::size_t> lastIndexOf(const T* element) const {
        for (std::size_t i = list_.size(); i > 0; --i)
            if (list_[i - 1] == element)
                return i - 1;
        return std::nullopt;
    }
    void append(T* element) {
        list_.push_back(element);
        ++modCount_;
    }
    bool add(T* element) {
        append(element);
        return true;
    }
    void add(std::size_t index, T* element) {
        if (index > list_.size())
            throw std::out_of_range("insert position beyond the list");
        list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(index), element);
        ++modCount_;
    }
    void appendAll(const std::vector<T*>& elements) {
        list_.insert(list_.end(), elements.begin(), elements.end());
        ++modCount_;
    }
    /// Appends every element; one modification however many there are.
    bool addAll(const std::vector<T*>& elements) {
        appendAll(elements);
        return true;
    }
    /// Inserts every element at `index`, in order; one modification.
    bool addAll(std::size_t index, const std::vector<T*>& elements) {
        if (index > list_.size())
            throw std::out_of_range("insert position beyond the list");
        list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(index), elements.begin(),
                     elements.end());
        ++modCount_;
        return true;
    }
    /// Drops every element identical to one of the given ones; counts a modification, and
    /// returns true, only when something went.
    bool removeAll(const std::vector<T*>& elements) {
        return keepOnly([&](const T* e) { return !listed(elements, e); });
    }
    /// Keeps only the elements identical to one of the given ones; as removeAll for the count.
    bool retainAll(const std::vector<T*>& elements) {
        return keepOnly([&](const T* e) { return listed(elements, e); });
    }
    /// Removes the first identical element; false (and no modification) when there is none.
    bool remove(const T* element) {
        auto index = indexOf(element);
        if (!index)
            return false;
        list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(*index));
        ++modCount_;
        return true;
    }
    T* removeAt(std::size_t index) {
        T* old = list_.at(index);
        list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
        ++modCount_;
        return old;
    }
    void clear() {
        list_.clear();
        list_.shrink_to_fit();
        ++modCount_;
    }
    const std::vector<T*>& elements() const { return list_; }
    /// The elements as untyped references (each a `T*`), in order.
    std::vector<std::any> toArray() const {
        return std::vector<std::any>(list_.begin(), list_.end());
    }
    /// The elements that are of type U, in order.
    template <typename U> std::vector<U*> toArray() const {
        std::vector<U*> result;
        for (T* element : list_) {
            if constexpr (std::is_same_v<U, T>) {
                result.push_back(element);
            } else if constexpr (std::is_polymorphic_v<T>) {
                if (U* typed = dynamic_cast<U*>(element))
                    result.push_back(typed);
            }
        }
        return result;
    }
    /// A copy of the elements in [from, to); a range outside the list is refused.
    std::vector<T*> subList(std::size_t from, std::size_t to) const {
        if (to < from || to > list_.size())
            throw std::out_of_range("sub-list range outside the list");
        return {list_.begin() + static_cast<std::ptrdiff_t>(from),
                list_.begin() + static_cast<std::ptrdiff_t>(to)};
    }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }

private:
    static bool listed(const std::vector<T*>& elements, const T* element) {
        for (const T* e : elements)
            if (e == element)
                return true;
        return false;
    }
    template <typename Keep> bool keepOnly(Keep keep) {
        const std::size_t before = list_.size();
        std::vector<T*> kept;
        kept.reserve(before);
        for (T* e : list_)
            if (keep(e))
                kept.push_back(e);
        if (kept.size() == before)
            return false;
        list_ = std::move(kept);
        ++modCount_;
        return true;
    }

    std::vector<T*> list_;
    std::int64_t modCount_ = 0;
};

/// An edge asking that target layer minus source layer be at least `delta`, at `weight` per
/// unit of that length. Owned by the graph its builder was given.
class NEdge {
public:
    class NEdgeBuilder {
    public:
        explicit NEdgeBuilder(NEdge* edge) : edge_(edge) {}
        NEdgeBuilder& id(std::int64_t value);
        NEdgeBuilder& origin(std::any value);
        NEdgeBuilder& weight(double value);
        NEdgeBuilder& delta(std::int64_t value);
        NEdgeBuilder& source(NNode* node);
        NEdgeBuilder& target(NNode* node);
        /// Enters the edge in its ends' lists when both are set and differ (a self loop or an
        /// edge with a missing end is returned but takes part in nothing).
        NEdge* create();

    private:
        NEdge* edge_;
    };

    /// A builder for a new edge owned by `graph`.
    static NEdgeBuilder of(NGraph& graph);

    std::int64_t id = 0;
    std::int64_t internalId = 0;
    std::any origin;
    NNode* source = nullptr;
    NNode* target = nullptr;
    double weight = 0.0;
    std::int64_t delta = 1;
    bool treeEdge = false;

    NNode* getSource() const { return source; }
    NNode* getTarget() const { return target; }
    /// The end opposite `node`; `node` itself when it is neither end or an end is missing.
    NNode* getOther(NNode* node) const;
    /// Swaps the ends and moves the edge between the ends' lists accordingly.
    NEdge* reverse();
    /// "NEdge[id=3 w=1.0 d=1]".
    std::string description() const;
};

/// A node of the solver's graph; `layer` holds the result.
class NNode {
public:
    class NNodeBuilder {
    public:
        explicit NNodeBuilder(std::unique_ptr<NNode> node) : node_(std::move(node)) {}
        NNodeBuilder& id(std::int64_t value);
        NNodeBuilder& origin(std::any value);
        NNodeBuilder& type(std::string value);
        /// Appends the node to the end of the graph's nodes and returns it.
        NNode* create(NGraph& graph);

    private:
        std::unique_ptr<NNode> node_;
    };

    static NNodeBuilder of();

    std::int64_t id = 0;
    std::any origin;
    std::string type;
    std::int64_t layer = 0;
    std::int64_t internalId = 0;
    bool treeNode = false;
    std::vector<NEdge*> unknownCutvalues;
    ChangeAwareArrayList<NEdge> outgoingEdges;
    std::int64_t outgoingEdgesModCnt = -1;
    ChangeAwareArrayList<NEdge> incomingEdges;
    std::int64_t incomingEdgesModCnt = -1;
    std::vector<NEdge*> allEdges;

    /// Incoming edges, then outgoing edges, each in list order; rebuilt only after a change.
    const std::vector<NEdge*>& connectedEdges();
    const std::vector<NEdge*>& getConnectedEdges() { return connectedEdges(); }
    std::vector<NEdge*> getIncomingEdges() const { return incomingEdges.elements(); }
    std::vector<NEdge*> getOutgoingEdges() const { return outgoingEdges.elements(); }
};

/// The graph: `nodes` in insertion order (the solver starts its searches at the first node).
/// It owns every node and edge created for it.
class NGraph {
public:
    NGraph() = default;
    NGraph(const NGraph&) = delete;
    NGraph& operator=(const NGraph&) = delete;

    std::vector<NNode*> nodes;

    /// Joins the components to a new root when there is more than one; the root, or null.
    NNode* makeConnected();
    /// A new root at the end of `nodes` with an edge of weight 0 and delta 0 to each given node.
    NNode* createArtificialRootAndConnect(const std::vector<NNode*>& nodesToConnect);
    /// The first node of every connected component, in `nodes` order (uses current internalIds).
    std::vector<NNode*> findConCompRepresentatives();
    /// Marks every node reachable from `node`, ignoring edge directions.
    void dfs(NNode* node, std::vector<bool>& mark);
    /// Whether the directed graph has no cycle.
    bool isAcyclic();
    /// Kept for callers that dump graphs while debugging; writes nothing.
    void writeDebugGraph(const std::string& filePath) const;

    NNode* adopt(std::unique_ptr<NNode> node);
    NEdge* newEdge();

private:
    std::deque<std::unique_ptr<NNode>> ownedNodes_;
    std::deque<NEdge> ownedEdges_;
};

} // namespace layout
