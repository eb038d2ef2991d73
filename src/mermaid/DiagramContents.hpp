#pragma once
// The positioned contents of the sequence, class, ER and xy-chart diagrams, as cases of a laid-out
// diagram's content.

#include "mermaid/layout/SequenceLayout.hpp"
#include "mermaid/layout/XYChartLayout.hpp"
#include "mermaid/parse/ClassDiagram.hpp"
#include "mermaid/parse/ErDiagram.hpp"

#include <vector>

namespace mermaid {

struct SequenceDiagramContent {
    std::vector<PositionedSequenceActor> actors;
    std::vector<PositionedSequenceMessage> messages;
    std::vector<PositionedSequenceBlock> blocks;
    std::vector<SequenceLifeline> lifelines;
    std::vector<SequenceActivation> activations;
    std::vector<PositionedSequenceNote> notes;
};

struct ClassDiagramContent {
    std::vector<PositionedClassNode> classes;
    std::vector<PositionedClassRelationship> relationships;
};

struct ErDiagramContent {
    std::vector<PositionedErEntity> entities;
    std::vector<PositionedErRelationship> relationships;
};

struct XYChartContent {
    PositionedXYChart chart;
};

} // namespace mermaid
