#pragma once
// Predicting the size of a hierarchical node before its content is laid out (top-down layout).

#include "layoutkernel/core/CoreEnums.hpp"
#include "layoutkernel/core/math/KVector.hpp"

#include <cstdint>
#include <memory>

namespace layout {

class DavNode;

/// Predicts the size a hierarchical node's content will need; stored as the node's
/// "org.zeroduz.dav.topdown.sizeApproximator". May throw DAVError from a layout it runs.
class ITopdownSizeApproximator : public Object {
public:
    virtual KVector getSize(DavNode& node) = 0;
};

/// The four built-in approximators.
struct TopdownSizeApproximators {
    static KVector getSize(TopdownSizeApproximator approximator, DavNode& node);
    static KVector getSizeForCountChildren(const DavNode& node);
    static KVector getSizeForLookaheadLayout(const DavNode& node);
    static KVector getSizeForFixedIntegerRatioBoxes(const DavNode& node);
    static KVector getSizeForLayoutNextLevel(DavNode& node);
    /// The approximator a value of the size-approximator option stands for: an approximator
    /// object, or a case of the built-in enumeration; null for anything else.
    static std::shared_ptr<ITopdownSizeApproximator> fromValue(const Value& value);
};

struct TopdownSizeApproximatorUtil {
    /// 1, 2, 4, ... by the node's size category among its siblings; throws DAVError for a
    /// negative number of categories or thresholds beyond the integer range.
    static double getSizeCategoryMultiplier(const DavNode& node);
    static std::int64_t getGraphSize(const DavNode& node);
};

} // namespace layout
