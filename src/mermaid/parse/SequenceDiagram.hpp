#pragma once
// The parsed sequence diagram: participants, messages, notes and framed blocks.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace mermaid {

/// A participant or actor column, in first-mention order.
struct SequenceActor {
    std::string id;
    std::string label;
    std::string type; ///< "participant" or "actor"
    bool operator==(const SequenceActor&) const = default;
};

/// One message line between two actors.
struct SequenceMessage {
    std::string from;
    std::string to;
    std::string label;
    std::string lineStyle;   ///< "solid" or "dashed"
    std::string arrowHead;   ///< "filled" or "open"
    bool activate = false;   ///< starts an activation of `to`
    bool deactivate = false; ///< ends an activation of `from`
    bool operator==(const SequenceMessage&) const = default;
};

/// An else/and divider: `index` is the index of the first message after it.
struct SequenceBlockDivider {
    std::int64_t index = 0;
    std::string label;
    bool operator==(const SequenceBlockDivider&) const = default;
};

/// A framed block (loop, alt, opt, par, critical, break, rect) over a range of messages.
struct SequenceBlock {
    std::string type;
    std::string label;
    std::int64_t startIndex = 0;
    std::int64_t endIndex = 0; ///< equal to startIndex when the block holds no message
    std::vector<SequenceBlockDivider> dividers;
    std::size_t opened = 0; ///< how many blocks opened before this one did
    bool operator==(const SequenceBlock&) const = default;
};

/// A note placed after message `afterIndex` (-1: before every message).
struct SequenceNote {
    std::vector<std::string> actorIds;
    std::string text;     ///< line breaks as line feeds
    std::string position; ///< "left", "right" or "over"
    std::int64_t afterIndex = -1;
    /// How many blocks had opened, and how many had closed, before the note: the blocks that
    /// hold it opened before it and close after it.
    std::size_t blocksOpened = 0, blocksClosed = 0;
    bool operator==(const SequenceNote&) const = default;
};

/// The parsed diagram; blocks are listed in the order they close (inner before outer).
/// An "activate X" or "deactivate X" line: opens or closes a bar on X's lifeline at the row of
/// the message before it (the first row when no message came before).
struct SequenceActivationLine {
    std::string actorId;
    std::int64_t afterIndex = -1;
    bool opens = true;
    bool operator==(const SequenceActivationLine&) const = default;
};

struct SequenceDiagram {
    std::vector<SequenceActor> actors;
    std::vector<SequenceMessage> messages;
    std::vector<SequenceBlock> blocks;
    std::vector<SequenceNote> notes;
    std::vector<SequenceActivationLine> activationLines; ///< in line order
    bool operator==(const SequenceDiagram&) const = default;
};

/// The sequence reader's one error: a first line that is not the diagram's header.
class SequenceParserError : public std::exception {
public:
    SequenceParserError(std::string expected, std::string found);
    const std::string& expected() const { return expected_; }
    const std::string& found() const { return found_; }
    /// "Invalid sequence diagram header. Expected '<expected>', found '<found>'."
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string expected_;
    std::string found_;
    std::string description_;
};

SequenceActor makeActor(std::string id, std::string label, std::string type);
SequenceMessage makeMessage(std::string from, std::string to, std::string label,
                            std::string lineStyle, std::string arrowHead, bool activate,
                            bool deactivate);
SequenceDiagram makeDiagram(std::vector<SequenceActor> actors,
                            std::vector<SequenceMessage> messages,
                            std::vector<SequenceBlock> blocks, std::vector<SequenceNote> notes);

} // namespace mermaid
