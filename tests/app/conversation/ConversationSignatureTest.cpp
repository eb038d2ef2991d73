// The tail signature of a pane's conversation: each part moves with what it stands for.

#include "app/conversation/ConversationSignature.hpp"

#include <gtest/gtest.h>

namespace conversationsignaturetest {

using namespace tolvan;

ConversationLog log(std::int64_t epoch, std::int64_t base, std::vector<std::string> texts,
                    std::optional<std::string> live = std::nullopt) {
    ConversationLog l;
    l.epoch = epoch;
    l.base = base;
    for (auto& text : texts)
        l.entries.push_back(TranscriptEntry(EntryRole::assistant, std::move(text)));
    l.summary.liveReply = std::move(live);
    return l;
}

TEST(ConversationSignature, PartsInOrder) {
    PendingMessage held;
    held.text = "later";
    const ConversationLog empty = log(0, 0, {});
    const ConversationLog two = log(3, 40, {"first", "h\u00e9llo \u2192"});
    const ConversationLog streaming = log(1, 0, {"x"}, "partial \u00e9");
    // Two, three and four bytes a character, falling across every place in eight bytes: 3 x 700
    // characters and 700 ASCII letters.
    std::string mixed;
    for (int i = 0; i < 700; ++i)
        mixed += "\u00e9\u2192\U0001F600a";
    const ConversationLog long1 = log(2, 0, {mixed});
    struct Case {
        const char* what;
        const ConversationLog* log;
        std::optional<std::string> text;
        std::vector<PendingMessage> pending;
        const char* signature;
    };
    const Case cases[] = {
        {"nothing at all", nullptr, std::nullopt, {}, "-1|0|0|0||0|true"},
        {"no log, a text and a queued message", nullptr, "draft", {held}, "-1|0|0|0|draft|1|true"},
        {"an empty log", &empty, std::nullopt, {}, "0|0|0|0||0|false"},
        // Characters, not bytes: "héllo →" is seven.
        {"entries after trimmed ones", &two, std::nullopt, {held, held}, "3|42|7|0||2|false"},
        {"a live reply", &streaming, "", {}, "1|1|1|9||0|false"},
        {"a long last entry of every width", &long1, std::nullopt, {}, "2|1|2800|0||0|false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConversationSignature::of(c.log, c.text, c.pending), c.signature) << c.what;
}

} // namespace conversationsignaturetest
