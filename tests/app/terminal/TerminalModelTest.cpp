// The live terminal's model against an in-memory daemon: frames follow the observation they
// came from into the view (a full frame makes earlier ones moot; a stopped observation's frames
// are dropped), the status line follows the stream, typed bytes travel in batches as valid text,
// and wheel steps scroll the pane's scrollback or become mouse reports for a pane without one.

#include "app/terminal/TerminalModel.hpp"
#include "app/fleet/MainQueue.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "platform/Base64.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

using namespace tolvan;

namespace terminalmodeltest {

/// A daemon in memory. An "observe" channel stays open and carries the lines the test pushes;
/// every other request is recorded and answered with `answer`'s result (or its thrown error).
class FakeDaemon : public LineChannelOpener {
public:
    struct Channel : LineChannel {
        FakeDaemon* daemon;
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<std::string> lines; // lock
        bool closed = false;           // lock

        void push(std::string line) {
            std::lock_guard guard(lock);
            lines.push_back(std::move(line));
            arrived.notify_all();
        }
        void writeLine(const std::string& bytes) override {
            JSON request = JSON::parse(bytes);
            if (*request.stringMember("method") == "observe") {
                std::lock_guard guard(daemon->lock_);
                daemon->observers_.push_back(this);
                return;
            }
            JSON reply;
            {
                std::lock_guard guard(daemon->lock_);
                daemon->calls_.push_back(request);
                reply = daemon->answer ? daemon->answer(request) : JSON();
            }
            push(JSON(JSON::Object{{"id", *request.member("id")}, {"result", reply}}).serialized());
        }
        std::optional<std::string> readLine() override {
            std::unique_lock guard(lock);
            arrived.wait(guard, [&] { return closed || !lines.empty(); });
            if (lines.empty())
                return std::nullopt;
            std::string line = std::move(lines.front());
            lines.pop_front();
            return line;
        }
        void close() override {
            std::lock_guard guard(lock);
            closed = true;
            arrived.notify_all();
        }
    };

    std::shared_ptr<LineChannel> open(double) const override {
        auto* self = const_cast<FakeDaemon*>(this);
        std::lock_guard guard(self->lock_);
        if (refuse)
            throw SocketError::closed();
        auto channel = std::make_shared<Channel>();
        channel->daemon = self;
        self->channels_.push_back(channel);
        return channel;
    }
    std::string label() const override { return "fake"; }

    /// The result of a one-shot request; called under the daemon's lock.
    std::function<JSON(const JSON& request)> answer;
    bool refuse = false;

    std::size_t observers() {
        std::lock_guard guard(lock_);
        return observers_.size();
    }
    /// Pushes a line onto the newest observation.
    void push(const JSON& line) {
        std::lock_guard guard(lock_);
        observers_.back()->push(line.serialized());
    }
    void endNewest() {
        std::lock_guard guard(lock_);
        observers_.back()->close();
    }
    std::vector<JSON> calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    std::mutex lock_;
    std::vector<std::shared_ptr<Channel>> channels_; // lock_
    std::vector<Channel*> observers_;                // lock_
    std::vector<JSON> calls_;                        // lock_
};

JSON frameLine(bool full, int width, int height, const std::string& bytes) {
    return JSON::Object{{"event", "frame"},
                        {"full", full},
                        {"width", width},
                        {"height", height},
                        {"bytes", base64Encode(bytes)}};
}

TerminalFrame frame(bool full, int width, int height, std::string bytes) {
    return TerminalFrame{full, width, height, std::move(bytes)};
}

struct Rig {
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeDaemon> daemon = std::make_shared<FakeDaemon>();
    std::shared_ptr<DaemonClient> client = std::make_shared<DaemonClient>(daemon);
    std::shared_ptr<TerminalModel> model = TerminalModel::make(main, nullptr);
    std::shared_ptr<PaneTerminalView> view = std::make_shared<PaneTerminalView>(8, 16);
    int changes = 0;

