/*
 * Drives PanexLineSocket over real Unix sockets, from path limits and line splitting to frames,
 * time-outs, closing and the check of the peer's user. Most tests take a connected pair from
 * socketPair(), send from one end and compare what the other end reads; those about paths,
 * listening and accepting use a socket file in a TempDir. Where one call has to block while
 * another acts, one of them runs on a second thread, which must be joined before the test returns.
 * Errors are checked by kind, code or exact text, so a reworded message fails here too.
 */
#include "panexkit/PanexLineSocket.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/PanexSocketError.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

using panex::PanexError;
using panex::PanexLineSocket;
using panex::PanexSocketError;
using panex::testing::TempDir;

namespace {

/// Two connected sockets without any file.
std::pair<std::shared_ptr<PanexLineSocket>, std::shared_ptr<PanexLineSocket>> socketPair() {
    int fds[2];
    // EXPECT and not ASSERT: the ASSERT macros return without a value, so they do not compile in a
    // function that returns one.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {std::make_shared<PanexLineSocket>(fds[0]), std::make_shared<PanexLineSocket>(fds[1])};
}

// Sends the bytes as they are, with no newline or frame length added, so a test can cut the stream
// wherever it likes. A failed ASSERT leaves just this helper; the calling test goes on.
// MSG_NOSIGNAL turns a closed peer into an error of send() instead of a SIGPIPE.
void rawWrite(int fd, std::string_view bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

} // namespace

TEST(PanexLineSocket, PathLengthLimit) {
    TempDir dir;
    // One byte goes to the slash, so the name gets the limit less the folder less one. With a
    // limit of 100 and a folder of 20 bytes that is 79 letters: 20 + 1 + 79 = 100. The folder has
    // to be shorter than the limit, since the subtraction is unsigned.
    std::string longest =
        dir.path() + "/" +
        std::string(PanexLineSocket::maximumPathSize - dir.path().size() - 1, 's');
    ASSERT_EQ(longest.size(), PanexLineSocket::maximumPathSize);
    auto server = PanexLineSocket::listen(longest);
    // No accept() is needed here: a listening Unix socket queues the connection, and connect()
    // returns at once.
    auto client = PanexLineSocket::connect(longest);
    EXPECT_GE(client->fd(), 0);
    try {
        PanexLineSocket::connect(longest + "x");
        FAIL();
    } catch (const PanexSocketError& error) {
        EXPECT_EQ(error.kind(), PanexSocketError::Kind::pathTooLong);
        EXPECT_EQ(std::string(error.what()), "socket path too long: " + longest + "x");
    }
    EXPECT_THROW(PanexLineSocket::listen(longest + "x"), PanexSocketError);
}

// The folder is new and empty, so the system answers ENOENT, and its text must follow the path in
// the message.
TEST(PanexLineSocket, ConnectingToNothingNamesThePath) {
    TempDir dir;
    try {
        PanexLineSocket::connect(dir / "none.sock");
        FAIL();
    } catch (const PanexSocketError& error) {
        EXPECT_EQ(error.kind(), PanexSocketError::Kind::connect);
        EXPECT_FALSE(error.isTimeout());
        EXPECT_EQ(std::string(error.what()),
                  "cannot connect to " + (dir / "none.sock") + ": No such file or directory");
    }
}

TEST(PanexLineSocket, LinesAreSplitAndJoinedAcrossReads) {
    auto [a, b] = socketPair();
    // One write brings three whole lines and the start of a fourth. The reader has to hold "thr"
    // back until its newline comes, and the empty third line must come out as "" and not as the
    // end of the stream.
    rawWrite(b->fd(), "one\ntwo\n\nthr");
    EXPECT_EQ(a->readLine(), "one");
    EXPECT_EQ(a->readLine(), "two");
    EXPECT_EQ(a->readLine(), "");
    rawWrite(b->fd(), "e");
    // The pieces "thr", "e" and "e\r" make one line. Just the newline is cut off; a carriage
    // return before it belongs to the text.
    rawWrite(b->fd(), "e\r\nlast");
    EXPECT_EQ(a->readLine(), "three\r");
    b->shutdownWrite();
    EXPECT_EQ(a->readLine(), "last");
    EXPECT_EQ(a->readLine(), std::nullopt);
}

// A line that says again what it said is told apart from one that differs anywhere: in any of
// the expected pieces, at its very end, by a byte more or less, however the bytes are cut into
// writes. A differing line comes back whole, and the stream goes on after either.
TEST(PanexLineSocket, ALineLikeTheExpectedOneIsToldWithoutBeingKept) {
    const std::string head = "{\"id\":\"7\",";
    const std::string body = "\"result\":{\"panes\":[" + std::string(300000, 'p') + "]}}";
    // The pieces are compared as if joined with nothing between them: "{" and the identifier piece
    // make up head, and body follows, which together equal same. They are views, so body must
    // outlive the reads.
    const std::string_view expected[] = {"{", "\"id\":\"7\",", body};
    const std::string same = head + body;
    struct Case {
        const char* name;
        std::string line;
        std::size_t cut; // bytes per write (0: one write)
    };
    std::string inBody = same;
    // The text before the run of p's in body is 19 bytes long, so 150000 bytes into body is well
    // inside that run.
    inBody[head.size() + 150000] = 'q';
    std::string inId = same;
    // Index 7 is the digit in {"id":"7", so the difference falls into the second expected piece.
    inId[7] = '8';
    std::string atEnd = same;
    atEnd.back() = ']';
    const std::vector<Case> cases = {
        {"the same line", same, 0},
        {"the same line in small writes", same, 4093},
        {"the same line cut at its newline", same, same.size()},
        {"a byte differing in the body", inBody, 0},
        {"a byte differing in the body, in small writes", inBody, 777},
        {"another identifier", inId, 0},
        {"the last byte differing", atEnd, 0},
        {"a byte more", same + "}", 0},
        {"a byte more, after the expected bytes arrived", same + "}", same.size()},
        {"a byte less", same.substr(0, same.size() - 1), 0},
        {"an empty line", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = socketPair();
        const std::string bytes = c.line + "\nnext\n";
        // The line is about 300 kB, which may be more than the socket buffers take. Written from
        // the test's own thread, it could block before the first read. The descriptor is copied by
        // an init-capture, as a name from a structured binding cannot be captured directly before
        // C++20.
        std::thread writer([&, fd = b->fd()] {
            // A cut of 0 has to become the whole size, or the loop would not advance. With 777 the
            // 300038 bytes go out in 387 writes; substr() shortens the last one to 116.
            const std::size_t cut = c.cut ? c.cut : bytes.size();
            for (std::size_t at = 0; at < bytes.size(); at += cut)
                rawWrite(fd, std::string_view(bytes).substr(at, cut));
        });
        bool said = false;
        std::optional<std::string> line = a->readLineUnlessSame(expected, said);
        // The flag is needed beside the result: an empty optional comes back both for a repeated
        // line and for a stream that has ended.
        EXPECT_EQ(said, c.line == same);
        if (c.line == same)
            EXPECT_EQ(line, std::nullopt);
        else
            EXPECT_EQ(line, c.line);
        // Shows that the newline was consumed with its line, and that bytes received beyond it
        // were kept for the next read.
        EXPECT_EQ(a->readLine(), "next");
        writer.join();
    }
}

// A line the stream ends in, however much of it agreed, is the last unterminated line, as a plain
// read gives it; a stream that ends at once is the end.
TEST(PanexLineSocket, AStreamEndingInAnExpectedLineGivesWhatCame) {
    const std::string_view expected[] = {"abc", "def"};
    // "abcd" stops inside the second piece. "abcdef" matches every piece, yet without its newline
    // it does not count as the same line.
    for (const std::string& sent : {std::string("abcd"), std::string("abcdef"), std::string()}) {
        SCOPED_TRACE(sent);
        auto [a, b] = socketPair();
        rawWrite(b->fd(), sent);
        b->shutdownWrite();
        // Starts as true so that the check below proves the call itself clears the flag.
        bool said = true;
        std::optional<std::string> line = a->readLineUnlessSame(expected, said);
        EXPECT_FALSE(said);
        if (sent.empty())
            EXPECT_EQ(line, std::nullopt);
        else
            EXPECT_EQ(line, sent);
    }
}

TEST(PanexLineSocket, JSONLinesRoundTrip) {
    auto [a, b] = socketPair();
    b->writeJSON(panex::PanexJSON::object({{"id", "x"}, {"n", 5}}));
    // This is a complete line for the reader, so the second readJSON() fails in parsing and not in
    // reading.
    b->writeLine("not json");
    auto value = a->readJSON();
    ASSERT_TRUE(value);
    EXPECT_EQ(*value->member("n")->asInt(), 5);
    EXPECT_THROW(a->readJSON(), panex::PanexJSONSyntaxError);
}

// A time-out arrives from the socket as EAGAIN, whose C library text reads "Resource temporarily
// unavailable": whoever reads the message must learn that the peer did not answer in time.
TEST(PanexLineSocket, ReadTimeoutIsAWouldBlockError) {
    auto [a, b] = socketPair();
    a->setReadTimeout(0.2);
    auto start = std::chrono::steady_clock::now();
    try {
        a->readLine();
        FAIL();
    } catch (const PanexSocketError& error) {
        EXPECT_TRUE(error.isTimeout());
        EXPECT_EQ(std::string(error.what()), "socket timed out");
    }
    // The bound is lower than the 200 ms asked for, to leave slack for timers; it shows that the
    // call really waited.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(PanexLineSocket, DeadlineBoundsATricklingLine) {
    auto [a, b] = socketPair();
    std::atomic<bool> stop{false};
    // Sends a byte about every 10 ms and never a newline. Each read succeeds long before its own
    // time-out of one second, so without the deadline the line would go on growing.
    std::thread trickler([&, writer = b] {
        while (!stop) {
            ::send(writer->fd(), "x", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    a->setReadTimeout(1.0); // each byte arrives well within the per-read time-out
    try {
        a->readLine(std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
        // FAIL() would return from the test with the thread still joinable, and destroying such a
        // std::thread ends the whole process.
        ADD_FAILURE();
    } catch (const PanexSocketError& error) {
        EXPECT_TRUE(error.isTimeout());
        EXPECT_EQ(std::string(error.what()), "socket timed out");
    }
    stop = true;
    trickler.join();
}

TEST(PanexLineSocket, OversizedLineClosesTheConnection) {
    auto [a, b] = socketPair();
    // The loop stops when send() fails, which needs the reading side to end the connection. If an
    // oversized line left it open, the writer would block on a full buffer and the join below
    // would hang.
    std::thread writer([writer = b] {
        std::string chunk(1 << 20, 'a'); // no newline anywhere
        while (::send(writer->fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    try {
        a->readLine();
        ADD_FAILURE();
    } catch (const PanexError& error) {
        EXPECT_EQ(error.code(), "oversized_line");
    }
    EXPECT_THROW(a->readLine(), PanexSocketError); // the connection is over
    writer.join();
}

TEST(PanexLineSocket, CloseWakesABlockedReader) {
    auto [a, b] = socketPair();
    // The start value differs from both outcomes, so an empty result at the end proves that the
    // reader came back and assigned it.
    std::optional<std::string> result = "unset";
    std::thread reader([&, socket = a] {
        // Two endings are accepted: the read reports the end of the stream, or it throws with the
        // kind closed. Both leave the result empty.
        try {
            result = socket->readLine();
        } catch (const PanexSocketError& error) {
            EXPECT_EQ(error.kind(), PanexSocketError::Kind::closed);
            result = std::nullopt;
        }
    });
    // Gives the reader time to block in readLine() before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a->close();
    reader.join();
    EXPECT_EQ(result, std::nullopt);
    a->close(); // twice is harmless
    EXPECT_THROW(a->writeLine("x"), PanexSocketError);
}

// The limit counts the bytes of the content, so four bytes pass a limit of 4 and five do not.
// Writer and reader each apply the limit of their own call.
TEST(PanexLineSocket, FramesRespectTheirLimit) {
    auto [a, b] = socketPair();
    b->writeFrame("abcd", 4);
    EXPECT_EQ(a->readFrame(4), "abcd");
    b->writeFrame("", 4);
    EXPECT_EQ(a->readFrame(4), "");
    try {
        b->writeFrame("abcde", 4);
        FAIL();
    } catch (const PanexError& error) {
        EXPECT_EQ(error.code(), "oversized_frame");
        EXPECT_EQ(error.message(), "Client-shell frame exceeds 4 bytes");
    }
    // Even an empty frame is over a limit of -1. Compared as an unsigned number, -1 would become
    // huge and let everything through.
    EXPECT_THROW(b->writeFrame("", -1), PanexError);
    // The writer's limit of 5 lets the frame out, so the refusal must come from the reader's limit
    // of 4.
    b->writeFrame("abcde", 5);
    try {
        a->readFrame(4);
        FAIL();
    } catch (const PanexError& error) {
        EXPECT_EQ(error.code(), "oversized_frame");
    }
}

TEST(PanexLineSocket, FrameStreamEnds) {
    {
        auto [a, b] = socketPair();
        b->writeFrame("x", 10);
        b->shutdownWrite();
        EXPECT_EQ(a->readFrame(10), "x");
        EXPECT_EQ(a->readFrame(10), std::nullopt); // ended between frames
    }
    // Both streams stop inside a frame, after 2 and after 6 bytes. The lengths are given because a
    // view made from the literal alone would end at its first zero byte. "ab" stands in a literal
    // of its own, as \x takes in all hex digits that follow it.
    for (std::string_view partial :
         {std::string_view("\x05\x00", 2), std::string_view("\x05\x00\x00\x00"
                                                            "ab",
                                                            6)}) {
        auto [a, b] = socketPair();
        rawWrite(b->fd(), partial);
        b->shutdownWrite();
        try {
            a->readFrame(10);
            FAIL();
        } catch (const PanexError& error) {
            EXPECT_EQ(error.code(), "truncated_frame");
            EXPECT_EQ(error.message(), "Client-shell peer closed mid-frame");
        }
    }
}

// The write must fail without raising SIGPIPE, whose default action would end the test program
// before the catch is reached.
TEST(PanexLineSocket, WritingToAVanishedPeerIsAnError) {
    auto [a, b] = socketPair();
    b->close();
    try {
        for (int i = 0; i < 100; ++i)
            a->writeLine(std::string(65536, 'x'));
        FAIL();
    } catch (const PanexSocketError& error) {
        // A real fault of the socket keeps the C library's text, and is no time-out.
        EXPECT_FALSE(error.isTimeout());
        EXPECT_EQ(std::string(error.what()), "socket error: Broken pipe");
    }
}

TEST(PanexLineSocket, ListeningSocketIsPrivateAndReplacesOnlySockets) {
    TempDir dir;
    std::string path = dir / "api.sock";
    { auto first = PanexLineSocket::listen(path); }
    // A stale socket from an earlier run is replaced.
    auto server = PanexLineSocket::listen(path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Read and write for the owner, nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    server->close();

    // Any other kind of file is never removed.
    std::string regular = dir / "file.sock";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before listen() meets it.
    std::ofstream(regular) << "keep me";
    try {
        PanexLineSocket::listen(regular);
        FAIL();
    } catch (const PanexSocketError& error) {
        EXPECT_EQ(error.kind(), PanexSocketError::Kind::bind);
        // rfind() from position 0 tests for a prefix; the reason after it is left open.
        EXPECT_EQ(std::string(error.what()).rfind("cannot listen on " + regular + ": ", 0), 0u);
    }
    std::ifstream kept(regular);
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");
}

TEST(PanexLineSocket, AcceptServesThisUserAndCloseWakesIt) {
    TempDir dir;
    std::string path = dir / "s.sock";
    auto server = PanexLineSocket::listen(path);
    // The copied pointer keeps the server alive for the second accept(), which blocks until the
    // test closes the socket.
    std::thread serving([server] {
        auto client = server->accept();
        auto line = client->readLine();
        client->writeLine("echo " + line.value_or(""));
        EXPECT_THROW(server->accept(), PanexSocketError); // woken by close()
    });
    auto client = PanexLineSocket::connect(path);
    client->writeLine("hi");
    EXPECT_EQ(client->readLine(), "echo hi");
    // Lets the serving thread get into its second accept(), so that close() has a blocked call to
    // wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server->close();
    serving.join();
}

TEST(PanexLineSocket, PeersOfAnotherUserAreDropped) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    std::string path = dir / "s.sock";
    // The file's mode is opened up next. With folder and socket open to everyone, a refusal must
    // come from accept() looking at the peer and not from the file system.
    auto server = PanexLineSocket::listen(path);
    ::chmod(path.c_str(), 0666); // as if the folder and socket were left open by mistake
    // Forked before the serving thread starts, while this test has no thread of its own that the
    // child would lack.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group. The child leaves through _exit() so that it runs none of the parent's exit
        // handlers. Its status is 2 if it could not change user, 1 if it got an answer and 0
        // otherwise.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        try {
            auto socket = PanexLineSocket::connect(path);
            socket->writeLine("intruder");
            // Bounds the child's wait, so the waitpid() below returns.
            socket->setReadTimeout(5);
            ::_exit(socket->readLine() ? 1 : 0); // dropped: the stream just ends
        } catch (...) {
            ::_exit(0);
        }
    }
    std::thread serving([server] {
        // One accept() has to deal with both peers: it drops the first without returning and hands
        // out the next. The child is waited for before the friend connects, so the order is fixed.
        auto client = server->accept();
        EXPECT_EQ(client->readLine(), "friend");
    });
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto friendly = PanexLineSocket::connect(path);
    friendly->writeLine("friend");
    serving.join();
}

TEST(PanexLineSocket, ConnectingToAFullListenQueueEndsAtTheDeadline) {
    TempDir dir;
    std::string path = dir / "stuck.sock";
    panex::testing::StuckServer server(path);
    auto start = std::chrono::steady_clock::now();
    try {
        PanexLineSocket::connect(path, start + std::chrono::milliseconds(200));
        FAIL();
    } catch (const PanexSocketError& error) {
        EXPECT_EQ(error.kind(), PanexSocketError::Kind::connect);
        EXPECT_TRUE(error.isTimeout()) << error.what();
        EXPECT_EQ(std::string(error.what()), "cannot connect to " + path + ": timed out");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(PanexLineSocket, CloseEndsAConnectWaitingForAFullListenQueue) {
    TempDir dir;
    std::string path = dir / "stuck.sock";
    panex::testing::StuckServer server(path);
    std::mutex mutex;
    std::shared_ptr<PanexLineSocket> connecting;
    std::optional<PanexSocketError::Kind> failure;
    std::thread caller([&] {
        try {
            // No deadline is given, so nothing but the close can end this wait. The callback
            // receives the socket while connect() is still waiting, which is what lets another
            // thread close it.
            PanexLineSocket::connect(path, std::nullopt,
                                     [&](const std::shared_ptr<PanexLineSocket>& socket) {
                                         std::lock_guard guard(mutex);
                                         connecting = socket;
                                     });
        } catch (const PanexSocketError& error) {
            failure = error.kind();
        }
    });
    ASSERT_TRUE(panex::testing::eventually([&] {
        std::lock_guard guard(mutex);
        return connecting != nullptr;
    }));
    // Held until the test ends, across the join. This works as long as connect() does not call the
    // callback again, since the callback takes the same mutex.
    std::lock_guard guard(mutex);
    connecting->close();
    caller.join(); // without the close this would wait for as long as the server is stuck
    EXPECT_EQ(failure, PanexSocketError::Kind::closed);
}

TEST(PanexLineSocket, WriteDeadlineBoundsAPeerThatStoppedReading) {
    auto [a, b] = socketPair();
    // The other end stays open and unread, so the buffers fill and the write blocks; were it
    // closed, the error would be a broken pipe.
    std::string line(8 << 20, 'x'); // far more than the socket buffers hold
    auto start = std::chrono::steady_clock::now();
    try {
        a->writeLine(line, start + std::chrono::milliseconds(200));
        FAIL();
    } catch (const PanexSocketError& error) {
        EXPECT_TRUE(error.isTimeout()) << error.what();
        EXPECT_EQ(std::string(error.what()), "socket timed out");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // A deadline only bounds the wait: what fits goes out as before.
    auto [c, d] = socketPair();
    // The deadline has already passed when the write starts. The line must still go out, so
    // sending is tried before the time is checked.
    c->writeLine("short", std::chrono::steady_clock::now());
    EXPECT_EQ(d->readLine(), "short");
}
