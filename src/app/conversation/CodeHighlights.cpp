#include "app/conversation/CodeHighlights.hpp"

#include <variant>

namespace tolvan {

namespace {

struct Walk {
    /// Weak: the walk lives in the queue's own pending work, and a queue kept alive by its work
    /// would never be freed (nor that work) once its owner lets go of it with a walk under way.
    std::weak_ptr<MainQueue> main;
    ConversationLog log;
    HighlightPreparer highlighter;
    std::function<bool()> cancelled;
    std::function<void(ConversationLog)> done;
    std::size_t next = 0;
};

void walkOn(const std::shared_ptr<Walk>& walk) {
    ConversationLog& log = walk->log;
    while (walk->next < log.rows.size()) {
        std::size_t i = walk->next;
        const ConversationRow& row = log.rows[i];
        const auto* user = std::get_if<ConversationRows::User>(&row);
        const auto* assistant = std::get_if<ConversationRows::Assistant>(&row);
        if (log.preparedCodeHighlights[i] || (!user && !assistant)) {
            ++walk->next;
            continue;
        }
        if (walk->cancelled()) {
            walk->done(std::move(log));
            return;
        }
        const std::string_view text = user ? user->text.view() : assistant->text.view();
        std::shared_ptr<const PreparedCodeHighlights> prepared =
            walk->highlighter ? walk->highlighter(text, user != nullptr) : nullptr;
        log.preparedCodeHighlights.mutableAt(i) =
            prepared ? prepared : std::make_shared<const PreparedCodeHighlights>();
        ++walk->next;
        std::shared_ptr<MainQueue> main = walk->main.lock();
        if (!main)
            return; // the queue is gone: no turn would run the rest
        main->post([walk] {
            if (walk->cancelled()) {
                walk->done(std::move(walk->log));
                return;
            }
            walkOn(walk);
        });
        return;
    }
    walk->done(std::move(log));
}

} // namespace

void prepareCodeHighlights(const std::shared_ptr<MainQueue>& main, ConversationLog log,
                           HighlightPreparer highlighter, std::function<bool()> cancelled,
                           std::function<void(ConversationLog)> done) {
    walkOn(std::make_shared<Walk>(
        Walk{main, std::move(log), std::move(highlighter), std::move(cancelled), std::move(done)}));
}

} // namespace tolvan