    Rig() {
        model->onChange = [this] { ++changes; };
        model->retryDelay = 0.05;
    }
    bool until(const std::function<bool()>& condition) { return main->runUntil(condition, 30); }
    /// The requests with that panex method (through the daemon's pass-through).
    std::vector<JSON> panexCalls(const std::string& method) {
        std::vector<JSON> found;
        for (const JSON& call : daemon->calls())
            if (const JSON* params = call.member("params"))
                if (const auto* m = params->stringMember("method"); m && *m == method)
                    found.push_back(*params->member("params"));
        return found;
    }
    std::vector<std::string> inputs() {
        std::vector<std::string> texts;
        for (const JSON& call : daemon->calls())
            if (*call.stringMember("method") == "input")
                texts.push_back(*call.member("params")->stringMember("text"));
        return texts;
    }

    // The input queue held busy: what is typed or scrolled meanwhile is flushed together once it
    // is let go, however slow the machine, and every text then goes to `handled`.
    std::mutex lock;
    std::condition_variable moved;
    bool holding = false;             // lock
    bool held = false;                // lock
    std::vector<std::string> handled; // lock, the texts after the one that held the queue

    void hold() {
        {
            std::lock_guard guard(lock);
            holding = true;
        }
        model->setOnInput([this](const std::string& text) {
            std::unique_lock guard(lock);
            if (!std::exchange(held, true)) {
                moved.notify_all();
                moved.wait(guard, [&] { return !holding; });
                return;
            }
            handled.push_back(text);
        });
        model->send("h");
        std::unique_lock guard(lock);
        ASSERT_TRUE(moved.wait_for(guard, std::chrono::seconds(30), [&] { return held; }));
    }
    void release() {
        std::lock_guard guard(lock);
        holding = false;
        moved.notify_all();
    }
    std::vector<std::string> handledTexts() {
        std::lock_guard guard(lock);
        return handled;
    }
};

TEST(TerminalModel, FramesOfTheCurrentObservationReachTheViewAndAFullOneMakesEarlierOnesMoot) {
    Rig rig;
    rig.model->start(rig.client, "w1:p1");
    const std::uint64_t token = rig.model->token();

    // A full frame without a size replaces what is pending but leaves the grid alone.
    rig.model->receive(frame(false, 0, 0, "lost"), token);
    rig.model->receive(frame(true, 0, 0, "\x1b[2J\x1b[Hsizeless"), token);
    EXPECT_EQ(rig.model->pendingCount(), 1u);
    EXPECT_EQ(rig.model->cols(), 80);
    EXPECT_EQ(rig.model->rows(), 24);
    EXPECT_FALSE(rig.model->gridSize());
    EXPECT_FALSE(rig.model->status());

    // Frames that come before the view wait for it, and the view's attachment drains them.
    rig.model->receive(frame(false, 0, 0, "abc"), token);
    rig.model->receive(frame(false, 0, 0, "def"), token);
    rig.model->receive(frame(false, 0, 0, "ghi"), token);
    rig.model->receive(frame(true, 12, 4, "\x1b[2J\x1b[Hfresh"), token);
    EXPECT_EQ(rig.model->pendingCount(), 1u);
    EXPECT_EQ(rig.model->cols(), 12);
    EXPECT_EQ(rig.model->rows(), 4);
    rig.model->setView(rig.view);
    rig.model->drain(*rig.view);
    EXPECT_EQ(rig.view->screen().text(), "fresh\n\n\n");
    EXPECT_EQ(rig.view->grid, std::pair(12, 4));
    EXPECT_EQ(rig.model->gridSize(), (TerminalSize{12 * 8 + 0.5, 4 * 16 + 0.5}));

    // With the view attached, frames are fed at the next turn of the main queue, one feed for
    // all of them.
    rig.model->receive(frame(false, 0, 0, " and"), token);
    rig.model->receive(frame(false, 0, 0, " more\x1b[?25l"), token);
    EXPECT_TRUE(rig.until([&] { return rig.model->pendingCount() == 0; }));
    EXPECT_EQ(rig.view->screen().rowText(0), "fresh and mo");
    EXPECT_EQ(rig.view->screen().rowText(1), "re");
    EXPECT_EQ(rig.view->cursorShown, false);
    EXPECT_FALSE(rig.view->cursorAsked);

    // An observation started again while a feed waits (the window resized, the pane laid out
    // anew): the new observation's frames are fed by the feed already on its way, though it was
    // scheduled for the old one; an idle shell sends nothing after them.
    rig.model->receive(frame(false, 0, 0, "\x1b[2J\x1b[Hold"), token);
    rig.model->reshow(std::nullopt);
    const std::uint64_t again = rig.model->token();
    ASSERT_NE(again, token);
    rig.model->receive(frame(false, 0, 0, "\x1b[2J\x1b[Hnew"), again);
    EXPECT_TRUE(rig.until([&] { return rig.model->pendingCount() == 0; }));
    EXPECT_EQ(rig.view->screen().rowText(0), "new");

    // A stopped observation's frames are dropped on arrival.
    rig.model->stop();
    rig.model->receive(frame(false, 0, 0, "stale"), token);
    EXPECT_EQ(rig.model->pendingCount(), 0u);
    rig.model->receive(frame(true, 30, 9, "stale"), rig.model->token());
    EXPECT_EQ(rig.model->cols(), 30) << "the token after a stop is a new one";
}

TEST(TerminalModel, TheStatusFollowsTheStreamAndAClosedTerminalIsObservedAgain) {
    Rig rig;
    rig.model->setView(rig.view);
    EXPECT_EQ(rig.model->status(), "Connecting…");
    rig.model->start(nullptr, "w1:p1");
    EXPECT_EQ(rig.model->status(), "Machine not connected");

    rig.model->start(rig.client, "w1:p1");
    EXPECT_EQ(rig.model->status(), "Connecting…");
    ASSERT_TRUE(rig.until([&] { return rig.daemon->observers() == 1; }));
    rig.daemon->push(frameLine(true, 20, 3, "\x1b[H\x1b[2Jhello from the pane"));
    ASSERT_TRUE(rig.until([&] { return rig.view->screen().rowText(0) == "hello from the pane"; }));
    EXPECT_FALSE(rig.model->status());
    EXPECT_EQ(rig.model->cols(), 20);
    rig.daemon->push(JSON::Object{{"event", "closed"}});
    ASSERT_TRUE(rig.until([&] { return rig.model->status() == "Terminal closed"; }));
    // Observed again after the back-off; its first frame clears the status.
    ASSERT_TRUE(rig.until([&] { return rig.daemon->observers() == 2; }));
    rig.daemon->push(frameLine(true, 20, 3, "\x1b[H\x1b[2Jback"));
    ASSERT_TRUE(rig.until([&] { return !rig.model->status(); }));

    // The daemon's error on the stream is the status.
    rig.daemon->push(
        JSON::Object{{"error", JSON::Object{{"code", "failed"}, {"message", "gone"}}}});
    ASSERT_TRUE(rig.until([&] { return rig.model->status() == "panex failed: gone"; }));

    // Starting without a client ends the running observation at once.
    ASSERT_TRUE(rig.until([&] { return rig.daemon->observers() == 3; }));
    rig.model->start(nullptr, "w1:p1");
    rig.daemon->push(frameLine(true, 50, 3, "late"));
    rig.main->runFor(0.2);
    EXPECT_EQ(rig.model->status(), "Machine not connected");
    EXPECT_EQ(rig.model->cols(), 20);
}

TEST(TerminalModel, TypedBytesTravelInBatchesAsValidText) {
    Rig rig;
    rig.model->start(rig.client, "w1:p1");
    int told = 0;
    rig.model->onTerminalInput = [&] { ++told; };
    rig.model->send("c\xE2\x82"); // ends inside a three-byte character
    ASSERT_TRUE(rig.until([&] { return !rig.inputs().empty(); }));
    EXPECT_EQ(rig.inputs(), std::vector<std::string>{"c\xEF\xBF\xBD"});
    EXPECT_EQ(*rig.daemon->calls().at(0).member("params")->stringMember("pane"), "w1:p1");
    EXPECT_TRUE(rig.until([&] { return told == 1; }));

    // With a handler, text goes there instead of to the daemon's "input"; what is typed before
    // the queue flushes travels as one text.
    rig.hold();
    rig.model->send("ab");
    rig.model->send("\x1b[A");
    rig.release();
    ASSERT_TRUE(rig.until([&] { return !rig.handledTexts().empty(); }));
    EXPECT_EQ(rig.handledTexts(), std::vector<std::string>{"ab\x1b[A"});
    EXPECT_EQ(rig.inputs().size(), 1u);
}

TEST(TerminalModel, WheelStepsScrollTheScrollbackOrBecomeMouseReports) {
    struct Case {
        const char* name;
        JSON scroll; // the pane's "scroll" member; null: none
        std::vector<int> steps;
        std::optional<std::int64_t> scrolledTo; // the pane.scroll sent, if any
        std::string reports;                    // the text sent instead, if any
    };
    const std::string up = "\x1b[<64;12;5M";
    std::string tenUp;
    for (int i = 0; i < 10; ++i)
        tenUp += up;
    const std::vector<Case> cases{
        {"steps towards older output",
         JSON::Object{{"offset_from_bottom", 2}, {"max_offset_from_bottom", 40}},
         {3, 2},
         7,
         ""},
        {"steps that cancel out send nothing",
         JSON::Object{{"offset_from_bottom", 2}, {"max_offset_from_bottom", 40}},
         {3, -3},
         std::nullopt,
         ""},
        {"at the bottom, newer is nothing",
         JSON::Object{{"offset_from_bottom", 0}, {"max_offset_from_bottom", 40}},
         {-4},
         std::nullopt,
         ""},
        {"at the top, older is nothing",
         JSON::Object{{"offset_from_bottom", 40}, {"max_offset_from_bottom", 40}},
         {4},
         std::nullopt,
         ""},
        {"past the top stops at it",
         JSON::Object{{"offset_from_bottom", 38}, {"max_offset_from_bottom", 40}},
         {9},
         40,
         ""},
        {"no offset reads as the bottom", JSON::Object{{"max_offset_from_bottom", 40}}, {2}, 2, ""},
        {"no scrollback: at most ten reports",
         JSON::Object{{"max_offset_from_bottom", 0}},
         {25},
         std::nullopt,
         tenUp},
        {"no scroll information",
         JSON(),
         {1, 2},
         std::nullopt,
         "\x1b[<64;12;5M\x1b[<64;12;5M\x1b[<64;12;5M"},
        {"towards newer output without scrollback",
         JSON::Object{{"max_offset_from_bottom", "x"}},
         {-1},
         std::nullopt,
         "\x1b[<65;12;5M"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.daemon->answer = [&](const JSON& request) -> JSON {
            const auto* method = request.member("params")->stringMember("method");
            if (method && *method == "pane.get")
                return JSON::Object{{"pane", c.scroll.isNull()
                                                 ? JSON(JSON::Object{})
                                                 : JSON(JSON::Object{{"scroll", c.scroll}})}};
            return JSON();
        };
        rig.model->start(rig.client, "w1:p1");
        rig.hold();
        for (int steps : c.steps)
            rig.model->wheel(steps, 12, 5);
        rig.release();
        int sum = 0;
        for (int steps : c.steps)
            sum += steps;
        if (c.scrolledTo || !c.reports.empty())
            ASSERT_TRUE(rig.until([&] {
                return !rig.panexCalls("pane.scroll").empty() || !rig.handledTexts().empty();
            })) << c.name;
        else if (sum != 0)
            ASSERT_TRUE(rig.until([&] { return !rig.panexCalls("pane.get").empty(); })) << c.name;
        rig.main->runFor(0.1);
        if (sum == 0)
            EXPECT_TRUE(rig.daemon->calls().empty()) << c.name;
        std::vector<JSON> scrolls = rig.panexCalls("pane.scroll");
        if (c.scrolledTo) {
            ASSERT_EQ(scrolls.size(), 1u) << c.name;
            EXPECT_EQ(scrolls[0].intMember("offset_from_bottom"), c.scrolledTo) << c.name;
            EXPECT_EQ(*scrolls[0].stringMember("pane_id"), "w1:p1") << c.name;
        } else {
            EXPECT_TRUE(scrolls.empty()) << c.name;
        }
        std::vector<std::string> reports = rig.handledTexts();
        EXPECT_EQ(reports.empty() ? std::string() : reports.at(0), c.reports) << c.name;
        EXPECT_LE(reports.size(), 1u) << c.name;
    }
}

} // namespace terminalmodeltest
