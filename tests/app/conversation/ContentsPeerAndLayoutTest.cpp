// Messages from other agents as rows, and the conversation's stack layout.

#include "app/conversation/contents/ContentSymbols.hpp"
#include "app/conversation/contents/PeerFace.hpp"
#include "app/conversation/contents/RowStack.hpp"

#include <gtest/gtest.h>

namespace contentspeerandlayouttest {

using namespace tolvan;
using Signal = PeerMessage::Signal;

// Tests two separate parts: PeerFace, which turns a message's kind, signal, report flag and colour
// into what its row shows, and RowStack with Fill, which work out sizes from the space offered.
// The PeerFace tests build messages and compare the resulting texts, symbols and colours. RowStack
// learns its children's sizes through a callback, and the tests count the calls to tell when kept
// sizes are reused and when they are dropped.
PeerMessage peer(PeerMessage::Kind kind, std::string body,
                 std::optional<Signal> signal = std::nullopt, bool report = false) {
    PeerMessage m;
    m.kind = kind;
    m.body = std::move(body);
    m.signal = signal;
    m.isReport = report;
    return m;
}

TEST(PeerFace, TeammatesStandOpenWhileReportsAndSignalsFold) {
    using Kind = PeerMessage::Kind;
    struct Case {
        const char* what;
        PeerMessage message;
        bool startsOpen;
        bool toggles;
        const char* symbol;
        const char* hintShut;
    };
    // A signal or the report flag makes a message start folded, and a signal also replaces the
    // symbol of its kind. The idle message has no body, so it neither starts open nor toggles, and
    // its hint is empty.
    const Case cases[] = {
        {"teammate", peer(Kind::teammate, "Done with the parser"), true, false, "person.2.fill",
         ""},
        {"report", peer(Kind::agent, "Found 3 callers", std::nullopt, true), false, true,
         "person.crop.circle", "Shows the message"},
        {"agent", peer(Kind::agent, "hi"), true, false, "person.crop.circle", ""},
        {"session", peer(Kind::session, "hello"), true, false, "bubble.left.and.bubble.right", ""},
        {"shutdown", peer(Kind::teammate, "{\"type\":\"shutdown\"}", Signal::shutdownRequest),
         false, true, "power", "Shows the message"},
        {"idle without body", peer(Kind::teammate, "", Signal::idle), false, false, "moon.zzz", ""},
        {"refused", peer(Kind::teammate, "busy", Signal::shutdownRejected), false, true,
         "hand.raised", "Shows the message"},
        {"other", peer(Kind::teammate, "x", Signal::other), false, true, "info.circle",
         "Shows the message"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeerFace::startsOpen(c.message), c.startsOpen) << c.what;
        EXPECT_EQ(PeerFace::toggles(c.message), c.toggles) << c.what;
        EXPECT_EQ(PeerFace::symbol(c.message), c.symbol) << c.what;
        EXPECT_EQ(PeerFace::hint(c.message, false), c.hintShut) << c.what;
        // The symbol's name must also lead to a glyph other than the plain bullet, so a new symbol
        // in PeerFace needs its glyph in ContentSymbols too.
        EXPECT_NE(ContentSymbols::glyph(c.symbol), "\u2022") << c.what;
    }
    // The signal provides the headline, which moves the summary into the help text. The report
    // below has neither signal nor summary, so its headline is empty and its help falls back to
    // "Report".
    auto signalled = peer(Kind::teammate, "body", Signal::shutdownRequest);
    signalled.summary = "wrapping up";
    EXPECT_EQ(PeerFace::headline(signalled), "asks to shut down");
    EXPECT_EQ(PeerFace::help(signalled), "wrapping up");
    auto plain = peer(Kind::agent, "body", std::nullopt, true);
    EXPECT_EQ(PeerFace::headline(plain), "");
    EXPECT_EQ(PeerFace::help(plain), "Report");
    EXPECT_EQ(PeerFace::hint(plain, true), "Hides the message");
}

TEST(PeerFace, OnlyTheListedColourNamesTint) {
    // Names match exactly, case included, and an empty name counts as no name.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"blue", "blue"},
        {"cyan", "cyan"},
        {"Blue", std::nullopt},
        {"magenta", std::nullopt},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [colour, named] : cases) {
        auto m = peer(PeerMessage::Kind::teammate, "x");
        m.color = colour;
        EXPECT_EQ(PeerFace::namedColour(m), named) << colour.value_or("none");
    }
    EXPECT_DOUBLE_EQ(PeerFace::textShare(true), 0.4);
    EXPECT_DOUBLE_EQ(PeerFace::textShare(false), 0.15);

