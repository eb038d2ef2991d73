/*
 * Adds up label sizes and spacings into one bounding size, without touching the labels.
 */
#include "layoutkernel/layered/processors/labels/LabelManagementProcessor.hpp"

#include <algorithm>

namespace layout {

KVector LabelManagementProcessor::doManageLabels(const std::shared_ptr<Object>&,
                                                 const std::vector<LLabelRef>& labels, double,
                                                 double labelSpacing, bool sideBySide) {
    KVector result;
    // Must come before the gap count: size() - 1 is unsigned and would wrap round for an empty
    // list.
    if (labels.empty())
        return result;
    double gaps = labelSpacing * static_cast<double>(labels.size() - 1);
    // Widths 30 and 50 with spacing 5 give a row 85 wide.
    if (sideBySide) {
        for (const auto& label : labels) {
            result.x += label->size->x;
            result.y = std::max(result.y, label->size->y);
        }
        result.x += gaps;
    } else {
        for (const auto& label : labels) {
            result.x = std::max(result.x, label->size->x);
            result.y += label->size->y;
        }
        result.y += gaps;
    }
    return result;
}

} // namespace layout
