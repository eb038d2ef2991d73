/*
 * Checks that JSON sent to a sink in bounded pieces joins up to exactly the bytes that serializing
 * the whole value gives. One helper runs a write callback through a writer, joins the pieces and
 * records the largest; another builds long texts full of escapes and multi-byte characters. The
 * tests use them on plain values and on whole transcripts, and separately check a member merged
 * into an object while it is written. In each case the value's own serialized text is the
 * yardstick.
 */
#include "agentkit/JSONWriter.hpp"
#include "agentkit/Transcript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tolvan;

namespace {

/// What `write` writes in pieces of `piece` bytes, and the longest piece the sink was given.
struct Written {
    std::string text;
    std::size_t longest = 0;
};

Written writeInPieces(const JSONWriter::Write& write, std::size_t piece) {
    Written out;
    // The sink refers to `out`, so `out` is declared first and outlives the writer.
    JSONWriter writer(
        [&](std::string_view bytes) {
            out.text.append(bytes);
            out.longest = std::max(out.longest, bytes.size());
        },
        piece);
    write(writer);
    // Bytes still held back after the callback returns reach the sink here; without this the tail
    // could be missing from `out.text`.
    writer.flush();
    return out;
}

/// A text whose escapes, multi-byte characters and ill-formed bytes fall on every place of a
/// cut: each of the patterns is repeated at every offset modulo the odd lengths below.
std::string mixedText(std::size_t bytes, bool wellFormed) {
    // One round of these parts is 32 bytes. A piece length of 16 therefore meets the same offsets
    // each round, while odd lengths such as 17 and 61 share no factor with 32 and drift across all
    // of them.
    const std::vector<std::string> parts{
        "plain words ",     "\n", "\"",     "\\", "\x01", "\xC3\xA9", "\xE2\x80\xA8",
        "\xF0\x9F\x98\x80", "/",  "\t|---|"};
    std::string text;
    // Whole parts are appended, so the text may run a few bytes past `bytes` but a well-formed one
    // never ends inside a character.
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += parts[i % parts.size()];
        // This holds at i = 5, 18, 31 and so on, alternating odd and even, so both kinds of damage
        // occur. No part begins with a continuation byte, so the cut character is never completed
        // by what follows.
        if (!wellFormed && i % 13 == 5)
            text += i % 2 ? "\xFF" : "\xE2\x80"; // a stray byte; a character cut short
    }
    return text;
}

TEST(JSONPieces, AValueWrittenInPiecesIsItsSerializedTextWithNoPieceHoldingALongText) {
    const std::string longText = mixedText(300000, true);
    const std::string illFormed = mixedText(200000, false);
    const JSON values[] = {
        nullptr,
        true,
        JSON(-9007199254740993LL),
        0.1,
        "short",
        longText,
        illFormed,
        JSON::array({1, longText, JSON::object({{"b", illFormed}, {"a", JSON::Array{}}})}),
        JSON::object({{"z", JSON::Object{}}, {"\xC3\xA9", longText}, {"k", false}}),
    };
    for (std::size_t piece : {16u, 17u, 61u, 4096u, 65536u})
        for (const JSON& value : values) {
            const Written out = writeInPieces([&](JSONWriter& w) { w.value(value); }, piece);
            EXPECT_EQ(out.text, value.serialized()) << "piece " << piece;
            // A piece holds at most its size written out (an escape is six bytes a byte) and a
            // few bytes of what came before it: never a long text whole.
            EXPECT_LE(out.longest, 6 * piece + 64) << "piece " << piece;
        }
}

TEST(JSONPieces, AMemberWrittenBesideAnObjectTakesItsPlaceInTheKeyOrder) {
    const JSON::Object object{{"b", 1}, {"d", "x"}, {"\xC3\xA9", nullptr}};
    // By byte order these fall before "b", between "b" and "d", after "d", and just either side of
    // C3 A9. None is already a key, so the member is always an insertion.
    for (const char* name : {"a", "c", "e", "\xC3\xA8", "\xC3\xAA"}) {
        JSON::Object whole = object;
        whole.insert_or_assign(name, JSON::array({"m"}));
        const std::string text = JSONWriter::text([&](JSONWriter& w) {
            w.objectWith(object, name, [](JSONWriter& inner) {
                inner.beginArray();
                inner.string("m");
                inner.endArray();
            });
        });
        EXPECT_EQ(text, JSON(whole).serialized()) << name;
    }
    // With no neighbours, the member must come out without a comma on either side.
    EXPECT_EQ(JSONWriter::text([](JSONWriter& w) {
                  w.objectWith(JSON::Object{}, "only", [](JSONWriter& inner) { inner.value(3); });
              }),
              R"({"only":3})");
}

TEST(JSONPieces, ATranscriptWrittenAsItIsMadeReadsAsItsEncodedText) {
    Transcript t;
    TranscriptEntry reply(EntryRole::assistant, mixedText(150000, true), std::nullopt,
                          parseISODate("2026-05-01T10:00:00Z"));
    TranscriptEntry tool(EntryRole::tool, "Ran x", "Bash");
    tool.detail = mixedText(5000, true);
    tool.toolID = "toolu_1";
    tool.report = "r";
    tool.isError = true;
    tool.toolResult = ToolResult({}, 0, "o", {}, {}, JSON::array({"c"}), false);
    tool.diffs = std::vector{FileDiff{"f", FileDiff::Kind::created, std::nullopt, {"+a"}, 1, 0, 0}};
    tool.attachments = std::vector<MessageAttachment>{};
    PeerMessage message;
    message.from = "ann";
    message.body = "hello";
    t.entries.push_back(TranscriptEntry(EntryRole::user, "question"));
    t.entries.push_back(tool);
    t.entries.push_back(TranscriptEntry::fromPeer(message, std::nullopt));
    t.entries.push_back(
        TranscriptEntry::fromEvent(RecordEvent(RecordEvent::Kind::warning, "w"), std::nullopt));
    t.entries.push_back(reply);
    // Copied before the fields below are set, so entries are also tested without them.
    const Transcript bare = t;
    t.pending = Pending{PendingPermission{"Bash", "ls"}};
    t.pendingSince = parseISODate("2026-05-01T10:00:01Z");
    t.firstUserPrompt = "first";
    t.lastUserPrompt = "question";
    t.lastAssistantMessage = SharedString(reply.text);
    t.title = "title";
    t.turnFinished = true;
    t.errorMessage = "e";
    t.lastActivity = t.pendingSince;
    t.branch = "main";
    t.liveReply = "live";
    t.liveStatus = "status";
    t.runningStep = "step";
    t.planFile = "plan.md";
    t.generation = "g1";
    // This is 2^53 + 1, which a double cannot hold, so a detour through one would change it.
    t.entryStart = 9007199254740993LL;
    t.userEntriesBefore = 3;
    for (const Transcript& each : {Transcript{}, bare, t})
        for (std::size_t piece : {19u, 65536u}) {
            const Written out = writeInPieces([&](JSONWriter& w) { each.write(w); }, piece);
            EXPECT_EQ(out.text, each.encode().serialized())
                << each.entries.size() << " entries, piece " << piece;
            // A field left out by both `write` and `encode` would pass the text comparison;
            // reading back and comparing can still reveal it.
            EXPECT_EQ(Transcript::decode(JSON::parse(out.text)), each);
        }
}

} // namespace
