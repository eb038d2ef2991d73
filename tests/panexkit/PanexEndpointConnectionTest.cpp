/*
 * Pins down the endpoint frame format and the client handshake, first by encoding and decoding
 * frames in memory, then by connecting to small servers that listen in a temporary directory. The
 * servers share one handler shape: read the hello, answer with a given welcome, then pass the
 * socket to an optional follow-up. Clients are given the API socket path while the server listens
 * at the client path beside it, so the connection tests also depend on how that path is derived.
 * Failures are compared as "code: message" text, so rewording an error breaks these tests.
 */
#include "panexkit/PanexEndpointConnection.hpp"
#include "panexkit/PanexError.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using panex::EndpointWire;
using panex::PanexEndpointConnection;
using panex::PanexEndpointControl;
using panex::PanexEndpointMessage;
using panex::PanexEndpointWelcome;
using panex::PanexError;
using panex::PanexJSON;
using panex::PanexLineSocket;
using panex::testing::TempDir;
using panex::testing::TestServer;

namespace {

// Takes ints so that bytes above 127 can be listed without a narrowing error where char is signed;
// the cast keeps the low byte, so 251 becomes 0xFB.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Turns the outcome into one string, so a single comparison covers the code, the message and the
// case where nothing was thrown. Other exception types are not caught and fail the test.
std::string expectError(const std::function<void()>& action) {
    try {
        action();
    } catch (const PanexError& error) {
        return error.code() + ": " + error.message();
    }
    return "no error";
}

// A welcome that passes validate(). Tests change one field of a fresh copy, so a refusal can be
// put down to that field. The single advertised method decides which requests send() lets through.
PanexEndpointWelcome goodWelcome() {
    PanexEndpointWelcome welcome;
    welcome.generation = 1;
    welcome.serverVersion = "0.9.5";
    welcome.snapshotCodec = "shell.snapshot.v1";
    welcome.surfaceCodec = "shell.surface.v1";
    welcome.inputCodec = "shell.input.semantic.v1";
    welcome.blobCodec = "shell.blob.v1";
    welcome.methods = {"pane.send_keys"};
    return welcome;
}

/// An endpoint server that checks the hello and answers with `welcome` (a JSON value).
TestServer::Handler endpoint(PanexJSON welcome,
                             std::function<void(PanexLineSocket&)> after = nullptr) {
    // Both values are captured by copy because the handler runs after endpoint() has returned.
    return [welcome, after](PanexLineSocket& socket) {
        auto frame = socket.readFrame(PanexEndpointConnection::maximumFrameSize);
        // On failure this returns from the lambda, so the empty optional is never dereferenced
        // below.
        ASSERT_TRUE(frame);
        auto message = EndpointWire::decode(*frame);
        // A reference into message, which must therefore stay alive; std::get throws if the first
        // frame is not a control message.
        auto& hello = std::get<PanexEndpointControl>(message);
        EXPECT_EQ(hello.kind, "endpoint.hello.v1");
        // Compared as parsed JSON, so member order in the hello does not matter.
        EXPECT_EQ(PanexJSON::parse(hello.data), PanexEndpointConnection::hello());
        socket.writeFrame(EndpointWire::control("endpoint.welcome.v1", welcome),
                          PanexEndpointConnection::maximumFrameSize);
        if (after)
            after(socket);
    };
}

} // namespace

