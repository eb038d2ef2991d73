// PanexClient against an in-process stub of the multiplexer's API socket: what each operation
// sends, how replies become the system's models, and what never reaches the socket.

#include "core/panex/PanexClient.hpp"
#include "core/panex/PanexJSONBridge.hpp"

#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLineSocket.hpp"
#include "panexkit/PanexSocketError.hpp"
#include "panexkit/generated/PanexTypesEvents.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using namespace tolvan;
using panex::PanexJSON;

namespace {

/// A multiplexer stand-in: answers each request line with what `reply` returns for its method
/// and parameters (a "result", or an "error" object when the reply holds one), and remembers
/// every request. A subscription is answered by `events`, one line each, then the stream ends.
class StubMultiplexer {
public:
    using Reply = std::function<PanexJSON(const std::string& method, const PanexJSON& params)>;

    // The socket must be listening before the constructor returns, because a test connects to
    // path() straight afterwards. The thread starts in the body, not in the initialiser list:
    // mutex_, requests_ and connections_ are declared after acceptor_ and would not exist yet when
    // it began to use them.
    explicit StubMultiplexer(Reply reply, std::vector<PanexJSON> events = {})
        : reply_(std::move(reply)), events_(std::move(events)) {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/pmcXXXXXX";
        folder_ = ::mkdtemp(pattern);
        path_ = folder_ + "/api.sock";
        listener_ = panex::PanexLineSocket::listen(path_);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    // Closing the listener comes first: acceptLoop returns only when accept throws, and join would
    // otherwise wait for ever. The folder goes last, when nothing uses the socket any more.
    ~StubMultiplexer() {
        listener_->close();
        acceptor_.join();
        std::filesystem::remove_all(folder_);
    }

    const std::string& path() const { return path_; }

    // Hands out a copy made under the lock, so a test can inspect it while the acceptor thread
    // goes on recording.
    std::vector<PanexJSON> requests() {
        std::lock_guard guard(mutex_);
        return requests_;
    }
    // Counted in serve as soon as the first read returns, even when it yields no request. A zero
    // therefore says more than an empty requests() does.
    std::size_t connections() {
        std::lock_guard guard(mutex_);
        return connections_;
    }

private:
    // Runs on acceptor_ for the life of the stub. A failed accept ends the loop, while a failure
    // in serve ends just that one connection.
    void acceptLoop() {
        for (;;) {
            std::shared_ptr<panex::PanexLineSocket> client;
            try {
                client = listener_->accept();
            } catch (const std::exception&) {
                return;
            }
            // One request per connection, served on this thread: the client makes one call at
            // a time in these tests.
            try {
                serve(*client);
            } catch (const std::exception&) {
            }
            // For a subscription this close is the end of the stream, which lets the client's
            // blocking subscribe call return after the last event.
            client->close();
        }
    }

    // Handles a single request line: record it, then answer it. A subscription gets an
    // acknowledgement and the prepared events, and other methods get one reply from reply_.
    void serve(panex::PanexLineSocket& client) {
        std::optional<PanexJSON> request = client.readJSON();
        {
            // Recording happens before anything is written back, so once a client call has its
            // answer, requests() already holds the request. The inner scope frees the lock before
            // reply_ runs and the socket is written.
            std::lock_guard guard(mutex_);
            ++connections_;
            if (request)
                requests_.push_back(*request);
        }
        if (!request)
            return;
        // The identifier is copied so that the answer can carry the same one as the request.
        PanexJSON id = *request->member("id");
        const std::string& method = *request->member("method")->asString();
        if (method == "events.subscribe") {
            // The acknowledgement has the request's identifier and must precede the events, which
            // come wrapped in "data" and carry no identifier.
            client.writeJSON(PanexJSON::object({{"id", id}, {"result", PanexJSON::object({})}}));
            for (const PanexJSON& event : events_)
                client.writeJSON(PanexJSON::object({{"data", event}}));
            return;
        }
        PanexJSON params = request->member("params") ? *request->member("params") : PanexJSON();
        PanexJSON answer = reply_(method, params);
        // The presence of an "error" member alone decides the kind of answer, so a reply function
        // cannot return a successful result with a top-level member of that name.
        if (const PanexJSON* error = answer.member("error"))
            client.writeJSON(PanexJSON::object({{"id", id}, {"error", *error}}));
        else
            client.writeJSON(PanexJSON::object({{"id", id}, {"result", answer}}));
    }

    Reply reply_;
    std::vector<PanexJSON> events_;
    std::string folder_;
    std::string path_;
    std::shared_ptr<panex::PanexLineSocket> listener_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<PanexJSON> requests_; // guarded by mutex_
    std::size_t connections_ = 0;     // guarded by mutex_
};

// For tests that look only at what was sent, or that expect nothing to be sent: an empty result
// for whichever method is called.
PanexJSON okReply(const std::string&, const PanexJSON&) {
    return PanexJSON::object({});
}

// Returns the pane the request named, so params must hold a "pane_id". The "format" stays "text"
// even when the request asked for "ansi"; the tests check the request for that, not the reply.
PanexJSON readReply(const std::string&, const PanexJSON& params) {
    return PanexJSON::object({{"read", PanexJSON::object({{"pane_id", *params.member("pane_id")},
                                                          {"text", "hello\n"},
                                                          {"revision", 3},
                                                          {"truncated", false},
                                                          {"source", "visible"},
                                                          {"format", "text"},
                                                          {"tab_id", "t1"},
                                                          {"workspace_id", "w1"}})}});
}

} // namespace

// The patience is the timeout in seconds plus 5, and at least 10: 30000 ms gives 30 + 5 = 35,
// while 2000 ms gives 7 and is raised to 10. A numeric outer "timeout_ms" wins over the one in
// "wait", so 20000 beside 90000 gives 25. A string is not a number and is passed over, which lets
// the nested 60000 give 65. Negative values and parameters of the wrong shape end at 10.
TEST(PanexClient, PatienceOfPassThroughRequests) {
    struct Row {
        const char* params;
        double seconds;
    } rows[] = {
        {R"({})", 10},
        {R"({"timeout_ms": 2000})", 10},
        {R"({"timeout_ms": 30000})", 35},
        {R"({"wait": {"timeout_ms": 60000}})", 65},
        {R"({"timeout_ms": "30000"})", 10},
        {R"({"timeout_ms": "30000", "wait": {"timeout_ms": 60000}})", 65},
        {R"({"timeout_ms": 20000, "wait": {"timeout_ms": 90000}})", 25},
        {R"({"timeout_ms": -5000})", 10},
        {R"({"wait": 60000})", 10},
        {R"([])", 10},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PanexClient::patience(JSON::parse(row.params)), row.seconds) << row.params;
}

// Method names are matched exactly, case included, and the check comes before the socket is
// opened.
TEST(PanexClient, RefusesAnUnknownMethodWithoutConnecting) {
    StubMultiplexer stub(okReply);
    PanexClient client(stub.path(), {});
    EXPECT_TRUE(PanexClient::knows("pane.read"));
    EXPECT_FALSE(PanexClient::knows("pane.teleport"));
    EXPECT_FALSE(PanexClient::knows("Pane.Read"));
    try {
        client.request("pane.teleport", JSON::object({}), 10);
        // FAIL records the failure and returns from the test, so the catch below cannot hide a
        // missing exception.
        FAIL() << "an unknown method was sent";
    } catch (const panex::PanexError& error) {
        EXPECT_EQ(error.code(), "unknown_method");
        EXPECT_EQ(error.message(), "panex method \"pane.teleport\" is not recognized");
    }
    EXPECT_EQ(stub.connections(), 0u);
}

// The stub sends the parameters back inside its result, so one comparison covers both directions:
// the caller's JSON to the wire and the wire back to JSON.
TEST(PanexClient, PassesRequestsThroughAndErrorsBack) {
    StubMultiplexer stub([](const std::string& method, const PanexJSON& params) {
        // An empty label selects the error branch, so the same method can show success and
        // failure.
        if (method == "tab.rename" && params.member("label")->asString()->empty())
            return PanexJSON::object(
                {{"error", PanexJSON::object({{"code", "invalid_params"}, {"message", "empty"}})}});
        return PanexJSON::object({{"echo", params}, {"method", method}});
    });
    PanexClient client(stub.path(), {});
    JSON params = JSON::object({{"tab_id", "t1"}, {"label", "build"}});
    JSON result = client.request("tab.rename", params, PanexClient::patience(params));
    EXPECT_EQ(result, JSON::object({{"echo", params}, {"method", "tab.rename"}}));

    try {
        client.request("tab.rename", JSON::object({{"tab_id", "t1"}, {"label", ""}}), 10);
        FAIL();
    } catch (const panex::PanexError& error) {
        // The multiplexer's own code and message reach the caller unchanged, in the same exception
        // type that a locally refused method raises.
        EXPECT_EQ(error.code(), "invalid_params");
        EXPECT_EQ(error.message(), "empty");
    }
}

TEST(PanexClient, ParametersThatCannotBeSentFailWithoutConnecting) {
    // A NaN once became a null "params" that went out as if the caller had meant it.
    StubMultiplexer stub(okReply);
    PanexClient client(stub.path(), {});
    // JSON has no way to write NaN. The request must throw while it is being encoded, which
    // happens before a connection is made, hence the zero count below.
    JSON params = JSON::object({{"ratio", std::nan("")}, {"tab_id", "t1"}});
    EXPECT_THROW(client.request("tab.rename", params, 10), panex::PanexJSONEncodingError);
    EXPECT_EQ(stub.connections(), 0u);
}

TEST(PanexJSONBridge, ConvertsValueToValueBothWays) {
    // Keys out of order, escapes, non-ASCII and invalid UTF-8 bytes, integers beyond 2^53 and
    // fractions, nesting: what one side holds the other holds exactly.
    JSON::Object object;
    // The literal 9007199254740993 is 2^53 + 1, halfway between two doubles, and is stored as
    // 9007199254740992. The check further down uses the same literal and so expects the same
    // rounded value.
    object.insert_or_assign("zeta", JSON::array({1, 2.5, -0.0, 9007199254740993.0, 1e300}));
    object.insert_or_assign("alpha", "caf\xC3\xA9 \"q\" \x01 \xFF\xFE");
    object.insert_or_assign("", JSON::object({{"n", nullptr}, {"t", true}, {"f", false}}));
    object.insert_or_assign("deep", JSON::array({JSON::array({JSON::object({{"x", "y"}})})}));
    const JSON original(std::move(object));

    const PanexJSON converted = toPanexJSON(original);
    EXPECT_EQ(*converted.member("alpha")->asString(), "caf\xC3\xA9 \"q\" \x01 \xFF\xFE");
    EXPECT_EQ(*converted.member("zeta")->element(3)->asDouble(), 9007199254740993.0);
    // -0.0 compares equal to 0.0, so just the sign bit can show that the minus survived.
    EXPECT_TRUE(std::signbit(*converted.member("zeta")->element(2)->asDouble()));
    EXPECT_EQ(converted.member("")->member("n")->kind(), PanexJSON::Kind::null);
    EXPECT_EQ(*converted.member("deep")->element(0)->element(0)->member("x")->asString(), "y");
    EXPECT_EQ(converted.asObject()->begin()->first, "");

    const JSON back = jsonFromPanex(converted);
    EXPECT_EQ(back, original);
    EXPECT_EQ(*back.member("alpha")->asString(), *original.member("alpha")->asString());
    EXPECT_EQ(back.serialized(), original.serialized());

    // A non-finite number is carried, not turned into null: sending it is what fails.
    const PanexJSON withNaN = toPanexJSON(JSON::object({{"x", std::nan("")}}));
    EXPECT_TRUE(std::isnan(*withNaN.member("x")->asDouble()));
    EXPECT_THROW((void)withNaN.serializedForSending(), panex::PanexJSONEncodingError);
    // HUGE_VAL is infinity for a double. The opposite direction carries it over as well, without
    // an error.
    EXPECT_TRUE(std::isinf(*jsonFromPanex(PanexJSON::array({HUGE_VAL})).element(0)->asDouble()));
}

// Each turn wraps the value so far in a one-element array, which leaves a null inside 600 arrays.
// Both directions must refuse that depth, each with the error type of its own side:
// PanexJSONEncodingError towards the multiplexer, JSONError back from it.
TEST(PanexJSONBridge, TooDeepAValueFailsInsteadOfBecomingNull) {
    JSON deepJSON = nullptr;
    PanexJSON deepPanex = nullptr;
    for (int i = 0; i < 600; ++i) {
        // Moved in, not through an initialiser list, which would copy the whole chain each time.
        JSON::Array outerJSON(1);
        // The moved-from value is not read again: the next statement gives it the new outer array.
        outerJSON[0] = std::move(deepJSON);
        deepJSON = JSON(std::move(outerJSON));
        PanexJSON::Array outerPanex(1);
        outerPanex[0] = std::move(deepPanex);
        deepPanex = PanexJSON(std::move(outerPanex));
    }
    EXPECT_THROW(toPanexJSON(deepJSON), panex::PanexJSONEncodingError);
    EXPECT_THROW(jsonFromPanex(deepPanex), JSONError);
}

// The format name is case-sensitive: "ansi" selects ANSI output, and "ANSI" falls back to "text"
// without an error.
TEST(PanexClient, ReadChoosesItsFormatAndLeavesAbsentMembersOut) {
    StubMultiplexer stub(readReply);
    PanexClient client(stub.path(), {});
    EXPECT_EQ(client.read("p1", "visible", std::nullopt, "ANSI"), "hello\n");
    client.read("p1", "recent", 40, "ansi");
    client.read("p1", "scrollback", std::nullopt, "");
    std::vector<PanexJSON> requests = stub.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(*requests[0].member("method")->asString(), "pane.read");
    // Members without a value are left out, not sent as null: there is no "lines" and no
    // "strip_ansi" here. The keys are serialized in sorted order, so the whole text can be
    // compared.
    EXPECT_EQ(requests[0].member("params")->serialized(),
              R"({"format":"text","pane_id":"p1","source":"visible"})");
    // Asking for "ansi" also adds "strip_ansi" as false, and the given line count appears as
    // "lines".
    EXPECT_EQ(
        requests[1].member("params")->serialized(),
        R"({"format":"ansi","lines":40,"pane_id":"p1","source":"recent","strip_ansi":false})");
    EXPECT_EQ(requests[2].member("params")->serialized(),
              R"({"format":"text","pane_id":"p1","source":"scrollback"})");
}

// Four calls make four requests. The stub serves them one after another, so their positions in
// requests() follow the order of the calls.
TEST(PanexClient, TypingFocusAndPromptSendTheirParameters) {
    StubMultiplexer stub([](const std::string& method, const PanexJSON& params) {
        if (method == "agent.prompt")
            return PanexJSON::parse(
                R"({"agent": {"pane_id": "p1", "tab_id": "t", "workspace_id": "w",
                "agent": "claude", "agent_status": "working", "focused": false, "revision": 2,
                "terminal_id": "term"}})");
        if (method == "pane.focus")
            return PanexJSON::parse(
                R"({"pane": {"pane_id": "p1", "tab_id": "t", "workspace_id": "w",
                "agent_status": "idle", "focused": true, "revision": 1, "terminal_id": "term"}})");
        (void)params;
        // Typing needs nothing from the result, so an empty object is enough for sendKeys and
        // sendText.
        return PanexJSON::object({});
    });
    PanexClient client(stub.path(), {});
    client.sendKeys("p1", {"Escape", "Enter"});
    client.sendText("p1", "yes");
    client.focus("p1");
    JSON prompted = client.prompt("p1", "continue");
    EXPECT_EQ(*prompted.member("agent")->member("agent_status")->asString(), "working");
    std::vector<PanexJSON> requests = stub.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].member("params")->serialized(),
              R"({"keys":["Escape","Enter"],"pane_id":"p1"})");
    EXPECT_EQ(requests[1].member("params")->serialized(), R"({"pane_id":"p1","text":"yes"})");
    EXPECT_EQ(*requests[2].member("method")->asString(), "pane.focus");
    // A prompt names its pane as "target", where the typing requests use "pane_id".
    EXPECT_EQ(requests[3].member("params")->serialized(), R"({"target":"p1","text":"continue"})");
}

