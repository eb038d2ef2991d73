/*
 * Implements a chain of points held through shared pointers: copying, shifting, measuring, walking
 * along the line and text conversion. offset and scale change the vectors themselves, so other
 * holders of the same pointers see the change, whereas clone, offsetNonMutating and reverse build
 * chains with new vectors. pointOnLine and angleOnLine walk the segments in the same way, adding
 * up lengths until the requested distance is reached. Elements are dereferenced without a check,
 * so they must not be null.
 */
#include "layoutkernel/core/math/KVectorChain.hpp"

#include <algorithm>
#include <cctype>

namespace layout {

void KVectorChain::addAllAsCopies(std::size_t at, const std::vector<Element>& vectors) {
    // The copies are finished before the insertion, so the argument may even be this chain's own
    // element list. The index at may equal the size, which appends.
    std::vector<Element> copies;
    copies.reserve(vectors.size());
    for (const Element& v : vectors)
        copies.push_back(std::make_shared<KVector>(v->x, v->y));
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(at), copies.begin(),
                    copies.end());
}

KVectorChain::Element KVectorChain::removeAt(std::size_t i) {
    // Keeps the vector alive past the erase; i must be a valid index.
    Element v = elements[i];
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(i));
    return v;
}

// Compares pointers, not coordinates: a different vector with equal x and y stays in the chain.
void KVectorChain::removeAll(const std::vector<Element>& vectors) {
    std::erase_if(elements, [&](const Element& e) {
        return std::find(vectors.begin(), vectors.end(), e) != vectors.end();
    });
}

// The result shares its vectors with the chain. A negative start, or one at or past the end, gives
// an empty result.
std::vector<KVectorChain::Element> KVectorChain::toArray(std::ptrdiff_t from) const {
    if (from < 0 || static_cast<std::size_t>(from) >= elements.size())
        return {};
    return {elements.begin() + from, elements.end()};
}

// A vector that occurs twice in the chain is shifted twice.
KVectorChain& KVectorChain::offset(double dx, double dy) {
    for (const Element& v : elements)
        v->add(dx, dy);
    return *this;
}

// Scales about the origin, so the chain's position changes along with its size.
KVectorChain& KVectorChain::scale(double fx, double fy) {
    for (const Element& v : elements)
        v->scale(fx, fy);
    return *this;
}

std::shared_ptr<KVectorChain> KVectorChain::clone() const {
    auto result = std::make_shared<KVectorChain>();
    result->addAllAsCopies(0, elements);
    return result;
}

std::shared_ptr<KVectorChain> KVectorChain::offsetNonMutating(const KVector& o) const {
    auto result = std::make_shared<KVectorChain>();
    for (const Element& v : elements)
        result->add(v->x + o.x, v->y + o.y);
    return result;
}

std::shared_ptr<KVectorChain> KVectorChain::reverse() const {
    auto result = std::make_shared<KVectorChain>();
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        result->add((*it)->x, (*it)->y);
    return result;
}

double KVectorChain::totalLength() const {
    double length = 0;
    // Starts at the second point, so an empty chain or a single point has length 0.
    for (std::size_t i = 1; i < elements.size(); ++i)
        length += elements[i - 1]->distance(*elements[i]);
    return length;
}

bool KVectorChain::hasNaN() const {
    return std::any_of(elements.begin(), elements.end(), [](auto& v) { return v->isNaN(); });
}

bool KVectorChain::hasInfinite() const {
    return std::any_of(elements.begin(), elements.end(), [](auto& v) { return v->isInfinite(); });
}

// Measures from the start for d >= 0 and from the end for negative d. On (0,0), (10,0), (10,5), d
// = 12 passes the first segment and goes t = 2/5 into the second, giving (10,2); d = -3 reaches
// the same point from the other end.
KVectorChain::Element KVectorChain::pointOnLine(double d) const {
    if (elements.empty())
        return std::make_shared<KVector>();
    // Here, and when d exceeds the length, the result is the chain's own element, so changing it
    // changes the chain; interpolated points are new vectors.
    if (elements.size() == 1)
        return elements.front();
    double r = std::abs(d), acc = 0;
    bool forward = d >= 0;
    std::size_t n = elements.size();
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const KVector& p = forward ? *elements[k] : *elements[n - 1 - k];
        const KVector& q = forward ? *elements[k + 1] : *elements[n - 2 - k];
        double s = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
        // Skips coincident points, which would otherwise cause a division by zero below.
        if (!(s > 0))
            continue;
        double len = std::sqrt(s);
        if (r <= acc + len) {
            double t = (r - acc) / len;
            return std::make_shared<KVector>(p.x + (q.x - p.x) * t, p.y + t * (q.y - p.y));
        }
        acc += len;
    }
    return forward ? elements.back() : elements.front();
}

double KVectorChain::angleOnLine(double d) const {
    std::size_t n = elements.size();
    if (n < 2)
        return 0;
    double r = std::abs(d), acc = 0;
    bool forward = d >= 0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const KVector& p = forward ? *elements[k] : *elements[n - 1 - k];
        const KVector& q = forward ? *elements[k + 1] : *elements[n - 2 - k];
        double s = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
        if (!(s > 0))
            continue;
        acc += std::sqrt(s);
        // A distance that ends exactly on a bend takes the segment before it. For negative d, p
        // and q run backwards, so the angle does too: on the chain (0,0), (10,0), (10,5), d = 12
        // gives pi/2 and d = -3 gives 3 pi/2.
        if (r <= acc)
            return KVector(p, q).toRadians();
    }
    if (forward)
        return KVector(*elements[n - 2], *elements[n - 1]).toRadians();
    return KVector(*elements[0], *elements[1]).toRadians();
}

// Both separators written here, the comma and the semicolon with a blank, are cut characters in
// parse.
std::string KVectorChain::description() const {
    std::string out = "(";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            out += "; ";
        out += formatDouble(elements[i]->x) + "," + formatDouble(elements[i]->y);
    }
    return out + ")";
}

// Pairs numbers purely by order, whatever separates them: "1,2;3,4" and "1 2 3 4" both give two
// points. Unlike KVector::parse it does not reject a wrong count; an unpaired last number is
// dropped, so "1,2,3" gives just (1,2).
void KVectorChain::parse(std::string_view text) {
    auto isCut = [](char c) {
        return c == ',' || c == ';' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' ||
               c == '}' || std::isspace(static_cast<unsigned char>(c));
    };
    // Earlier points are discarded first, even if the text turns out to hold no numbers.
    elements.clear();
    double pendingX = 0;
    bool hasPendingX = false;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isCut(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !isCut(text[i]))
            ++i;
        if (start == i)
            continue;
        auto number = parseDouble(text.substr(start, i - start));
        // A token that is not a number is skipped without disturbing a pending x, so "1,a,2" gives
        // (1,2).
        if (!number)
            continue;
        if (hasPendingX) {
            add(pendingX, *number);
            hasPendingX = false;
        } else {
            pendingX = *number;
            hasPendingX = true;
        }
    }
}

} // namespace layout
