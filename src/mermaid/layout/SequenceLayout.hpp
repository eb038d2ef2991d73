#pragma once
// Fixed-geometry layout of sequence diagrams: actor columns, message rows, activation bars,
// block frames with dividers, notes and lifelines.

#include "mermaid/parse/SequenceDiagram.hpp"

#include <map>
#include <string>
#include <vector>

namespace mermaid {

struct RenderOptions;

struct PositionedSequenceActor {
    std::string id, label, type;
    double x = 0; ///< the centre of the actor box
    double y = 0; ///< its top edge
    double width = 0, height = 0;
    bool operator==(const PositionedSequenceActor&) const = default;
};

struct SequenceLifeline {
    std::string actorId;
    double x = 0, topY = 0, bottomY = 0;
    bool operator==(const SequenceLifeline&) const = default;
};

struct PositionedSequenceMessage {
    std::string from, to, label, lineStyle, arrowHead;
    double x1 = 0; ///< centre of the sender's column
    double x2 = 0; ///< centre of the receiver's column
    double y = 0;  ///< the row
    bool isSelf = false;
    bool operator==(const PositionedSequenceMessage&) const = default;
};

struct SequenceActivation {
    std::string actorId;
    double x = 0; ///< left edge of the bar
    double topY = 0, bottomY = 0, width = 0;
    bool operator==(const SequenceActivation&) const = default;
};

struct PositionedSequenceBlockDivider {
    double y = 0;
    std::string label;
    bool operator==(const PositionedSequenceBlockDivider&) const = default;
};

struct PositionedSequenceBlock {
    std::string type, label;
    double x = 0, y = 0, width = 0, height = 0;
    std::vector<PositionedSequenceBlockDivider> dividers;
    bool operator==(const PositionedSequenceBlock&) const = default;
};

struct PositionedSequenceNote {
    std::string text;
    double x = 0, y = 0, width = 0, height = 0;
    std::string position;
    std::vector<std::string> actors;
    bool operator==(const PositionedSequenceNote&) const = default;
};

struct PositionedSequenceDiagram {
    double width = 0, height = 0;
    std::vector<PositionedSequenceActor> actors;
    std::vector<SequenceLifeline> lifelines;
    std::vector<PositionedSequenceMessage> messages;
    std::vector<SequenceActivation> activations;
    std::vector<PositionedSequenceBlock> blocks;
    std::vector<PositionedSequenceNote> notes;
    bool operator==(const PositionedSequenceDiagram&) const = default;
};

/// The diagram with every "<br>" of its participant, message, block and divider labels a line
/// feed (notes have theirs already), as every output breaks them.
SequenceDiagram withLineBreaks(SequenceDiagram diagram);

/// The height on which a message's label is centred: 6 above its arrow, a label of several lines
/// rising from there by half its extra lines (every writer sets it there).
double messageLabelCentre(const PositionedSequenceMessage& message);

/// Lays the diagram out by fixed geometry (the options are not read). Never fails.
PositionedSequenceDiagram layoutSequenceDiagram(const SequenceDiagram& diagram,
                                                const RenderOptions& options);

/// Places one note below message `afterIndex` (or below the actor boxes when it precedes every
/// message), beside or over its actors' columns.
PositionedSequenceNote
placeSequenceNote(const SequenceNote& note, const std::vector<PositionedSequenceMessage>& messages,
                  const std::map<std::string, std::size_t, std::less<>>& actorIndex,
                  const std::vector<double>& centres, const std::vector<double>& widths,
                  double actorTop);

} // namespace mermaid