TEST(PanexClient, ListsBecomeTheSystemsModels) {
    StubMultiplexer stub([](const std::string& method, const PanexJSON&) {
        if (method == "agent.list")
            return PanexJSON::parse(R"({"agents": []})");
        if (method == "workspace.list")
            return PanexJSON::parse(R"({"workspaces": [{"workspace_id": "w1", "active_tab_id": "t1",
                "agent_status": "sleeping", "focused": true, "label": "api", "number": 1,
                "pane_count": 2, "tab_count": 1}]})");
        // Any method other than the two lists above gets this reply, which is how client.panes()
        // is answered.
        return PanexJSON::parse(
            R"({"panes": [{"pane_id": "p1", "tab_id": "t1", "workspace_id": "w1",
            "agent_status": "idle", "focused": false, "revision": 5, "terminal_id": "x",
            "label": "logs", "cwd": "/var/log"}]})");
    });
    PanexClient client(stub.path(), {});
    EXPECT_TRUE(client.agents().empty());
    // One call costs one request, also when the list comes back empty.
    EXPECT_EQ(stub.requests().size(), 1u);

    std::vector<PanexWorkspace> workspaces = client.workspaces();
    ASSERT_EQ(workspaces.size(), 1u);
    // The reply has no "tokens" member, which reads as an empty map. Its status "sleeping" is not
    // one the system knows and becomes unknown instead of failing the list.
    EXPECT_TRUE(workspaces[0].tokens.empty());
    EXPECT_EQ(workspaces[0].status.kind, panex::AgentStatus::Case::unknown);
    EXPECT_EQ(workspaces[0].activeTabID, "t1");

    std::vector<PanexAgent> panes = client.panes();
    ASSERT_EQ(panes.size(), 1u);
    // The pane names no agent, so it is marked as a shell and takes its name from the label.
    EXPECT_EQ(panes[0].name, "logs");
    EXPECT_EQ(panes[0].shell, true);
    // A list call without arguments still sends "params", as an empty object.
    EXPECT_EQ(stub.requests().back().member("params")->serialized(), "{}");
}

