#pragma once
// Decides on which side of its node each hidden self-loop port will sit, by the node's self-loop
// distribution. Ports still on the node keep their sides.

namespace layout {

class SelfLoopHolder;

class PortSideAssigner {
public:
    void assignPortSides(SelfLoopHolder& holder) const;
};

} // namespace layout
