#pragma once
// An ordered chain of vectors: bend points, junction points, polylines.

#include "layoutkernel/core/math/KVector.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace layout {

/// Kernel values that can be read from text.
class IDataObject {
public:
    virtual ~IDataObject() = default;
    /// Replaces the value with what text describes; may throw DAVError.
    virtual void parse(std::string_view text) = 0;
};

/// A chain of shared vectors: adding a vector stores that very object, so later changes to it show
/// in the chain. Only addAllAsCopies, clone, reverse and offsetNonMutating make new vectors.
class KVectorChain : public Object, public IDataObject {
public:
    using Element = std::shared_ptr<KVector>;

    std::vector<Element> elements;

    KVectorChain() = default;
    explicit KVectorChain(std::vector<Element> vectors) : elements(std::move(vectors)) {}
    KVectorChain(std::initializer_list<Element> vectors) : elements(vectors) {}

    void add(Element v) { elements.push_back(std::move(v)); }
    void add(double x, double y) { elements.push_back(std::make_shared<KVector>(x, y)); }
    void add() { add(0, 0); }
    void addFirst(Element v) { elements.insert(elements.begin(), std::move(v)); }
    void addFirst(double x, double y) { addFirst(std::make_shared<KVector>(x, y)); }
    void insert(Element v, std::size_t at) {
        elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(at), std::move(v));
    }
    void addAll(const std::vector<Element>& vectors) {
        elements.insert(elements.end(), vectors.begin(), vectors.end());
    }
    void addAll(const KVectorChain& other) { addAll(std::vector<Element>(other.elements)); }
    /// Inserts new copies of the vectors before position at.
    void addAllAsCopies(std::size_t at, const std::vector<Element>& vectors);
    Element removeAt(std::size_t i);
    /// Removes every element that is the very same object as one of vectors.
    void removeAll(const std::vector<Element>& vectors);

    const Element& get(std::size_t i) const { return elements[i]; }
    const Element& operator[](std::size_t i) const { return elements[i]; }
    Element getFirst() const { return elements.empty() ? nullptr : elements.front(); }
    Element getLast() const { return elements.empty() ? nullptr : elements.back(); }
    std::size_t size() const { return elements.size(); }
    /// The stored vectors from i to the end; empty for a position outside the chain.
    std::vector<Element> toArray(std::ptrdiff_t from) const;

    KVectorChain& offset(const KVector& o) { return offset(o.x, o.y); }
    KVectorChain& offset(double dx, double dy);
    KVectorChain& scale(double f) { return scale(f, f); }
    KVectorChain& scale(double fx, double fy);

    std::shared_ptr<KVectorChain> clone() const;
    std::shared_ptr<KVectorChain> offsetNonMutating(const KVector& o) const;
    std::shared_ptr<KVectorChain> reverse() const;

    double totalLength() const;
    bool hasNaN() const;
    bool hasInfinite() const;
    /// The point at distance d along the chain (from the end for negative d); see the README.
    Element pointOnLine(double d) const;
    double angleOnLine(double d) const;

    /// "(1.0,2.0; 3.0,4.5)".
    std::string description() const override;
    /// Replaces the content with the number pairs in text; never fails.
    void parse(std::string_view text) override;
};

/// Walks a chain forwards and backwards; sees later changes to the chain.
class KVectorChainListIterator {
public:
    explicit KVectorChainListIterator(const KVectorChain& chain) : chain_(&chain) {}
    bool hasNext() const { return index_ < chain_->size(); }
    const KVectorChain::Element& next() { return chain_->get(index_++); }
    std::size_t nextIndex() const { return index_; }
    bool hasPrevious() const { return index_ > 0; }
    const KVectorChain::Element& previous() { return chain_->get(--index_); }

private:
    const KVectorChain* chain_;
    std::size_t index_ = 0;
};

} // namespace layout
