/*
 * Checks PanexConnection against in-process servers that listen on a Unix socket in a temporary
 * directory and follow a scripted handler. A call sends one JSON line with an identifier and reads
 * lines until the matching reply, an error or its deadline; a subscription keeps the connection
 * and passes later lines to a callback; an SSH agent registration holds a connection open and
 * renews it in the background. Handlers run beside the test thread, so what they share with it is
 * atomic or locked. A server has to be gone before another one takes over the same socket path.
 */
#include "panexkit/PanexConnection.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/PanexSocketError.hpp"
#include "panexkit/generated/PanexCodersCore.hpp"
#include "panexkit/generated/PanexCodersEvents.hpp"
#include "panexkit/generated/PanexCodersLayoutSession.hpp"
#include "panexkit/generated/PanexCodersResults.hpp"
#include "panexkit/generated/PanexRequests.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>

using panex::PanexConnection;
using panex::PanexError;
using panex::PanexJSON;
using panex::PanexLineSocket;
using panex::PanexSocketError;
using panex::testing::eventually;
using panex::testing::finishesWithin;
using panex::testing::StuckServer;
using panex::testing::TempDir;
using panex::testing::TestServer;

namespace {

// Copies the request's identifier into the reply, because the connection picks out its reply by
// that value. The request must have an "id", as the member is dereferenced unchecked.
PanexJSON reply(const PanexJSON& request, PanexJSON result) {
    return PanexJSON::object({{"id", *request.member("id")}, {"result", std::move(result)}});
}

/// Answers every request line with `answer(request)`.
TestServer::Handler answering(std::function<PanexJSON(const PanexJSON&)> answer) {
    // The function is captured by value because the handler runs long after answering() has
    // returned. The loop ends when readJSON() yields nothing, at the end of the stream.
    return [answer](PanexLineSocket& socket) {
        while (auto request = socket.readJSON())
            socket.writeJSON(answer(*request));
    };
}

} // namespace

TEST(PanexConnection, RequestIdentifiersCountPerConnection) {
    TempDir dir;
    std::mutex mutex;
    std::vector<std::string> ids;
    TestServer server(dir / "api.sock", answering([&](const PanexJSON& request) {
                          // The handler runs outside the test thread, so the list is guarded.
                          std::lock_guard guard(mutex);
                          ids.push_back(*request.member("id")->asString());
                          EXPECT_EQ(*request.member("method")->asString(), "ping");
                          EXPECT_TRUE(request.member("params")->asObject());
                          return reply(request, PanexJSON::object({}));
                      }));
    PanexConnection first(dir / "api.sock");
    first.call("ping", PanexJSON::object({}), 5);
    // The enum form and the string form share one counter, so this call gets number 2, while the
    // new connection below starts again at 1.
    first.call(panex::PanexMethod::ping, PanexJSON::object({}), 5);
    PanexConnection(dir / "api.sock").call("ping", PanexJSON::object({}), 5);
    std::string prefix = "panexkit-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(ids, (std::vector<std::string>{prefix + "1", prefix + "2", prefix + "1"}));
}

TEST(PanexConnection, SkipsUnrelatedLinesAndReadsTheReply) {
    TempDir dir;
    TestServer server(dir / "api.sock", [](PanexLineSocket& socket) {
        auto request = socket.readJSON();
        // Four kinds of line must be passed over before the reply: a foreign string identifier, a
        // numeric one, an object without one, and a value that is no object at all.
        socket.writeJSON(PanexJSON::object({{"id", "someone-else"}, {"result", 1}}));
        socket.writeJSON(PanexJSON::object({{"id", 7}, {"result", 2}}));
        socket.writeJSON(PanexJSON::object({{"data", PanexJSON::object({{"type", "x"}})}}));
        socket.writeJSON(PanexJSON::array({1}));
        socket.writeJSON(reply(*request, "mine"));
    });
    EXPECT_EQ(PanexConnection(dir / "api.sock").call("x.y", nullptr, 5), PanexJSON("mine"));
}

