#pragma once
// The interface through which a node's size is predicted before its content is laid out.

#include "layoutkernel/KVector.hpp"

namespace layout {

class DavNode;

/// Predicts the size a hierarchical node's content will need; stored as the node's
/// "org.zeroduz.dav.topdown.sizeApproximator".
class ITopdownSizeApproximator : public Object {
public:
    virtual KVector getSize(DavNode& node) = 0;
};

} // namespace layout
