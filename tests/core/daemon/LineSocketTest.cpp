/*
 * Runs line framing, closing, path limits and the length cap against real Unix sockets. Most tests
 * hold a connected pair, with a LineSocket on one end and a bare descriptor on the other, so they
 * can send exact bytes or hang up at will. Where a transfer outgrows the socket's buffer, a second
 * thread works the other end, because a single thread would block.
 */
#include "core/daemon/LineSocket.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tolvan;

namespace {

// The second descriptor stays raw, and each test has to close it itself.
std::pair<std::shared_ptr<LineSocket>, int> pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    return {std::make_shared<LineSocket>(fds[0]), fds[1]};
}

// The path is kept short because a socket's path has to fit in a small fixed field.
std::string shortDir() {
    char tmpl[] = "/tmp/tvls.XXXXXX";
    return ::mkdtemp(tmpl);
}

} // namespace

TEST(LineSocket, SplitsLinesAndHandsOutTheRestAtTheEnd) {
    auto [socket, peer] = pair();
    std::string big(70000, 'x');
    std::string bytes = "one\ntwo\n\n" + big + "\nabc";
    // Nothing reads yet, so this single blocking write relies on all 70013 bytes fitting in the
    // socket's buffer.
    ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(peer);
    EXPECT_EQ(socket->readLine(), "one");
    EXPECT_EQ(socket->readLine(), "two");
    EXPECT_EQ(socket->readLine(), "");
    EXPECT_EQ(socket->readLine(), big);
    // The last bytes have no newline; they still come out as a line once the peer has closed, and
    // only then does the end show.
    EXPECT_EQ(socket->readLine(), "abc");
    EXPECT_EQ(socket->readLine(), std::nullopt);
}

TEST(LineSocket, ALineOfSharedPiecesIsWrittenAsItsJoinedBytes) {
    // More pieces than one call takes, and more bytes than the socket's buffer holds: writes
    // stop inside pieces and between them.
    auto [socket, peer] = pair();
    SharedLine line;
    auto shared = std::make_shared<const std::string>(std::string(5000, 'a') + "bcd");
    for (int i = 0; i < 3000; ++i) {
        // The start shifts by 0 to 6 bytes, so piece lengths vary from 5003 down to 4997 and a
        // write that resumes at the wrong place shows up in the comparison.
        line.append(shared, std::string_view(*shared).substr(static_cast<std::size_t>(i) % 7));
        line.append(std::to_string(i));
        // No owner is needed here, since string literals outlive the line.
        line.append(nullptr, i % 2 ? "," : "");
    }
    std::string expected = line.joined();
    ASSERT_EQ(line.size, expected.size());
    std::string received;
    // Has to run before the write starts: about 15 MB would otherwise fill the buffer and block
    // `writeLine` for good.
    std::thread reader([&, fd = peer] {
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            received.append(chunk, static_cast<std::size_t>(n));
    });
    socket->writeLine(line);
    socket->writeLine(std::string("after"));
    // Ends the reader's loop; `received` may be looked at only after the join.
    socket->close();
    reader.join();
    ::close(peer);
    EXPECT_EQ(received, expected + "\nafter\n");
}

TEST(LineSocket, ClosedSocketReadsNothingAndRefusesWrites) {
    auto [socket, peer] = pair();
    socket->close();
    // A second close must do no harm.
    socket->close();
    EXPECT_EQ(socket->readLine(), std::nullopt);
    try {
        socket->writeLine("x");
        FAIL();
    } catch (const SocketError& error) {
        EXPECT_EQ(std::string(error.what()), "socket closed");
    }
    ::close(peer);
}

TEST(LineSocket, CloseFromAnotherThreadWakesABlockedReader) {
    auto [socket, peer] = pair();
    // The close may land before or during the read, and both must give nullopt. The peer stays
    // open, so nothing else can end the read.
    std::thread closer([&, s = socket] { s->close(); });
    EXPECT_EQ(socket->readLine(), std::nullopt);
    closer.join();
    ::close(peer);
}

TEST(LineSocket, WritingToAGonePeerFailsWithoutASignal) {
    auto [socket, peer] = pair();
    ::close(peer);
    // Any of the four writes may be the one that throws. An unhandled SIGPIPE would end the whole
    // test process instead.
    EXPECT_THROW(
        {
            for (int i = 0; i < 4; ++i)
                socket->writeLine(std::string(100000, 'y'));
        },
        SocketError);
}

TEST(LineSocket, PathLimitsAndPrivateSocketFile) {
    std::string dir = shortDir();
    // With a 16-character folder this takes 89 letters: 16 + 1 + 89 = 106. Two more make 108,
    // which leaves no room for the closing null in Linux's 108-byte path field.
    std::string fits = dir + "/" + std::string(107 - dir.size() - 1 - 1, 'a');
    ASSERT_EQ(fits.size(), 106u);
    std::string tooLong = fits + "bb";
    try {
        LineSocket::connect(tooLong);
        FAIL();
    } catch (const SocketError& error) {
        EXPECT_EQ(std::string(error.what()), "socket path too long: " + tooLong);
    }
    std::string path = dir + "/s.sock";
    {
        // A stale file does not block listening.
        FILE* stale = std::fopen(path.c_str(), "w");
        std::fclose(stale);
    }
    auto listener = LineSocket::listen(path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // One thread can do both steps, as the kernel queues the connection until it is accepted.
    auto client = LineSocket::connect(path);
    auto served = listener->accept();
    EXPECT_EQ(served->peerUser(), ::geteuid());
    client->writeJSON(JSON::Object{{"b", 1}, {"a", "x"}});
    // Keys come out sorted, whatever order they were given in.
    EXPECT_EQ(served->readLine(), R"({"a":"x","b":1})");
    try {
        LineSocket::connect(dir + "/missing.sock");
        FAIL();
    } catch (const SocketError& error) {
        EXPECT_EQ(error.kind(), SocketError::Kind::connect);
    }
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
}

TEST(LineSocket, ALineBeyondTheCapFailsTheRead) {
    auto [socket, peer] = pair();
    std::thread writer([peer = peer] {
        std::string chunk(1 << 20, 'z');
        // Goes more than one chunk past the cap without ever sending a newline, and stops early
        // once a send fails.
        for (std::size_t sent = 0; sent <= LineSocket::maxLineBytes + chunk.size();
             sent += chunk.size())
            if (::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0)
                break;
        ::close(peer);
    });
    try {
        socket->readLine();
        FAIL();
    } catch (const SocketError& error) {
        EXPECT_EQ(error.code(), EMSGSIZE);
    }
    // Must come before the join: nobody reads any more, so the writer may be stuck in `send` until
    // this end closes.
    socket->close();
    writer.join();
}