TEST(PanexConnection, ErrorRepliesBecomePanexErrors) {
    TempDir dir;
    // A string "code" is taken as it is. A numeric code falls back to "error" but keeps the
    // message, and an error that is no object becomes its own JSON text, so "boom" keeps its
    // quotes.
    struct Case {
        PanexJSON error;
        std::string code;
        std::string message;
    } cases[] = {
        {PanexJSON::object({{"code", "not_found"}, {"message", "no pane p9"}}), "not_found",
         "no pane p9"},
        {PanexJSON::object({{"code", 4}, {"message", "odd"}}), "error", "odd"},
        {PanexJSON("boom"), "error", "\"boom\""},
    };
    for (const Case& c : cases) {
        // The server lives for one round of the loop, which frees the path for the next case.
        TestServer server(
            dir / "api.sock", answering([&](const PanexJSON& request) {
                return PanexJSON::object({{"id", *request.member("id")}, {"error", c.error}});
            }));
        try {
            PanexConnection(dir / "api.sock").call("pane.get", PanexJSON::object({}), 5);
            FAIL();
        } catch (const PanexError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(std::string(error.what()), "panex " + c.code + ": " + c.message);
        }
    }
}

TEST(PanexConnection, ReplyWithoutResultIsNull) {
    TempDir dir;
    TestServer server(dir / "api.sock", answering([](const PanexJSON& request) {
                          return PanexJSON::object({{"id", *request.member("id")}});
                      }));
    // A matching reply with neither "result" nor "error" counts as success with a null value.
    EXPECT_TRUE(PanexConnection(dir / "api.sock").call("x", nullptr, 5).isNull());
}

TEST(PanexConnection, TransportFailures) {
    TempDir dir;
    {
        // A silent multiplexer: the call times out and its socket is closed (the server sees
        // the end of the stream).
        std::atomic<bool> sawEnd{false};
        TestServer server(dir / "api.sock", [&](PanexLineSocket& socket) {
            // The first read takes the request. The second one blocks until the client closes its
            // socket and then yields no value, which sets the flag.
            socket.readLine();
            sawEnd = !socket.readLine().has_value();
        });
        try {
            PanexConnection(dir / "api.sock").call("ping", nullptr, 0.2);
            FAIL();
        } catch (const PanexSocketError& error) {
            EXPECT_TRUE(error.isTimeout()) << error.what();
            EXPECT_EQ(std::string(error.what()), "socket timed out");
        }
        // The exception can reach the test before the server has noticed the closed socket, hence
        // the polling.
        EXPECT_TRUE(eventually([&] { return sawEnd.load(); }));
    }
    {
        // The handler returns after the request without answering, so the stream ends long before
        // the 5 s limit and the error must be "socket closed", not a time-out.
        TestServer server(dir / "api.sock", [](PanexLineSocket& socket) { socket.readLine(); });
        try {
            PanexConnection(dir / "api.sock").call("ping", nullptr, 5);
            FAIL();
        } catch (const PanexSocketError& error) {
            EXPECT_EQ(std::string(error.what()), "socket closed");
        }
    }
    {
        TestServer server(dir / "api.sock",
                          answering([](const PanexJSON&) { return PanexJSON(); }));
        auto garbage = [](PanexLineSocket& socket) {
            socket.readLine();
            // A line that is no JSON cannot be skipped as unrelated; the parser's exception leaves
            // the call unchanged.
            socket.writeLine("{not json");
        };
        TestServer other(dir / "bad.sock", garbage);
        EXPECT_THROW(PanexConnection(dir / "bad.sock").call("ping", nullptr, 5),
                     panex::PanexJSONSyntaxError);
    }
    // A failure to connect is reported with the same exception type as a failure on an open
    // socket.
    EXPECT_THROW(PanexConnection(dir / "missing.sock").call("ping", nullptr, 5), PanexSocketError);
}

