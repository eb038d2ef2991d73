/*
 * Checks how a list of agents and a queue of waiting items are reduced to a small summary for a
 * phone or watch. The state holds counts and one top item, the push turns that state into a
 * notification body, and the glance adds a short queue and a timestamp for storage and comparison.
 * Queue entries point at items owned by the test, so the items must stay in place during a build.
 * The current time is an argument to the builds, which makes ages and fallback dates exact.
 */
#include "core/attention/AttentionRecords.hpp"
#include "core/notifications/FleetGlance.hpp"

#include <gtest/gtest.h>

namespace tolvan {
namespace fleet_tests {

using namespace std::chrono_literals;
using Case = panex::AgentStatus::Case;

Date at(long long seconds) {
    return Date(std::chrono::seconds(seconds));
}

// Title and card name both follow from the pane, so a test can tell from "card-p2" which item was
// chosen.
AttentionItem item(AttentionKind kind, std::string pane, std::string text,
                   std::vector<std::string> choices = {}) {
    AttentionItem out;
    out.kind = kind;
    out.card.paneID = std::move(pane);
    out.card.title = "agent-" + out.card.paneID;
    out.card.space = "space";
    out.screenQuestion = std::move(text);
    out.choices = std::move(choices);
    out.waitingSince = at(1000);
    return out;
}

std::string cardName(const AttentionItem& item) {
    return "card-" + item.card.paneID;
}

// Takes quick replies before guarded choices, the other way round from the call it makes. The time
// is fixed at 5000, which is also what an item without a start time receives.
FleetActivityState build(const std::vector<FleetAgentEntry>& agents,
                         const std::vector<FleetQueueEntry>& queue,
                         std::vector<std::string> quickReplies = {},
                         std::set<std::string> guarded = {}) {
    return FleetActivityState::build(agents, queue, cardName, guarded, quickReplies, {},
                                     std::nullopt, at(5000));
}

TEST(FleetActivityState, EmptyFleetIsQuiet) {
    auto state = build({}, {});
    EXPECT_TRUE(state.isQuiet());
    EXPECT_FALSE(state.top);
    EXPECT_EQ(FleetActivityPush::summary(state), "All quiet");
}

TEST(FleetActivityState, CountsAndTopItemRules) {
    auto unconfirmedQuestion = item(AttentionKind::question, "p1", "Which?");
    auto confirmedPlan = item(AttentionKind::plan, "p2", "Plan");
    auto finished = item(AttentionKind::finished, "p3", "Done", {"Continue"});
    // One agent for each status. The blocked p5 and the paused p6 have no queue entry and add to
    // none of the counts checked below.
    std::vector<FleetAgentEntry> agents{
        {"m", "p1", Case::idle},    {"m", "p2", Case::idle},
        {"m", "p3", Case::done},    {"m", "p4", Case::working},
        {"m", "p5", Case::blocked}, {"m", "p6", panex::AgentStatus::catchAll("paused")}};
    // The finished item is first in the queue and the question second, yet the plan becomes the
    // top item: a confirmed open request goes ahead of both a finished one and an unconfirmed one.
    auto state = build(
        agents,
        {{"m", &finished, true}, {"m", &unconfirmedQuestion, false}, {"m", &confirmedPlan, true}});
    EXPECT_EQ(state.waiting, 1);
    EXPECT_EQ(state.unconfirmedWaiting, 1);
    EXPECT_EQ(state.working, 1);
    EXPECT_EQ(state.idle, 2); // p1 (only unconfirmed) and p3; p2 has a confirmed item
    ASSERT_TRUE(state.top);
    EXPECT_EQ(state.top->card, "card-p2");
    EXPECT_EQ(state.top->kind, "Plan ready");
    EXPECT_EQ(FleetActivityPush::summary(state),
              "1 needs you \u00b7 1 unconfirmed \u00b7 2 idle \u00b7 1 working");

    // A finished item alone leaves the fleet quiet but is still shown on top. Its own choices come
    // first, then the quick replies; "continue" is dropped because it equals "Continue" when case
    // is ignored.
    auto onlyFinished = build({}, {{"m", &finished, true}}, {"continue", "Run tests"});
    EXPECT_TRUE(onlyFinished.isQuiet());
    ASSERT_TRUE(onlyFinished.top);
    EXPECT_EQ(onlyFinished.top->kind, "Idle");
    ASSERT_EQ(onlyFinished.top->choices.size(), 2u);
    EXPECT_EQ(onlyFinished.top->choices[0].label, "Continue");
    EXPECT_EQ(onlyFinished.top->choices[1].label, "Run tests");
}

TEST(FleetActivityState, TextLimitAndChoices) {
    std::string exact(140, 'x');
    auto whole =
        item(AttentionKind::question, "p", exact, {"Yes", "No", "Maybe", "Later", "Never"});
    auto state = build({}, {{"m", &whole, true}}, {}, {"yes"});
    ASSERT_TRUE(state.top);
    EXPECT_EQ(state.top->text, exact);
    // Five choices are cut to the first three. The guarded set holds "yes" and still matches
    // "Yes", so case is ignored here too.
    ASSERT_EQ(state.top->choices.size(), 3u);
    EXPECT_TRUE(state.top->choices[0].guarded);
    EXPECT_FALSE(state.top->choices[1].guarded);

    // One character over the limit of 140: the text becomes 139 characters and an ellipsis, 140 in
    // all. A question that has been cut also loses its choices, so it cannot be answered from the
    // shortened text.
    auto longer = item(AttentionKind::question, "p", std::string(141, 'x'), {"Yes"});
    auto cut = build({}, {{"m", &longer, true}});
    EXPECT_EQ(cut.top->text, std::string(139, 'x') + "\u2026");
    EXPECT_TRUE(cut.top->choices.empty());

    auto noSince = item(AttentionKind::question, "p", "q");
    noSince.waitingSince.reset();
    EXPECT_EQ(build({}, {{"m", &noSince, true}}).top->since, at(5000));
}

TEST(FleetActivityState, JSONDefaultsAndDateForms) {
    // Only working and waiting are given; the other counts become 0 and the sources an empty list,
    // so shorter data can still be read.
    auto state = FleetActivityState::decode(JSON::parse(R"({"working":1,"waiting":2})"),
                                            FleetDateForm::referenceSeconds);
    EXPECT_EQ(state.unconfirmedWaiting, 0);
    EXPECT_EQ(state.idle, 0);
    EXPECT_TRUE(state.sources.empty());
    auto waiting = FleetActivityState::Waiting::decode(
        JSON::parse(
            R"({"card":"c","machine":"m","pane":"p","agent":"a","space":"s","kind":"Question","text":"t","choices":[],"since":0})"),
        FleetDateForm::referenceSeconds);
    // A missing "confirmed" is read as true.
    EXPECT_TRUE(waiting.confirmed);
    // In this date form 0 means the start of 2001 in UTC, which is 978307200 in Unix time.
    EXPECT_EQ(waiting.since, at(978307200));

    FleetSourceState source{"m", at(978307200 + 1), true, 2};
    // Keys come out in alphabetical order, so the result can be compared as text. The same moment
    // is 1 in this form and a full date string in the other.
    EXPECT_EQ(source.encode(FleetDateForm::referenceSeconds).serialized(),
              R"({"confirmedWaiting":2,"connected":true,"machine":"m","observedAt":1})");
    EXPECT_EQ(
        source.encode(FleetDateForm::iso8601).serialized(),
        R"({"confirmedWaiting":2,"connected":true,"machine":"m","observedAt":"2001-01-01T00:00:01Z"})");
    // Exactly 60 seconds old is still fresh; one millisecond more makes it stale.
    EXPECT_FALSE(source.isStale(at(978307201 + 60), 60));
    EXPECT_TRUE(source.isStale(at(978307201 + 60) + 1ms, 60));
}

TEST(FleetActivityPush, Bodies) {
    FleetActivityState state;
    state.waiting = 2;
    state.working = 1;
    // The extra 900 ms must vanish: the push carries whole seconds, so the timestamp stays
    // 1700000000.
    Date now = at(1700000000) + 900ms;
    // A start without an alert of its own uses the summary as the alert body, and it is the only
    // event here that carries attributes. The stale date is the time plus 900 seconds.
    EXPECT_EQ(
        FleetActivityPush::body(state, FleetActivityPush::Event::start, now, 900, std::nullopt),
        R"({"aps":{"alert":{"body":"2 need you · 1 working","title":"Tolvan"},"attributes":{},"attributes-type":"FleetActivityAttributes","content-state":{"idle":0,"sources":[],"unconfirmedWaiting":0,"waiting":2,"working":1},"event":"start","stale-date":1700000900,"timestamp":1700000000}})");
    // An end event has no stale date and no alert. It has a dismissal date instead, 300 seconds
    // after the timestamp.
    EXPECT_EQ(
        FleetActivityPush::body(state, FleetActivityPush::Event::end, now, 900, std::nullopt),
        R"({"aps":{"content-state":{"idle":0,"sources":[],"unconfirmedWaiting":0,"waiting":2,"working":1},"dismissal-date":1700000300,"event":"end","timestamp":1700000000}})");
    EXPECT_EQ(
        FleetActivityPush::body(state, FleetActivityPush::Event::update, now, 900,
                                FleetActivityPush::Alert{"T", "B"}),
        R"({"aps":{"alert":{"body":"B","title":"T"},"content-state":{"idle":0,"sources":[],"unconfirmedWaiting":0,"waiting":2,"working":1},"event":"update","stale-date":1700000900,"timestamp":1700000000}})");

    // Counts of zero are left out of the summary, and the verb follows the number: "1 needs you"
    // but "2 need you".
    FleetActivityState counts;
    counts.waiting = 1;
    EXPECT_EQ(FleetActivityPush::summary(counts), "1 needs you");
    counts = {};
    counts.unconfirmedWaiting = 3;
    counts.idle = 2;
    EXPECT_EQ(FleetActivityPush::summary(counts), "3 unconfirmed \u00b7 2 idle");
    EXPECT_EQ(FleetActivityPush::event("update"), FleetActivityPush::Event::update);
    EXPECT_FALSE(FleetActivityPush::event("stop"));
}

TEST(FleetGlance, QueueOrderAndLimit) {
    std::vector<AttentionItem> items;
    for (int i = 0; i < 10; ++i)
        items.push_back(item(AttentionKind::question, "open" + std::to_string(i), "q"));
    // All items are added before any address is taken, because a vector that grows can move its
    // elements and leave the queue with dangling pointers.
    items.push_back(item(AttentionKind::finished, "done0", "d"));
    items.push_back(item(AttentionKind::finished, "done1", "d"));
    std::vector<FleetQueueEntry> queue;
    // A finished item goes in at the front and another at the back, around ten open ones, so the
    // result shows sorting by kind and not by position.
    queue.push_back({"m", &items[10], true});
    for (int i = 0; i < 10; ++i)
        queue.push_back({"m", &items[static_cast<std::size_t>(i)], i % 2 == 0});
    queue.push_back({"m", &items[11], true});
    auto glance = FleetGlance::build({}, queue, cardName, {}, {}, {}, std::nullopt, at(1));
    // Six places, all taken by open items in their queue order, so open5 is last and both finished
    // ones drop out. Unconfirmed entries keep their place and are only marked.
    ASSERT_EQ(glance.queue.size(), 6u);
    EXPECT_EQ(glance.queue[0].card, "card-open0");
    EXPECT_EQ(glance.queue[5].card, "card-open5");
    EXPECT_FALSE(glance.queue[1].confirmed);

    // With room to spare, finished items follow the open ones and keep their own order: open0,
    // open1, done0, done1.
    std::vector<FleetQueueEntry> few{{"m", &items[10], true},
                                     {"m", &items[0], true},
                                     {"m", &items[1], true},
                                     {"m", &items[11], true}};
    auto small = FleetGlance::build({}, few, cardName, {}, {}, {}, std::nullopt, at(1));
    ASSERT_EQ(small.queue.size(), 4u);
    EXPECT_EQ(small.queue[2].card, "card-done0");
    EXPECT_EQ(small.queue[3].card, "card-done1");
}

TEST(FleetGlance, ShowsSameIgnoresTimesAndTop) {
    auto question = item(AttentionKind::question, "p", "q", {"Yes"});
    auto make = [&](Date when) {
        return FleetGlance::build({}, {{"m", &question, true}}, cardName, {}, {},
                                  {{"m", when, true, 1}}, std::nullopt, when);
    };
    // The two glances differ only in time, both in the source's observation and in their own date.
    auto a = make(at(100));
    auto b = make(at(160));
    EXPECT_TRUE(a.showsSame(b));
    b.queue[0].since = at(5);
    b.state.top.reset();
    EXPECT_TRUE(a.showsSame(b));
    // Each case below starts again from a fresh copy of a, so a single difference is tested at a
    // time.
    auto c = a;
    c.queue[0].text = "other";
    EXPECT_FALSE(a.showsSame(c));
    c = a;
    c.queue[0].confirmed = false;
    EXPECT_FALSE(a.showsSame(c));
    c = a;
    c.state.idle = 1;
    EXPECT_FALSE(a.showsSame(c));
    c = a;
    c.state.theme = WatchTheme{"a", "b", "c", "d", "e", "f", std::nullopt};
    EXPECT_FALSE(a.showsSame(c));
    // Having no earlier glance counts as a difference, even against an empty one.
    EXPECT_FALSE(FleetGlance::empty().showsSame(std::nullopt));

    EXPECT_EQ(FleetGlance::newest(a, b)->at, b.at);
    // With equal dates the first argument wins, so a's idle count is expected and not 9.
    auto tie = a;
    tie.state.idle = 9;
    EXPECT_EQ(FleetGlance::newest(a, tie)->state.idle, a.state.idle);
    EXPECT_FALSE(FleetGlance::newest(std::nullopt, std::nullopt));

    // The limit of 900 seconds is inclusive, and half a second more is enough to pass it.
    EXPECT_FALSE(a.isStale(at(100) + 900s));
    EXPECT_TRUE(a.isStale(at(100) + 900s + 500ms));
    EXPECT_TRUE(FleetGlance::empty().isQuiet());
    // The empty glance counts as stale at the current time, so it cannot pass for a recent report
    // of a quiet fleet.
    EXPECT_TRUE(FleetGlance::empty().isStale(std::chrono::system_clock::now()));
    EXPECT_EQ(FleetGlance::decode(FleetGlance::empty().encoded()), FleetGlance::empty());
    EXPECT_EQ(FleetGlance::decode(FleetGlance::empty().encode(FleetDateForm::iso8601),
                                  FleetDateForm::iso8601),
              FleetGlance::empty());
}

TEST(FleetGlance, StoredFormRoundTrips) {
    auto question = item(AttentionKind::question, "p", "a/b", {"Yes"});
    auto glance =
        FleetGlance::build({{"m", "p", Case::working}}, {{"m", &question, true}}, cardName, {"yes"},
                           {}, {{"m", at(978307210), true, 1}},
                           WatchTheme{"a", "b", "c", "d", "e", "f", "n"}, at(978307200 + 42));
    auto bytes = glance.encoded();
    // The stored form counts seconds from the start of 2001, so 978307200 + 42 is written as 42.
    EXPECT_NE(bytes.find(R"("at":42)"), std::string::npos);
    auto back = FleetGlance::decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, glance);
    EXPECT_FALSE(FleetGlance::decode("not json"));
    // The queue and the date are missing, as are the state's counts, so decoding gives nothing
    // instead of filling them in. Only the sources may be absent, as the next case shows.
    EXPECT_FALSE(FleetGlance::decode(R"({"state":{}})"));
    auto noSources =
        FleetGlance::decode(R"({"state":{"working":0,"waiting":0},"queue":[],"at":0})");
    ASSERT_TRUE(noSources);
    EXPECT_TRUE(noSources->sources.empty());
    // The text holds date strings but is read with the default seconds form. The forms are not
    // detected from the data, so reader and writer must agree on one.
    EXPECT_EQ(FleetGlance::decode(glance.encode(FleetDateForm::iso8601).serialized()),
              std::nullopt);
}

} // namespace fleet_tests
} // namespace tolvan