TEST(EndpointWire, IntegersTakeTheShortestForm) {
    // Values up to 250 are a single byte. Above that a marker gives the width, with the low byte
    // first: 251 for two bytes, 252 for four, 253 for eight. So 65536, which is 0x00010000,
    // becomes 252, 0, 0, 1, 0. The cases sit on both sides of each border.
    struct Case {
        std::uint64_t value;
        std::string encoded;
    } cases[] = {
        {0, bytes({0})},
        {250, bytes({250})},
        {251, bytes({251, 251, 0})},
        {65535, bytes({251, 255, 255})},
        {65536, bytes({252, 0, 0, 1, 0})},
        {4294967295ull, bytes({252, 255, 255, 255, 255})},
        {4294967296ull, bytes({253, 0, 0, 0, 0, 1, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        EndpointWire wire;
        wire.integer(c.value);
        EXPECT_EQ(wire.bytes(), c.encoded) << c.value;
    }
    // An empty string is just its length prefix, the integer 0.
    EndpointWire empty;
    empty.string("");
    EXPECT_EQ(empty.bytes(), bytes({0}));
}

TEST(EndpointWire, DecodesControlChunkAndOpaqueFrames) {
    std::string control = EndpointWire::control("k", PanexJSON::object({{"a", 1}}));
    // Decoding leaves the control data as JSON text; it is up to the receiver to parse it.
    EXPECT_EQ(EndpointWire::decode(control),
              PanexEndpointMessage(PanexEndpointControl{"k", R"({"a":1})"}));

    EndpointWire chunk;
    chunk.integer(18);
    chunk.string("boot");
    chunk.string("r1");
    chunk.integer(1);
    // The explicit length 2 is needed because the literal starts with a NUL, which would otherwise
    // end it at once. The byte 0xFF also shows that this run is not checked as UTF-8, unlike the
    // strings before it.
    chunk.string(std::string("\0\xff", 2)); // data is bytes, not text
    EXPECT_EQ(EndpointWire::decode(chunk.bytes()),
              PanexEndpointMessage(
                  panex::PanexEndpointResponseChunk{"boot", "r1", true, std::string("\0\xff", 2)}));

    // A longer form than needed is accepted; unknown kinds are kept whole.
    std::string opaque = bytes({252, 16, 0, 0, 0, 9});
    // The marker 252 and its four bytes read as 16, which would fit in one byte. The opaque
    // message keeps the entire frame, kind bytes included, not just the trailing 9.
    EXPECT_EQ(EndpointWire::decode(opaque),
              PanexEndpointMessage(panex::PanexEndpointOpaque{16, opaque}));
}

TEST(EndpointWire, MalformedFramesAreRefused) {
    std::string control = EndpointWire::control("k", nullptr);
    // Each frame is meant to have a single defect. For example 18, 0, 0, 2, 0 is a chunk with two
    // empty strings and an empty data run, so only the flag value 2 is wrong, and 18, 0, 0, 1
    // stops just before the length of the data.
    const std::string cases[] = {
        "",           // no kind
        bytes({254}), // reserved markers
        bytes({255}),
        bytes({251, 20}),        // integer cut short
        control + "x",           // byte left over
        bytes({20, 5, 'a'}),     // string longer than the frame
        bytes({20, 1, 0xC3, 0}), // invalid UTF-8 in a string
        bytes({18, 0, 0, 2, 0}), // final flag 2
        bytes({18, 0, 0, 1}),    // data run missing
    };
    // One error covers every kind of damage, so the frame is printed with its unprintable bytes
    // escaped to tell the cases apart.
    for (const std::string& frame : cases)
        EXPECT_EQ(expectError([&] { EndpointWire::decode(frame); }),
                  "malformed_endpoint_frame: Invalid client-shell envelope")
            << testing::PrintToString(frame);
}

TEST(PanexEndpointWelcome, Validation) {
    EXPECT_NO_THROW(goodWelcome().validate());
    auto generation2 = goodWelcome();
    generation2.generation = 2;
    EXPECT_EQ(expectError([&] { generation2.validate(); }),
              "unsupported_endpoint: Server did not negotiate generation-1 shell codecs");
    auto otherCodec = goodWelcome();
    otherCodec.blobCodec = "shell.blob.v2";
    // Only the code is compared: "unsupported_endpoint" is 20 characters long.
    EXPECT_EQ(expectError([&] { otherCodec.validate(); }).substr(0, 20), "unsupported_endpoint");
    auto refused = goodWelcome();
    // The rest of this welcome is valid, so the error alone causes the refusal, and the server's
    // own code and message are passed on.
    refused.error = panex::PanexEndpointHandshakeError{"busy", "Too many clients"};
    EXPECT_EQ(expectError([&] { refused.validate(); }), "busy: Too many clients");
}

TEST(PanexEndpointWelcome, RoundTripsAndDefaultsItsLists) {
    auto welcome = goodWelcome();
    EXPECT_EQ(panex::decodeWelcome(panex::encode(welcome)), welcome);
    PanexJSON json = panex::encode(welcome);
    // The two lists may be left out and then read as empty, while a missing codec name below is an
    // error.
    json.asObject()->erase("methods");
    json.asObject()->erase("capabilities");
    auto decoded = panex::decodeWelcome(json);
    EXPECT_TRUE(decoded.methods.empty());
    EXPECT_TRUE(decoded.capabilities.empty());
    json.asObject()->erase("blob_codec");
    EXPECT_THROW(panex::decodeWelcome(json), PanexError);
}

TEST(PanexEndpointConnection, SocketPathSitsBesideTheAPISocket) {
    // An ending of ".sock" gets "-client" put in front of it; a path without that ending has
    // "-client.sock" appended.
    EXPECT_EQ(PanexEndpointConnection::socketPath("/a/b/panex.sock"), "/a/b/panex-client.sock");
    EXPECT_EQ(PanexEndpointConnection::socketPath("/x/api"), "/x/api-client.sock");
}

TEST(PanexEndpointConnection, HandshakeSendAndRead) {
    TempDir dir;
    // Declared before the server, whose handler writes to it by reference, so that it is destroyed
    // after the server.
    std::string received;
    TestServer server(
        dir / "panex-client.sock",
        endpoint(panex::encode(goodWelcome()), [&](PanexLineSocket& socket) {
            received = socket.readFrame(PanexEndpointConnection::maximumFrameSize).value();
            EndpointWire chunk;
            chunk.integer(18);
            chunk.string("b1");
            chunk.string("r1");
            chunk.integer(0);
            chunk.string("data");
            socket.writeFrame(chunk.bytes(), PanexEndpointConnection::maximumFrameSize);
        }));
    auto connection = PanexEndpointConnection::connect(dir / "panex.sock", 5);
    EXPECT_EQ(connection->welcome(), goodWelcome());

    // The ids are empty here too, yet the error names the method, so the advertised list is
    // checked first. Neither refused call may write a frame: the handler reads just one, and it
    // has to be the request sent after them.
    EXPECT_EQ(expectError([&] { connection->send("", "", "pane.read", nullptr); }),
              "unsupported_endpoint_command: Endpoint did not advertise pane.read");
    EXPECT_EQ(
        expectError([&] { connection->send("r1", "", panex::PanexMethod::paneSendKeys, nullptr); }),
        "invalid_request: Endpoint request needs an id and projection boot_id");
    connection->send("r1", "b1", panex::PanexMethod::paneSendKeys,
                     PanexJSON::object({{"keys", "x"}}));

    // The handler stores the request before it writes this chunk, so received is filled once
    // read() returns.
    auto message = connection->read();
    ASSERT_TRUE(message);
    EXPECT_EQ(std::get<panex::PanexEndpointResponseChunk>(*message).data, "data");
    // A close on a frame boundary is a normal end and gives no message, not an error.
    EXPECT_EQ(connection->read(), std::nullopt); // the server closed between frames

    EndpointWire expected;
    expected.integer(15);
    expected.string("b1");
    // The extra 1 skips the length prefix of the JSON. That prefix is one byte only while the JSON
    // is at most 250 bytes, so a much larger request here would need a different offset.
    std::string json = received.substr(expected.bytes().size() + 1);
    EXPECT_EQ(received.substr(0, expected.bytes().size()), expected.bytes());
    EXPECT_EQ(PanexJSON::parse(json),
              PanexJSON::object({{"id", "r1"},
                                 {"method", "pane.send_keys"},
                                 {"params", PanexJSON::object({{"keys", "x"}})}}));
}

TEST(PanexEndpointConnection, HandshakeFailures) {
    TempDir dir;
    std::string api = dir / "panex.sock";
    // No server is listening yet, so the deadline must be checked before connecting. NaN needs its
    // own case because every ordered comparison with it is false.
    for (double timeout : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(expectError([&] { PanexEndpointConnection::connect(api, timeout); }),
                  "invalid_timeout: Endpoint handshake needs a positive finite deadline");
    {
        auto refused = panex::encode(goodWelcome());
        // This relies on encode() writing no "error" member when there is none, since emplace
        // would not replace it.
        refused.asObject()->emplace("error",
                                    PanexJSON::object({{"code", "busy"}, {"message", "later"}}));
        // The enclosing block ends this server before the next one listens at the same path.
        TestServer server(dir / "panex-client.sock", endpoint(refused));
        EXPECT_EQ(expectError([&] { PanexEndpointConnection::connect(api, 5); }), "busy: later");
    }
    {
        // The handler returns without an answer. A connection closed that way is reported like a
        // welcome of the wrong kind.
        TestServer server(dir / "panex-client.sock",
                          [](PanexLineSocket& socket) { socket.readFrame(1 << 21); });
        EXPECT_EQ(expectError([&] { PanexEndpointConnection::connect(api, 5); }),
                  "invalid_welcome: Expected endpoint.welcome.v1");
    }
    {
        TestServer server(dir / "panex-client.sock", [](PanexLineSocket& socket) {
            socket.readFrame(1 << 21);
            socket.writeFrame(EndpointWire::control("endpoint.other", nullptr), 1 << 21);
        });
        EXPECT_EQ(expectError([&] { PanexEndpointConnection::connect(api, 5); }),
                  "invalid_welcome: Expected endpoint.welcome.v1");
    }
}

TEST(PanexEndpointConnection, SilentServerTimesOutAndTheSocketIsClosed) {
    TempDir dir;
    // Atomic because the handler sets it while the test thread polls it.
    std::atomic<bool> sawEnd{false};
    TestServer server(dir / "panex-client.sock", [&](PanexLineSocket& socket) {
        socket.readFrame(1 << 21);
        // This second read waits until the client closes its end, so an empty result shows that
        // the timed-out connection was not left open.
        sawEnd = !socket.readFrame(1 << 21).has_value();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(expectError([&] { PanexEndpointConnection::connect(dir / "panex.sock", 0.2); }),
              "timeout: Client-shell handshake timed out");
    // The bound is a little under the 0.2 second deadline to allow for timer slack, but still
    // catches a connect that gives up at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // Polled, as the handler may notice the close slightly after connect() has thrown.
    EXPECT_TRUE(panex::testing::eventually([&] { return sawEnd.load(); }));
}

TEST(PanexEndpointConnection, AServerThatTakesNoConnectionTimesOut) {
    TempDir dir;
    panex::testing::StuckServer stuck(dir / "panex-client.sock");
    std::string error;
    // The deadline must cover connecting as well as waiting for the welcome. Five seconds is far
    // above 0.2, so a slow machine does not fail the test but an unbounded wait does.
    bool inTime = panex::testing::finishesWithin(
        5,
        [&] {
            error = expectError([&] { PanexEndpointConnection::connect(dir / "panex.sock", 0.2); });
        },
        [&] { stuck.stop(); });
    EXPECT_TRUE(inTime) << "the handshake waited past its deadline for the server to accept";
    EXPECT_EQ(error, "timeout: Client-shell handshake timed out");
}
