/*
 * Holds the per-direction flags and the membership bookkeeping of groups. CGroup keeps each member
 * twice: the set answers membership and filters duplicates, while the vector fixes the order in
 * which members are visited, so both have to change together. Groups and nodes point at each other
 * without owning.
 */
#include "layoutkernel/common/compaction/CGraph.hpp"

#include <algorithm>

namespace layout {

bool Quadruplet::get(Direction direction) const {
    switch (direction) {
    case Direction::RIGHT:
        return right;
    case Direction::LEFT:
        return left;
    case Direction::DOWN:
        return down;
    case Direction::UP:
        return up;
    case Direction::UNDEFINED:
        break;
    }
    return false;
}

void Quadruplet::set(bool value, Direction direction) {
    switch (direction) {
    case Direction::RIGHT:
        right = value;
        break;
    case Direction::LEFT:
        left = value;
        break;
    case Direction::DOWN:
        down = value;
        break;
    case Direction::UP:
        up = value;
        break;
    case Direction::UNDEFINED:
        break;
    }
}

CGroup::CGroup(const std::vector<CNode*>& nodes) {
    for (CNode* node : nodes) {
        if (!reference)
            reference = node;
        addCNode(node);
    }
}

void CGroup::addCNode(CNode* node) {
    if (memberSet_.insert(node).second)
        cNodes_.push_back(node);
    // A node that already answers to another group keeps that link, although it is listed here
    // too.
    if (!node->cGroup)
        node->cGroup = this;
}

bool CGroup::removeCNode(CNode* node) {
    if (!memberSet_.erase(node))
        return false;
    cNodes_.erase(std::find(cNodes_.begin(), cNodes_.end(), node));
    node->cGroup = nullptr;
    return true;
}

} // namespace layout
