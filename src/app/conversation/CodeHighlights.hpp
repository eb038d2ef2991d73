#pragma once
// The prepared highlighting of one message's code blocks, and the walk that prepares it for the
// messages of a log. What a block's tokens are is the Markdown renderer's: it reads the blocks
// from its own parse and installs a highlighter; the walk only asks it row by row, yielding to
// the main queue between rows so transcripts keep arriving while a long log is prepared.
//
// Threads: main thread only.

#include "app/fleet/MainQueue.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct PreparedCodeHighlights {
    enum class Kind { keyword, string, comment, number, type, function, punctuation };
    struct Token {
        /// Byte offset and length inside the block's code.
        std::size_t offset = 0;
        std::size_t length = 0;
        Kind kind = Kind::keyword;
        bool operator==(const Token&) const = default;
    };
    struct Block {
        std::string language;
        std::vector<Token> tokens;
        bool operator==(const Block&) const = default;
    };
    /// The message's code blocks in order; empty for a message without code.
    std::vector<Block> blocks;
    bool operator==(const PreparedCodeHighlights&) const = default;
};

/// The highlighting of a message text's code blocks (`user` for the user's own messages).
/// (The text is the row's own, seen through: a reply of tens of MiB is not copied for it.)
using HighlightPreparer =
    std::function<std::shared_ptr<const PreparedCodeHighlights>(std::string_view text, bool user)>;

/// Fills every missing highlight of the log's user and assistant rows, one row per main-queue
/// turn; once `cancelled` says so, hands on the log as far as it got. Without a highlighter every
/// message gets empty highlights, so it is not asked for again.
void prepareCodeHighlights(const std::shared_ptr<MainQueue>& main, ConversationLog log,
                           HighlightPreparer highlighter, std::function<bool()> cancelled,
                           std::function<void(ConversationLog)> done);

} // namespace tolvan
