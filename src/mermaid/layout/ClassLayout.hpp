#pragma once
// Class diagrams laid out top-down by the layout kernel: one measured box per class, routed
// relationships with their label centres.

#include "mermaid/parse/ClassDiagram.hpp"

#include <string>

namespace layout {
class Dictionary;
} // namespace layout

namespace mermaid {

struct RenderOptions;
struct LayoutControl;

/// The sizes of a class box.
struct CLS {
    static constexpr double padding = 40;
    static constexpr double boxPadX = 8;
    static constexpr double headerBaseHeight = 32;
    static constexpr double annotationHeight = 16;
    static constexpr double memberRowHeight = 20;
    static constexpr double sectionPadY = 8;
    static constexpr double emptySectionHeight = 8;
    static constexpr double minWidth = 120;
    static constexpr double memberFontSize = 11;
    static constexpr double memberFontWeight = 400;
    static constexpr double nodeSpacing = 40;
    static constexpr double layerSpacing = 60;
};

/// A member as a box shows it: "+ getName(): String".
std::string memberToString(const ClassMember& member);

/// The kernel graph: root "root" with the layout options, one measured node per class, one edge
/// "e<i>" per relationship (with its measured label when it has one).
layout::Dictionary buildClassDavGraph(const ClassDiagram& diagram);

/// The positioned diagram from the kernel's result; edges belong to relationships by position.
/// Throws DAVError::invalidResult when the result lacks the diagram size or a class's position.
PositionedClassDiagram decodeClassDavResult(const layout::Dictionary& result,
                                            const ClassDiagram& diagram);

/// Lays the diagram out (options and namespaces are not read). A diagram without classes is
/// 0 × 0 without a kernel run. Throws the kernel's errors, and DAVError::invalidResult when the
/// kernel's result lacks the diagram size or a class's position.
PositionedClassDiagram layoutClassDiagramSync(const ClassDiagram& diagram,
                                              const RenderOptions& options);
/// The same within the control's limit; a time-out names it, a stop gives LayoutCancelledError.
PositionedClassDiagram layoutClassDiagramSync(const ClassDiagram& diagram,
                                              const RenderOptions& options,
                                              const LayoutControl& control);

} // namespace mermaid