// Pane p1 appears in two layouts. In t1 its rectangle is 0 wide and is skipped; in t2 it is 80 by
// 24, which is the answer. A pane found in no layout gives nullopt.
TEST(PanexClient, PaneSizeTakesTheFirstPaneWithAPositiveSize) {
    StubMultiplexer stub([](const std::string&, const PanexJSON&) {
        // Builds one layout holding p1; the tab and the width of the pane's rectangle are all that
        // differ between the two.
        auto layout = [](const char* tab, std::int64_t width) {
            return PanexJSON::object(
                {{"area", PanexJSON::object({{"x", 0}, {"y", 0}, {"width", 80}, {"height", 24}})},
                 {"focused_pane_id", "p1"},
                 {"panes",
                  PanexJSON::array({PanexJSON::object(
                      {{"pane_id", "p1"},
                       {"focused", true},
                       {"rect", PanexJSON::object(
                                    {{"x", 0}, {"y", 0}, {"width", width}, {"height", 24}})}})})},
                 {"splits", PanexJSON::array({})},
                 {"tab_id", tab},
                 {"workspace_id", "w"},
                 {"zoomed", false}});
        };
        return PanexJSON::object(
            {{"snapshot",
              PanexJSON::object({{"agents", PanexJSON::array({})},
                                 {"layouts", PanexJSON::array({layout("t1", 0), layout("t2", 80)})},
                                 {"panes", PanexJSON::array({})},
                                 {"protocol", 22},
                                 {"tabs", PanexJSON::array({})},
                                 {"version", "0.9.5"},
                                 {"workspaces", PanexJSON::array({})}})}});
    });
    PanexClient client(stub.path(), {});
    EXPECT_EQ(client.paneSize("p1"), (PaneSize{80, 24}));
    EXPECT_EQ(client.paneSize("p9"), std::nullopt);

    // Nobody listens on this path. paneSize turns the failed connection into nullopt, while agents
    // lets the socket error through, so callers of the two must handle failure differently.
    PanexClient nowhere(stub.path() + ".gone", {});
    EXPECT_EQ(nowhere.paneSize("p1"), std::nullopt);
    EXPECT_THROW(nowhere.agents(), panex::PanexSocketError);
}