    auto green = peer(PeerMessage::Kind::teammate, "x");
    green.color = "green";
    auto odd = green;
    odd.color = "Green";
    // A name that is not listed leaves the accent colour passed in unchanged, without any mixing.
    EXPECT_EQ(PeerFace::tint(odd, "#4c8dff", "#ffffff", false), "#4c8dff");
    // Toward white text on a dark palette: lighter, still green; toward black text on a light
    // one: darker, by more.
    const auto channel = [](const std::string& hex, int at) {
        // Reads one channel of "#rrggbb", with 0 for red, 1 for green and 2 for blue: for
        // "#34c759" and 1 it takes "c7" from position 3 and returns 199.
        return std::stoi(hex.substr(1 + 2 * at, 2), nullptr, 16);
    };
    const std::string dark = PeerFace::tint(green, "#4c8dff", "#ffffff", false);
    const std::string light = PeerFace::tint(green, "#4c8dff", "#000000", true);
    EXPECT_GT(channel(dark, 0), 0x34);
    EXPECT_GT(channel(dark, 1), channel(dark, 0));
    // The bound is 199 - 48 = 151. A linear mix toward black with a share of 0.4 gives about 119
    // and passes, while 0.15 would give about 169 and fail, so swapped shares would be noticed.
    EXPECT_LT(channel(light, 1), 0xc7 - 0x30);
    EXPECT_GT(channel(light, 1), channel(light, 0));
    // A share of nothing would be the system colour itself: the mix is a real move, not a copy.
    EXPECT_NE(dark, "#34c759");
    // Mixing a colour with itself changes nothing whatever the share, so this fixes the system
    // green at exactly #34c759.
    EXPECT_EQ(PeerFace::tint(green, "#4c8dff", "#34c759", true), "#34c759");
}

TEST(RowStack, EachChildIsMeasuredOncePerWidthUntilTheChildrenChange) {
    std::vector<StackSize> children{{100, 20}, {240, 35}, {80, 10}};
    int asked = 0;
    // Counts each question and reads the children by reference, so a changed child shows up as
    // soon as the stack asks again. Without an offered width a child takes its own.
    const RowStack::Measure measure = [&](std::size_t child, std::optional<double> width) {
        ++asked;
        return StackSize{width.value_or(children[child].width), children[child].height};
    };
    RowStack stack(8);
    EXPECT_EQ(stack.size(0, 300.0, measure), (StackSize{0, 0}));
    EXPECT_EQ(asked, 0);
    // The width is that of the widest child, 240, and the height is 20 + 35 + 10 plus two gaps of
    // 8, which makes 81.
    EXPECT_EQ(stack.size(3, std::nullopt, measure), (StackSize{240, 20 + 35 + 10 + 2 * 8}));
    EXPECT_EQ(stack.size(3, 300.0, measure), (StackSize{300, 81}));
    // Offsets start at the given 5: then 5 + 20 + 8 = 33 and 33 + 35 + 8 = 76. Placing reuses the
    // sizes already measured for width 300.
    EXPECT_EQ(stack.place(3, 300.0, 5, measure), (std::vector<double>{5, 33, 76}));
    EXPECT_EQ(stack.size(3, std::nullopt, measure).height, 81);
    EXPECT_EQ(asked, 6) << "two widths, three children, each measured once";
    // A child more: the cached lists no longer fit and are measured again.
    children.push_back({50, 40});
    EXPECT_EQ(stack.size(4, 300.0, measure), (StackSize{300, 81 + 8 + 40}));
    // Four more questions after the six: the whole list is measured again for this width, not just
    // the added child.
    EXPECT_EQ(asked, 10);
    // The same number of children, replaced: the owner says so.
    children[0].height = 60;
    stack.childrenChanged();
    // The first child grew from 20 to 60, so 81 + 8 + 40 = 129 becomes 169. With the count still
    // at four, the stack could not have noticed this by itself.
    EXPECT_EQ(stack.size(4, 300.0, measure).height, 129 + 40);
    EXPECT_EQ(stack.size(1, 300.0, measure), (StackSize{300, 60})) << "one child, no spacing";
}

TEST(RowStack, KeepsTheSizesOfAFewWidthsOnly) {
    int asked = 0;
    const RowStack::Measure measure = [&](std::size_t, std::optional<double> width) {
        ++asked;
        return StackSize{width.value_or(0), 10};
    };
    RowStack stack(0);
    // Fills the cache exactly to its limit, so asking for width 1 again right after the loop must
    // cost no measurement.
    for (std::size_t width = 1; width <= RowStack::widthsKept; ++width)
        stack.size(1, double(width), measure);
    stack.size(1, 1.0, measure);
    EXPECT_EQ(asked, int(RowStack::widthsKept)) << "every width kept so far";
    stack.size(1, 1000.0, measure);
    // Width 1 was kept before 1000 came, and must be measured again now. Had it survived, the
    // count would have grown by one and not by two.
    stack.size(1, 1.0, measure);
    EXPECT_EQ(asked, int(RowStack::widthsKept) + 2) << "one width more dropped the older ones";
}

TEST(RowStack, FillTakesWhatIsOfferedElseItsOwnSize) {
    // Each axis is decided on its own: an offered width replaces 640 and leaves the height at 480,
    // and the other way round.
    EXPECT_EQ(Fill::size(std::nullopt, std::nullopt, {640, 480}), (StackSize{640, 480}));
    EXPECT_EQ(Fill::size(800.0, std::nullopt, {640, 480}), (StackSize{800, 480}));
    EXPECT_EQ(Fill::size(std::nullopt, 300.0, {640, 480}), (StackSize{640, 300}));
}

} // namespace contentspeerandlayouttest