TEST(PanexConnection, ChattyPeerCannotHoldACallPastItsDeadline) {
    TempDir dir;
    TestServer server(dir / "api.sock", [](PanexLineSocket& socket) {
        socket.readLine();
        // 500 lines at 20 ms apart keep the stream busy for about 10 s. A limit of 0.3 s on each
        // single read would not expire, since a line arrives well within it, so the test passes
        // only if the deadline covers the whole call.
        for (int i = 0; i < 500; ++i) {
            socket.writeJSON(PanexJSON::object({{"id", "other"}, {"result", i}}));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto start = std::chrono::steady_clock::now();
    try {
        PanexConnection(dir / "api.sock").call("ping", nullptr, 0.3);
        FAIL();
    } catch (const PanexSocketError& error) {
        EXPECT_TRUE(error.isTimeout());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(PanexConnection, CallsEndAtTheirDeadlineWhenTheMultiplexerTakesNoConnection) {
    TempDir dir;
    StuckServer stuck(dir / "api.sock");
    // Stays empty if the call neither returns nor throws a socket error, and an empty optional
    // does not equal true in the last check.
    std::optional<bool> timedOut;
    // The outer limit of 5 s keeps a call that ignores its 0.3 s deadline from hanging the test
    // run; stopping the stuck server is the way to release such a call.
    bool inTime = finishesWithin(
        5,
        [&] {
            try {
                PanexConnection(dir / "api.sock").call("ping", nullptr, 0.3);
                timedOut = false;
            } catch (const PanexSocketError& error) {
                timedOut = error.isTimeout();
            }
        },
        [&] { stuck.stop(); });
    EXPECT_TRUE(inTime) << "the call waited past its deadline for the multiplexer to accept";
    EXPECT_EQ(timedOut, true);
}

TEST(PanexConnection, CallsEndAtTheirDeadlineWhenTheMultiplexerStopsReading) {
    TempDir dir;
    std::mutex mutex;
    std::condition_variable condition;
    bool release = false;
    TestServer server(dir / "api.sock", [&](PanexLineSocket&) {
        std::unique_lock lock(mutex); // accepted, and then never read from
        condition.wait(lock, [&] { return release; });
    });
    // The flag changes under the mutex, so the handler cannot miss the notification between
    // testing the flag and going to sleep. Calling this twice does no harm.
    auto unstick = [&] {
        {
            std::lock_guard guard(mutex);
            release = true;
        }
        condition.notify_all();
    };
    std::optional<bool> timedOut;
    // Several times what the socket buffers hold.
    PanexJSON params = PanexJSON::object({{"text", std::string(1 << 20, 'x')}});
    // A write that ignores its deadline never ends, so any finite budget tells it apart. The
    // budget only has to stay above the slowest honest run: encoding the megabyte-long request
    // line before the write is plain work that the deadline does not cut short, and takes
    // seconds in the ThreadSanitizer build on a machine busy with other builds.
    bool inTime = finishesWithin(
        60,
        [&] {
            try {
                PanexConnection(dir / "api.sock").call("pane.send_text", params, 0.3);
                timedOut = false;
            } catch (const PanexSocketError& error) {
                timedOut = error.isTimeout();
            }
        },
        unstick);
    // Needed in the good case too: the handler still waits on the condition after the call has
    // timed out, and the server could not finish while it does.
    unstick();
    EXPECT_TRUE(inTime) << "the call's write waited past its deadline";
    EXPECT_EQ(timedOut, true);
}

TEST(PanexConnection, RegistrationMethodIsRefusedWithoutConnecting) {
    TempDir dir;
    // The unary plus turns both lambdas into plain function pointers of one type, which the braced
    // list needs. One uses the method's name, the other the typed request, and both must be
    // refused.
    for (auto call : {+[](PanexConnection& c) { c.call("server.ssh_agent.register", nullptr, 1); },
                      +[](PanexConnection& c) {
                          c.call(panex::ServerSshAgentRegisterRequest{{"/tmp/agent"}}, 1);
                      }}) {
        // Nothing listens at this path, so an attempt to connect would raise PanexSocketError,
        // which the handler below does not catch.
        PanexConnection connection(dir / "nothing-listens.sock");
        try {
            call(connection);
            FAIL();
        } catch (const PanexError& error) {
            EXPECT_EQ(error.code(), "connection_scoped_method");
            EXPECT_EQ(error.message(),
                      "Use registerSSHAgent to keep the SSH agent's connection open");
        }
    }
}

TEST(PanexConnection, TypedCallEncodesParamsAndDecodesTheResult) {
    TempDir dir;
    TestServer server(
        dir / "api.sock", answering([](const PanexJSON& request) {
            // A request type without fields must be sent as an empty object, not as null.
            EXPECT_EQ(*request.member("params"), PanexJSON::object({}));
            return reply(
                request,
                PanexJSON::object({{"protocol", 22},
                                   {"version", "0.9.5"},
                                   {"capabilities", PanexJSON::object({{"live_handoff", true}})}}));
        }));
    panex::PongResult pong = PanexConnection(dir / "api.sock").call(panex::PingRequest{}, 5);
    EXPECT_EQ(pong.protocol, 22);
    EXPECT_EQ(pong.version, "0.9.5");
    // ASSERT stops the test here when the optional is empty, before the next line dereferences it.
    ASSERT_TRUE(pong.capabilities);
    EXPECT_TRUE(pong.capabilities->liveHandoff);
}

TEST(PanexConnection, TypedCallPassesDecodingErrorsOn) {
    TempDir dir;
    TestServer server(dir / "api.sock", answering([](const PanexJSON& request) {
                          // The protocol number arrives as a string. It must not be converted
                          // quietly: the typed call reports a PanexDecodingError.
                          return reply(request, PanexJSON::object({{"protocol", "22"}}));
                      }));
    EXPECT_THROW(PanexConnection(dir / "api.sock").call(panex::PingRequest{}, 5),
                 panex::PanexDecodingError);
}

TEST(PanexConnection, TypedCallReadsTheReplyAsTheUntypedCallDoes) {
    // Typed calls decode the reply's text directly; what they skip, fail on and read must match
    // what the untyped call does with the same lines.
    TempDir dir;
    // The rows run from skipped lines to a stream that ends with no answer. An "error" key wins
    // over a "result" next to it and counts even when its value is null. A reply without a result,
    // which the untyped call reads as null, is a decoding error here, and a line cut off in the
    // middle is a syntax error.
    struct Case {
        std::vector<std::string> lines; // written after the request; "$ID" is its identifier
        std::string outcome;            // "pong 22", or the exception's kind
    } cases[] = {
        {{R"({"id":"someone-else","result":{"protocol":1,"version":"x"}})",
          R"({"id":7,"result":1})", R"([1,2])", R"("text")",
          R"({"result":{"version":"0.9.5","protocol":22},"id":"$ID"})"},
         "pong 22"},
        // A repeated key keeps its last value, as a parsed object does.
        {{R"({"id":"$ID","result":{"protocol":1,"version":"x"},"result":{"protocol":22,"version":"v"}})"},
         "pong 22"},
        {{R"({"id":"$ID","error":{"code":"not_found","message":"gone"},"result":{}})"}, "error"},
        {{R"({"id":"$ID","error":null})"}, "error"},
        {{R"({"id":"$ID"})"}, "decoding"},
        {{R"({"id":"$ID","result":{"protocol":"22","version":"v"}})"}, "decoding"},
        {{R"({"id":"$ID","result":)"}, "syntax"},
        {{}, "closed"},
    };
    for (const Case& c : cases) {
        TestServer server(dir / "api.sock", [&](PanexLineSocket& socket) {
            auto request = socket.readJSON();
            // The line is copied because the placeholder is replaced in it; the real identifier is
            // known only once the request has been read. 3 is the length of "$ID".
            for (std::string line : c.lines) {
                if (auto at = line.find("$ID"); at != std::string::npos)
                    line.replace(at, 3, *request->member("id")->asString());
                socket.writeLine(line);
            }
        });
        // Each kind of exception is mapped to its own word, so one comparison tells a wrong result
        // from a wrong kind of failure.
        std::string outcome;
        try {
            panex::PongResult pong =
                PanexConnection(dir / "api.sock").call(panex::PingRequest{}, 5);
            outcome = "pong " + std::to_string(pong.protocol);
        } catch (const PanexError& error) {
            outcome = "error";
        } catch (const panex::PanexDecodingError&) {
            outcome = "decoding";
        } catch (const panex::PanexJSONSyntaxError&) {
            outcome = "syntax";
        } catch (const PanexSocketError&) {
            outcome = "closed";
        }
        EXPECT_EQ(outcome, c.outcome) << (c.lines.empty() ? "" : c.lines.back());
    }
}

TEST(PanexConnection, SubscriptionDeliversEventLinesInOrder) {
    TempDir dir;
    TestServer server(dir / "api.sock", [](PanexLineSocket& socket) {
        auto request = socket.readJSON();
        EXPECT_EQ(*request->member("method")->asString(), "events.subscribe");
        EXPECT_EQ(request->member("params")->member("subscriptions")->asArray()->size(), 1u);
        // The subscription has to be confirmed with a matching reply before the events follow.
        // That reply is not handed to the message callback, which is why the list below starts at
        // 0.
        socket.writeJSON(reply(*request, PanexJSON::object({})));
        for (int i = 0; i < 3; ++i)
            socket.writeJSON(PanexJSON::object({{"n", i}}));
    });
    std::vector<int> seen;
    bool opened = false;
    // The call blocks until the server's handler returns and the stream ends. That end is normal
    // and raises nothing, so the list is complete when it is compared.
    PanexConnection(dir / "api.sock")
        .subscribeMessages(
            {PanexJSON::object({{"type", "pane.scroll_changed"}, {"pane_id", "p1"}})},
            [&](const std::shared_ptr<PanexLineSocket>&) { opened = true; },
            [&](const PanexJSON& line) { seen.push_back(*line.member("n")->asInt()); });
    EXPECT_TRUE(opened);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(PanexConnection, SubscriptionEndsOnAnErrorLineOrWhenClosed) {
    TempDir dir;
    {
        TestServer server(dir / "api.sock", [](PanexLineSocket& socket) {
            auto request = socket.readJSON();
            // The identifier does not match the request, yet the line still ends the subscription:
            // unlike a call, it does not skip foreign lines that carry an error.
            socket.writeJSON(PanexJSON::object(
                {{"id", "unrelated"},
                 {"error", PanexJSON::object({{"code", "gone"}, {"message", "bye"}})}}));
        });
        try {
            PanexConnection(dir / "api.sock")
                .subscribeMessages(
                    {}, [](auto&) {}, [](auto&) {});
            FAIL();
        } catch (const PanexError& error) {
            EXPECT_EQ(error.code(), "gone");
        }
    }
    {
        TestServer server(dir / "api.sock", [](PanexLineSocket& socket) {
            // This server reads but does not answer, so nothing except the client's own close can
            // end the subscription.
            while (socket.readLine()) {
            }
        });
        std::shared_ptr<PanexLineSocket> handle;
        std::mutex mutex;
        // Polls until the opening callback has published the socket. The guard inside the
        // predicate is released after each look, so the callback can take the mutex in between.
        std::thread closer([&] {
            eventually([&] {
                std::lock_guard guard(mutex);
                return handle != nullptr;
            });
            // The pause makes it likely that the subscriber is already reading, but does not
            // guarantee it. Both a plain return and an exception of kind "closed" are therefore
            // accepted below.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard guard(mutex);
            handle->close();
        });
        try {
            PanexConnection(dir / "api.sock")
                .subscribeMessages(
                    {},
                    [&](const std::shared_ptr<PanexLineSocket>& socket) {
                        std::lock_guard guard(mutex);
                        handle = socket;
                    },
                    [](auto&) {});
        } catch (const PanexSocketError& error) {
            EXPECT_EQ(error.kind(), PanexSocketError::Kind::closed); // closed before the read began
        }
        closer.join();
    }
}

TEST(PanexConnection, ASubscriptionClosedByItsCallerEndsWithoutAnError) {
    TempDir dir;
    {
        // Closed before the request is sent.
        TestServer server(dir / "api.sock", [](PanexLineSocket& socket) {
            // Reading until the end keeps the server's side open, so the close in the opening
            // callback is the sole cause of the ending.
            while (socket.readLine()) {
            }
        });
        int messages = 0;
        EXPECT_NO_THROW(
            PanexConnection(dir / "api.sock")
                .subscribeMessages(
                    {}, [](const std::shared_ptr<PanexLineSocket>& socket) { socket->close(); },
                    [&](const PanexJSON&) { ++messages; }));
        EXPECT_EQ(messages, 0);
    }
    // Closed from another thread while the read waits for the rest of a half line: what the
    // close cut off is neither an error (it does not parse) nor a message (it parses as one).
    for (std::string half : {"{\"n\":", "12"}) {
        TestServer server(dir / "api.sock", [half](PanexLineSocket& socket) {
            auto request = socket.readJSON();
            // The raw bytes go out in one send because writeJSON would complete the last line. The
            // client gets its reply, one full message and the half line, and then has to wait for
            // more.
            std::string bytes =
                reply(*request, PanexJSON::object({})).serialized() + "\n{\"n\":1}\n" + half;
            ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            // Keeps the connection open, so that it is the client's close that cuts the half line
            // off.
            while (socket.readLine()) {
            }
        });
        std::vector<PanexJSON> seen;
        std::shared_ptr<PanexLineSocket> handle;
        std::atomic<bool> handled{false};
        // Identifies the thread that will block in subscribeMessages, so that the closer can tell
        // when it has gone to sleep.
        pid_t subscriber = ::gettid();
        // Declared outside the callback because it is joined after the subscription has ended.
        std::thread closer;
        EXPECT_NO_THROW(
            PanexConnection(dir / "api.sock")
                .subscribeMessages(
                    {}, [&](const std::shared_ptr<PanexLineSocket>& socket) { handle = socket; },
                    [&](const PanexJSON& line) {
                        seen.push_back(line);
                        // Started from the message callback, when the first full line has surely
                        // been read. The callback may run just once: assigning to a std::thread
                        // that is still joinable terminates the program. The socket is copied into
                        // the lambda, so the closer holds its own reference.
                        closer = std::thread([&, socket = handle] {
                            while (!handled)
                                std::this_thread::yield();
                            // Runs after "handled" is set, so the sleep it looks for is the wait
                            // for the rest of the half line and not a pause inside the callback.
                            panex::testing::eventuallySleeping(subscriber);
                            socket->close();
                        });
                        handled = true;
                    }))
            << "half line: " << half;
        closer.join();
        // For the second half, a 12 delivered as a message would appear here as an extra element.
        EXPECT_EQ(seen, std::vector<PanexJSON>{PanexJSON::object({{"n", 1}})});
    }
}

TEST(PanexConnection, DecodedSubscriptionDropsLinesItCannotRead) {
    TempDir dir;
    TestServer server(dir / "api.sock", [](PanexLineSocket& socket) {
        auto request = socket.readJSON();
        socket.writeJSON(reply(*request, PanexJSON::object({})));
        // This line and the next are dropped without ending the subscription. The third has
        // readable data of an unknown type and is still delivered, as PanexEventUnknown, so the
        // count is 1.
        socket.writeJSON(PanexJSON::object({{"data", 5}}));       // not an event
        socket.writeJSON(PanexJSON::object({{"no_data", true}})); // no "data"
        socket.writeJSON(PanexJSON::object(
            {{"data", PanexJSON::object({{"type", "brand_new_kind"}, {"x", 1}})}}));
    });
    int events = 0;
    PanexConnection(dir / "api.sock")
        .subscribe(
            {}, [](auto&) {},
            [&](const panex::PanexEvent& event) {
                ++events;
                EXPECT_TRUE(std::holds_alternative<panex::PanexEventUnknown>(event));
            });
    EXPECT_EQ(events, 1);
}

namespace {

/// A multiplexer that may offer SSH agent registration; it counts registrations and holds each
/// registering connection open until it stops.
struct RegistrationServer {
    // Atomic because the handler raises it while the test polls it. "offered" is a plain bool and
    // has to be set before the server starts.
    std::atomic<int> registrations{0};
    bool offered = true;

    TestServer::Handler handler() {
        // Captures this, so the object must outlive each server that uses the handler. After a
        // registration the loop goes on reading, which is what holds the connection open.
        return [this](PanexLineSocket& socket) {
            while (auto request = socket.readJSON()) {
                std::string method = *request->member("method")->asString();
                if (method == "ping") {
                    PanexJSON::Object capabilities{{"live_handoff", false}};
                    // Without the offer the key is left out, not sent as false.
                    if (offered)
                        capabilities.emplace("ssh_agent_registration", true);
                    socket.writeJSON(
                        reply(*request, PanexJSON::object({{"protocol", 22},
                                                           {"version", "0.9.5"},
                                                           {"capabilities", capabilities}})));
                } else if (method == "server.ssh_agent.register") {
                    EXPECT_EQ(*request->member("params")->member("socket_path")->asString(),
                              "/tmp/agent.sock");
                    ++registrations;
                    socket.writeJSON(reply(*request, PanexJSON::object({})));
                }
            }
        };
    }
};

} // namespace

TEST(PanexConnection, RegistrationNeedsTheCapability) {
    TempDir dir;
    RegistrationServer multiplexer;
    multiplexer.offered = false;
    TestServer server(dir / "api.sock", multiplexer.handler());
    // A missing capability is no error: the result is null, and the count of 0 shows that the
    // register request was not sent.
    EXPECT_EQ(PanexConnection(dir / "api.sock").registerSSHAgent("/tmp/agent.sock", 5), nullptr);
    EXPECT_EQ(multiplexer.registrations, 0);
}

TEST(PanexConnection, RegistrationSurvivesARestartAndStopsWhenClosed) {
    TempDir dir;
    RegistrationServer multiplexer;
    auto server = std::make_unique<TestServer>(dir / "api.sock", multiplexer.handler());
    std::unique_ptr<panex::PanexSSHAgentRegistration> registration;
    {
        PanexConnection connection(dir / "api.sock");
        registration = connection.registerSSHAgent("/tmp/agent.sock", 5);
    } // the keeper must not need the connection object
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(multiplexer.registrations, 1);

    // The old server must be destroyed before the new one is made. A plain assignment would build
    // the new server first, while the old one still held the path.
    server.reset(); // the multiplexer stops: the registration connection ends
    server = std::make_unique<TestServer>(dir / "api.sock", multiplexer.handler());
    // The second registration comes from the background keeper, which retries after a pause; the
    // test itself makes no further call.
    EXPECT_TRUE(eventually([&] { return multiplexer.registrations == 2; }));

    registration->close();
    // Closing a second time must be harmless.
    registration->close();
    server.reset();
    server = std::make_unique<TestServer>(dir / "api.sock", multiplexer.handler());
    // The pauses begin at 100 ms and then 200 ms, so a keeper that was still alive would have
    // tried the new server within 400 ms. The count stays at 2, and the new server saw no
    // connection at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(multiplexer.registrations, 2);
    EXPECT_EQ(server->connections(), 0u);
}

TEST(PanexConnection, ClosingARegistrationEndsItsKeeperWhileTheMultiplexerIsStuck) {
    TempDir dir;
    RegistrationServer multiplexer;
    auto server = std::make_unique<TestServer>(dir / "api.sock", multiplexer.handler());
    // The connection is a temporary that is gone after this statement; the registration carries on
    // without it.
    auto registration = PanexConnection(dir / "api.sock").registerSSHAgent("/tmp/agent.sock", 30);
    ASSERT_NE(registration, nullptr);
    server.reset();                      // the multiplexer goes away...
    StuckServer stuck(dir / "api.sock"); // ...and comes back stuck: it takes no connection
    // Past the keeper's first pause (0.1 s): it is reconnecting now, and waits on the stuck
    // multiplexer (to accept, or to answer the ping) for up to its 30 s time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Counted while the keeper is still running, so exactly one thread fewer is expected after
    // close().
    std::size_t threads = panex::testing::threadCount();
    // 5 s is well under the 30 s time-out, so finishing in time means that close() interrupts the
    // keeper's wait and does not sit it out.
    bool inTime = finishesWithin(
        5, [&] { registration->close(); }, [&] { stuck.stop(); });
    EXPECT_TRUE(inTime);
    EXPECT_EQ(panex::testing::threadCount(), threads - 1) << "the keeper thread outlived close()";
}

TEST(PanexConnection, ReconnectDelayDoublesUpToFiveSeconds) {
    using std::chrono::milliseconds;
    std::vector<long> delays;
    milliseconds delay(100);
    for (int i = 0; i < 8; ++i) {
        // The delay is recorded before it is advanced, so the list starts with the first pause.
        // 3200 would double to 6400 and is held at 5000, where it then stays.
        delays.push_back(delay.count());
        delay = panex::PanexSSHAgentRegistration::nextReconnectDelay(delay);
    }
    EXPECT_EQ(delays, (std::vector<long>{100, 200, 400, 800, 1600, 3200, 5000, 5000}));
}

// JSON has no form for NaN, so the request cannot be encoded. A connection attempt would fail with
// PanexSocketError instead, which makes the exception's type show the order of the two steps.
TEST(PanexConnection, UnwritableParametersAreRefusedBeforeConnecting) {
    TempDir dir;
    // Nothing listens: the encoding error must come first, without any connection attempt.
    EXPECT_THROW(PanexConnection(dir / "nothing.sock")
                     .call("pane.scroll", PanexJSON::object({{"lines", std::nan("")}}), 1),
                 panex::PanexJSONEncodingError);
}