TEST(PanexClient, SubscriptionsDeliverTypedAndUntypedEvents) {
    // The first event has a type the generated variant knows, the second does not. Neither may be
    // lost or end the subscription.
    std::vector<PanexJSON> events = {
        PanexJSON::parse(R"({"type": "pane_focused", "pane_id": "p1", "workspace_id": "w1"})"),
        PanexJSON::parse(R"({"type": "pane_teleported", "pane_id": "p2"})"),
    };
    StubMultiplexer stub(okReply, events);
    PanexClient client(stub.path(), {});
    std::vector<JSON> subscriptions = {JSON::object({{"type", "pane.focused"}})};

    std::vector<std::size_t> kinds;
    bool opened = false;
    // The call returns once the stub has ended the stream, so the locals captured by reference can
    // be checked right after it.
    client.subscribeTyped(
        subscriptions, [&](const std::shared_ptr<panex::PanexLineSocket>&) { opened = true; },
        [&](const panex::PanexEvent& event) { kinds.push_back(event.index()); });
    EXPECT_TRUE(opened);
    ASSERT_EQ(kinds.size(), 2u);
    // The expected index comes from a default-made event, so it stays right when alternatives are
    // added to the variant or reordered.
    EXPECT_EQ(kinds[0], panex::PanexEvent(panex::PaneFocusedEvent{}).index());
    // The last index is the size less one. This holds only while the catch-all is the variant's
    // last alternative.
    EXPECT_EQ(kinds[1], std::variant_size_v<panex::PanexEvent::Base> - 1); // the catch-all

    std::vector<JSON> untyped;
    // The untyped form delivers what was inside "data", without the wrapper, and passes an unknown
    // type on just as it came.
    client.subscribe(
        subscriptions, [](const auto&) {}, [&](const JSON& event) { untyped.push_back(event); });
    ASSERT_EQ(untyped.size(), 2u);
    EXPECT_EQ(untyped[0],
              JSON::parse(R"({"type": "pane_focused", "pane_id": "p1", "workspace_id": "w1"})"));
    EXPECT_EQ(untyped[1], JSON::parse(R"({"type": "pane_teleported", "pane_id": "p2"})"));

    // The subscription's type is written with a dot, "pane.focused", while the event that answers
    // it uses an underscore, "pane_focused".
    PanexJSON sent = stub.requests().back();
    EXPECT_EQ(*sent.member("method")->asString(), "events.subscribe");
    EXPECT_EQ(sent.member("params")->serialized(),
              R"({"subscriptions":[{"type":"pane.focused"}]})");
}
