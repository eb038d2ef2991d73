#pragma once
// Sequence diagrams as SVG: two arrow markers, then block frames, lifelines, activations,
// messages, notes and actors, in that order, so actors lie on top.

#include "mermaid/layout/SequenceLayout.hpp"

#include <string>
#include <string_view>

namespace mermaid {

struct DiagramColors;

/// The document of a laid-out sequence diagram. Never fails.
std::string renderSequenceSvg(const PositionedSequenceDiagram& diagram, const DiagramColors& colors,
                              std::string_view font, bool transparent);
/// The marker block ("seq-arrow", "seq-arrow-open"), six lines.
std::string sequenceMarkerDefs();
/// A block's frame, title tab, title and dividers.
std::string sequenceBlockGroup(const PositionedSequenceBlock& block);
/// A message's line (or self loop) and label.
std::string sequenceMessageGroup(const PositionedSequenceMessage& message);
/// A note's rectangle, fold and text.
std::string sequenceNoteGroup(const PositionedSequenceNote& note);
/// An actor's box (or person icon for the "actor" type) and name.
std::string sequenceActorGroup(const PositionedSequenceActor& actor);

} // namespace mermaid
