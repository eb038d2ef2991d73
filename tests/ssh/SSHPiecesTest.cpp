// The SSH roads' pieces on their own: the line buffer, the system ssh's arguments and how its
// end is judged, the device key file, host-key pins and the bridge target's JSON.

#include "SSHServer.hpp"
#include "app/ssh/BridgeTarget.hpp"
#include "app/ssh/DeviceIdentity.hpp"
#include "app/ssh/HostKeyCheck.hpp"
#include "app/ssh/HubOpener.hpp"
#include "app/ssh/LineBuffer.hpp"
#include "app/ssh/SSHBridgeError.hpp"
#include "app/ssh/SSHChild.hpp"
#include "app/ssh/SystemSSHTunnels.hpp"
#include "e2e/Rig.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

using namespace tolvan;

namespace {

/// The error's text, or "" when the call does not throw SSHBridgeError.
template <class F> std::string bridgeError(F&& call) {
    // Another exception type passes through and fails the calling test, so a result of "" means
    // the call returned normally or threw an error whose description is empty.
    try {
        call();
    } catch (const SSHBridgeError& error) {
        return error.description();
    }
    return "";
}

/// The words a POSIX shell makes of a command line.
std::vector<std::string> shellWords(const std::string& line) {
    // The shell itself does the splitting and unquoting, so the tests compare with what a real
    // remote shell would see. Scratch owns the directory that holds the script, so it has to
    // outlive the shell that reads it.
    e2e::Scratch scratch;
    std::string script = scratch.path() + "/words.sh";
    // The line is pasted in unquoted so that the shell parses its quotes. Each word is ended by a
    // NUL because a word may hold spaces or newlines. The C++ "\\0" reaches the shell's printf as
    // \0, which prints that NUL.
    e2e::writeFile(script, "for w in " + line + "; do printf '%s\\0' \"$w\"; done\n");
    std::string out;
    FILE* shell = ::popen(("sh " + script).c_str(), "r");
    char chunk[4096];
    // Output is read to its end before pclose waits for the shell. The byte count is passed to
    // append, since the chunks contain NULs and have no terminator.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, shell)) > 0;)
        out.append(chunk, got);
    ::pclose(shell);
    std::vector<std::string> words;
    // For "a\0b\0" the first pass takes offset 0 to 1, the second 2 to 3, and the search from 4
    // finds nothing. Two NULs in a row give an empty word, so empty arguments are kept.
    for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos;
         start = end + 1)
        words.push_back(out.substr(start, end - start));
    return words;
}

} // namespace

TEST(LineBuffer, SplitsLinesKeepsEmptyOnesAndNeverDeliversAnUnfinishedTail) {
    LineBuffer buffer;
    // The text is cut in the middle of a line on purpose: "tw" stays pending until the next append
    // brings "o\n", and the reader gets "two" as one line.
    buffer.append("one\n\ntw");
    buffer.append("o\nthree");
    EXPECT_EQ(buffer.next(0), "one");
    EXPECT_EQ(buffer.next(0), "");
    EXPECT_EQ(buffer.next(0), "two");
    // With a limit of 0 the call does not wait. The stream is still open here, so having no
    // complete line is a timeout, which callers can tell apart from the nullopt of a finished
    // stream.
    EXPECT_EQ(bridgeError([&] { buffer.next(0); }), "timed out");
    buffer.finish();
    EXPECT_EQ(buffer.next(0), std::nullopt); // "three" had no newline
    // The end is lasting: asking again gives nullopt too, even with time allowed for waiting.
    EXPECT_EQ(buffer.next(5), std::nullopt);
}

TEST(LineBuffer, AnOverlongLineEndsTheStreamWithAnErrorAfterTheQueuedLines) {
    // The limit counts a line's bytes without its newline. "12345678" has exactly 8 and passes;
    // "1234" and then "56789" make 9, which is over the limit although no newline has come yet.
    LineBuffer buffer(8);
    buffer.append("12345678\n1234");
    buffer.append("56789");
    buffer.append("\nlate\n"); // after the end: dropped
    EXPECT_EQ(buffer.next(0), "12345678");
    // The good line queued before the overlong one was delivered first. The failure takes the
    // place of the normal end of stream, so a reader cannot mistake it for a clean finish.
    EXPECT_EQ(bridgeError([&] { buffer.next(5); }), "the machine sent a line longer than 8 bytes");
    // Neither the overlong piece nor the text dropped after it is still held, so a peer that keeps
    // sending cannot make the buffer grow.
    EXPECT_EQ(buffer.pendingBytes(), 0u);
}

TEST(LineBuffer, AReaderWaitsForALineFromAnotherThreadWithinItsLimit) {
    LineBuffer buffer;
    // The 50 ms pause makes it likely that the reader is already waiting when the line arrives,
    // which exercises the wake-up and not just the queue.
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        buffer.append("late\n");
    });
    // Limits are in seconds. Ten is far above the producer's 50 ms, so a slow machine does not
    // fail the test, and a correct wake-up returns long before that.
    EXPECT_EQ(buffer.next(10), "late");
    // The producer uses the buffer by reference, and destroying a joinable std::thread ends the
    // program, so the join has to come before the buffer goes out of scope.
    producer.join();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bridgeError([&] { buffer.next(0.1); }), "timed out");
    // The bound is 90 ms for a wait of 100 ms, which leaves room for clock rounding. There is no
    // upper bound, since a loaded machine may wake the thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
}

TEST(SystemSSH, ArgumentsPutTheHubAfterTheOptionsAndTheLinkInOneQuotedCommand) {
    const std::string& data = sshtest::dataDir();
    HubOpener plain("box");
    // The remote command goes in as one argument. Everything after the host is text for the remote
    // shell, and "--" before the host ends ssh's own options.
    std::vector<std::string> args = HubOpener::arguments("box", plain.remoteCommand());
    std::vector<std::string> expected = {"-T",
                                         "-o",
                                         "BatchMode=yes",
                                         "-o",
                                         "ConnectTimeout=8",
                                         "-o",
                                         "ServerAliveInterval=5",
                                         "-o",
                                         "ServerAliveCountMax=2",
                                         "-o",
                                         "ControlMaster=auto",
                                         "-o",
                                         "ControlPath=" + data + "/ssh/%C",
                                         "-o",
                                         "ControlPersist=120",
                                         "--",
                                         "box",
                                         ".local/bin/tolvand bridge"};
    EXPECT_EQ(args, expected);
    struct stat info {};
    // ssh does not create the directory of its ControlPath, so it has to exist before ssh is
    // started with these arguments. Mode 0700 keeps other local users away from the shared
    // connection's socket.
    ASSERT_EQ(::stat((data + "/ssh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(plain.label(), "box");

    // The quote in the link's name checks the quoting: the hub's shell parses the second ssh
    // command, so a bare quote would break it apart.
    HubOpener linked("hub", "it's");
    EXPECT_EQ(linked.label(), "hub → it's");
    // Each word stands in single quotes, and a quote inside one becomes '\'' (close, escaped
    // quote, reopen), so it's turns into 'it'\''s'. The tilde in ControlPath is quoted as well, so
    // the hub's shell leaves it alone and the ssh running there expands it to the home directory
    // on the hub.
    EXPECT_EQ(linked.remoteCommand(),
              "'ssh' '-T' '-o' 'BatchMode=yes' '-o' 'ConnectTimeout=8' '-o' "
              "'ServerAliveInterval=5' '-o' 'ServerAliveCountMax=2' '-o' 'ControlMaster=auto' "
              "'-o' 'ControlPath=~/.ssh/tolvan-%C' '-o' 'ControlPersist=120' '--' 'it'\\''s' "
              "'.local/bin/tolvand bridge'");
    args = HubOpener::arguments("hub", linked.remoteCommand());
    // The local ssh is given the hub alone as its destination; the link appears nowhere but inside
    // the final argument, which the hub runs.
    EXPECT_EQ(args[args.size() - 2], "hub");
    EXPECT_EQ(args.back(), linked.remoteCommand());
}

TEST(SystemSSH, DestinationsThatSshWouldReadAsOptionsAreRefused) {
    // A word with a leading dash is read by ssh as an option, and ProxyCommand would run a local
    // command. The empty name and the one with a line break cover names that are no host at all.
    for (std::string bad : {"-oProxyCommand=touch x", "-", "", "a\nb"}) {
        SCOPED_TRACE(bad);
        // The variable needs its name: written as HubOpener(bad); the statement would declare a
        // new variable called bad and the check would not see the string. Refusal happens in the
        // constructor, before any arguments are built.
        EXPECT_NE(bridgeError([&] { HubOpener hub(bad); }), "");
        // The link is held to the same rule as the hub, because it becomes the destination of an
        // ssh command on the hub.
        EXPECT_NE(bridgeError([&] { HubOpener hub("fine", bad); }), "");
        EXPECT_NE(bridgeError([&] { SystemSSHTunnels tunnels({"fine", bad}); }), "");
    }
    // Ordinary forms, a user with a host and a plain alias, must still pass; without this line a
    // check that refuses everything would satisfy the test.
    EXPECT_EQ(bridgeError([] { SystemSSHTunnels tunnels({"user@host-1", "alias"}); }), "");
}

TEST(SystemSSH, TunnelArgumentsForOneAndTwoHops) {
    SystemSSHTunnels one({"H"});
    // The tunnel runs no remote command (-N) and shares no connection (ControlPath=none), so the
    // forward lives and dies with this one ssh process. ExitOnForwardFailure turns a failed listen
    // into an exit that can be noticed. The bind mask 0177 leaves the socket at 0600, and
    // StreamLocalBindUnlink lets ssh replace a socket file left at that path.
    std::vector<std::string> expected = {"-N",
                                         "-o",
                                         "BatchMode=yes",
                                         "-o",
                                         "ConnectTimeout=8",
                                         "-o",
                                         "ServerAliveInterval=15",
                                         "-o",
                                         "ServerAliveCountMax=3",
                                         "-o",
                                         "ExitOnForwardFailure=yes",
                                         "-o",
                                         "ControlPath=none",
                                         "-o",
                                         "StreamLocalBindMask=0177",
                                         "-o",
                                         "StreamLocalBindUnlink=yes",
                                         "-L",
                                         "/run/me/fwd.sock:localhost:3000",
                                         "--",
                                         "H"};
    // The last argument is the socket on the first hop. One hop has no use for it, so it is empty
    // here.
    EXPECT_EQ(one.forwardArguments("localhost", 3000, "/run/me/fwd.sock", ""), expected);
    // Colons separate the fields of a forward, so an IPv6 host has to be bracketed. Index 18 is
    // the word after -L, which is at 17.
    EXPECT_EQ(one.forwardArguments("::1", 3000, "/s", "")[18], "/s:[::1]:3000");

    // With two hops the first hop's ssh listens on a private Unix socket there, and the local
    // one forwards to it.
    SystemSSHTunnels two({"H", "o'k"});
    std::vector<std::string> args =
        two.forwardArguments("localhost", 3000, "/run/me/fwd.sock", "/tmp/tolvan-x.sock");
    // -T stands where one hop has -N, because the first ssh now has a command to run: the script
    // that starts the second ssh.
    EXPECT_EQ(args.front(), "-T");
    // The end of the list is the forward, "--", the host and the remote command, so the forward is
    // fourth from the end. It joins socket to socket; the service's host and port appear in the
    // second ssh's own forward.
    EXPECT_EQ(args[args.size() - 4], "/run/me/fwd.sock:/tmp/tolvan-x.sock");
    EXPECT_EQ(args[args.size() - 2], "H");
    // The first hop's shell reads it back as sh -c and a script that runs the second ssh.
    std::vector<std::string> words = shellWords(args.back());
    // This has to be an ASSERT, since the lines below index the words. A fault in the outer
    // quoting would show up as a different number of words.
    ASSERT_EQ(words.size(), 3u) << args.back();
    EXPECT_EQ(words[0], "sh");
    EXPECT_EQ(words[1], "-c");
    // One layer of quoting is gone by now, yet 'o'\''k' is still quoted: the script is parsed by a
    // second shell, so its words are quoted once for that shell and the whole script once more for
    // the first.
    EXPECT_NE(words[2].find("'-o' 'StreamLocalBindMask=0177' '-o' 'StreamLocalBindUnlink=yes' "
                            "'-L' '/tmp/tolvan-x.sock:localhost:3000' '--' 'o'\\''k'"),
              std::string::npos)
        << words[2];
    // The script also removes the socket file on the first hop, so that it does not stay behind
    // there.
    EXPECT_NE(words[2].find("rm -f '/tmp/tolvan-x.sock'"), std::string::npos) << words[2];
    // Asking for the server list crosses the second hop too, so the link's name needs the same
    // quoting there.
    EXPECT_NE(two.serverArguments().back().find("'--' 'o'\\''k' '.local/bin/tolvand servers'"),
              std::string::npos);
}

TEST(SystemSSH, TheReportedErrorIsTheLastNonBlankLineCutShort) {
    // Blank lines at the end are skipped, but the chosen line is returned as it stands: the two
    // spaces after "second" remain.
    EXPECT_EQ(SystemSSH::lastErrorLine("first\nsecond  \n \t\n\n"), "second  ");
    EXPECT_EQ(SystemSSH::lastErrorLine(" \n\t\n"), std::nullopt);
    // 5000 bytes on one line is cut to exactly errorLineBytes, so one huge line cannot become a
    // huge message.
    EXPECT_EQ(SystemSSH::lastErrorLine(std::string(5000, 'x'))->size(), SystemSSH::errorLineBytes);
    // The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, the three bytes EF BF BD, so
    // the message stays valid text.
    EXPECT_EQ(SystemSSH::lastErrorLine("bad \xff byte"), "bad \xEF\xBF\xBD byte");
}

// Every road's reason comes from the lines that ended ssh, as ssh prints them, never from words
// anywhere in its output: an earlier warning about a control socket's missing file is not a
// missing tolvand.
TEST(SystemSSH, TheReasonIsTheSentenceForTheLinesThatEndedTheSession) {
    // This warning contains "No such file or directory", the same words a shell prints for a
    // missing program. Put in front of other errors below, it shows that matching those words
    // anywhere in the output would give the wrong reason.
    const std::string controlWarning =
        "muxserver_listen: link mux listener /home/ann/.ssh/tolvan-x.sock => "
        "/home/ann/.ssh/tolvan-x: No such file or directory\n";
    const struct {
        const char* what;
        std::string errors;
        // nullopt stands for output with nothing but blanks. A last line that has no sentence of
        // its own comes back unchanged, as the row about the config file's owner shows.
        std::optional<std::string> reason;
    } cases[] = {
        {"an unknown host key",
         "No ED25519 host key is known for kiln and you have requested strict checking.\n"
         "Host key verification failed.\r\n",
         "The host key of kiln is not trusted yet: run `ssh kiln` once in a terminal, check the "
         "key it shows and accept it."},
        {"a changed host key",
         "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
         "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
         "Offending ED25519 key in /home/ann/.ssh/known_hosts:3\n"
         "Host key for kiln.lan has changed and you have requested strict checking.\n"
         "Host key verification failed.\n",
         "The host key of kiln has changed since this computer last trusted it: check with "
         "whoever runs it that the new key is right before you remove the old one (ssh-keygen "
         "-R kiln.lan)."},
        {"a refused key", "ann@kiln.lan: Permission denied (publickey,password).\n",
         "ann@kiln.lan refused this computer's SSH keys (those in ~/.ssh and any IdentityFile "
         "set for kiln in ~/.ssh/config): add the public key to ~/.ssh/authorized_keys there."},
        {"a server without key logins", "ann@kiln.lan: Permission denied (password).\n",
         "ann@kiln.lan takes no SSH key (it offers password): allow key logins there, then add "
         "this computer's key to its ~/.ssh/authorized_keys."},
        {"the SSH server down", "ssh: connect to host kiln.lan port 22: Connection refused\n",
         "kiln refused the connection: check that its SSH server runs and that the port is "
         "right."},
        {"a host not reached", "ssh: connect to host kiln.lan port 22: Connection timed out\n",
         "kiln did not answer in time: check that it is on and reachable from here."},
        {"no route", "ssh: connect to host kiln.lan port 22: No route to host\n",
         "kiln did not answer in time: check that it is on and reachable from here."},
        {"a name not found",
         "ssh: Could not resolve hostname kiln.lan: Name or service not known\n",
         "This computer cannot find the name kiln: check it in the settings or in "
         "~/.ssh/config."},
        {"a frozen host", "Timeout, server kiln.lan not responding.\n",
         "kiln stopped answering: check that it is on and reachable from here."},
        {"tolvand not running",
         controlWarning + "tolvand bridge: cannot reach /home/ann/.config/"
                          "tolvan/tolvand.sock: Connection refused\n",
         "tolvand is not running on kiln: start it there (systemctl --user start tolvand, or run "
         "tolvand)."},
        {"no daemon behind a forward", "channel 2: open failed: connect failed: open failed\n",
         "tolvand is not running on kiln: start it there (systemctl --user start tolvand, or run "
         "tolvand)."},
        {"tolvand not installed",
         controlWarning + "bash: line 1: .local/bin/tolvand: No such file or directory\n",
         "tolvand is not installed on kiln in ~/.local/bin: install it there."},
        {"tolvand not installed (sh)", "sh: 1: .local/bin/tolvand: not found\n",
         "tolvand is not installed on kiln in ~/.local/bin: install it there."},
        {"a session the server ended", "Connection to kiln.lan closed by remote host.\n",
         "kiln closed the connection: check that its SSH server still runs there."},
        {"the app's own client's server gone", "the machine closed the connection\n",
         "kiln closed the connection: check that its SSH server still runs there."},
        {"the app's own client given up on a quiet machine", "the machine is not responding\n",
         "kiln stopped answering: check that it is on and reachable from here."},
        {"a refused forward, tolvand installed there",
         "channel 2: open failed: connect failed: open failed\ntolvand check: tolvand is "
         "installed, and nothing answers on its socket\n",
         "tolvand is not running on kiln: start it there (systemctl --user start tolvand, or run "
         "tolvand)."},
        {"a refused forward, tolvand missing there",
         "channel 2: open failed: connect failed: open failed\ntolvand check: "
         "/home/ann/.local/bin/tolvand: not found\n",
         "tolvand is not installed on kiln in ~/.local/bin: install it there."},
        {"a key whose own command is not the bridge",
         "the key's own command there is not tolvand bridge\n",
         "The key this computer uses for kiln runs a command of its own there: make that command "
         "`tolvand bridge` in the key's line of ~/.ssh/authorized_keys there."},
        // A port that takes the connection and drops it: whichever way ssh says it this time,
        // one sentence.
        {"a connection dropped before the server spoke",
         controlWarning + "kex_exchange_identification: Connection closed by remote host\n"
                          "Connection closed by 127.0.0.1 port 2284\n",
         "kiln closed the connection: check that its SSH server still runs there."},
        {"a connection reset before the server spoke",
         "kex_exchange_identification: read: Connection reset by peer\n"
         "Connection reset by 127.0.0.1 port 2284\n",
         "kiln closed the connection: check that its SSH server still runs there."},
        // A warning before the session ended for another reason is not the reason.
        {"a warning, then ssh's own last line",
         controlWarning + "Bad owner or permissions on /home/ann/.ssh/config\n",
         "Bad owner or permissions on /home/ann/.ssh/config"},
        {"nothing said", " \n\t\n", std::nullopt},
    };
    // The row's description is printed on failure, since the loop gives all rows the same source
    // line.
    for (const auto& c : cases)
        EXPECT_EQ(SystemSSH::reason(c.errors, "kiln"), c.reason) << c.what;
}

TEST(ProcessLineChannel, TheChildsEndIsJudgedByItsLastErrorLineThenItsStatus) {
    struct Case {
        std::string script;
        // Lines the reader must get before the end is judged. Output that lacks its newline, such
        // as "tail" in the first case, is not among them.
        std::vector<std::string> lines;
        std::string error; // "" for a clean end
    };
    // When standard error says nothing, the exit status decides. ssh itself uses 255 for its own
    // failures, so that reads as "could not connect", while 3 is reported as a plain status and 0
    // is a clean end.
    std::vector<Case> cases = {
        // What the child said last decides, even after a clean exit; blanks say nothing.
        {"printf 'a\\n\\nb\\ntail'; echo 'Warning: added host' >&2; exit 0",
         {"a", "", "b"},
         "Warning: added host"},
        {"echo ' ' >&2; exit 0", {}, ""},
        {"echo '{}'; echo 'tolvand bridge: cannot reach /home/ann/.config/tolvan/tolvand.sock: "
         "Connection refused' >&2; exit 0",
         {"{}"},
         "tolvand is not running on the machine: start it there (systemctl --user start tolvand, "
         "or run tolvand)."},
        {"echo x; echo 'Bad owner or permissions on /home/ann/.ssh/config' >&2; echo '  ' >&2; "
         "exit 255",
         {"x"},
         "Bad owner or permissions on /home/ann/.ssh/config"},
        // A failure ssh words for itself is said in one sentence with what to do.
        {"echo 'ssh: connect to host 127.0.0.1 port 1: Connection refused' >&2; exit 255",
         {},
         "the machine refused the connection: check that its SSH server runs and that the port "
         "is right."},
        {"exit 255", {}, "ssh could not connect"},
        {"exit 3", {}, "ssh exited with status 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // No host name is given to the channel, so its sentences speak of "the machine" where the
        // cases above said "kiln".
        ProcessLineChannel channel("/bin/sh", {"-c", c.script}, 10);
        // Output comes first even when the child failed: in the case with status 255 after "echo
        // x", the line "x" is still delivered and the error follows on the next read.
        for (const std::string& line : c.lines)
            EXPECT_EQ(channel.readLine(), line);
        if (c.error.empty())
            EXPECT_EQ(channel.readLine(), std::nullopt);
        else
            EXPECT_EQ(bridgeError([&] { channel.readLine(); }), c.error);
    }
}

TEST(ProcessLineChannel, ALateLineTimesOutAndAWriteAfterTheChildLeftFailsWithoutASignal) {
    ProcessLineChannel echo("/bin/sh", {"-c", "read a; echo \"got $a\"; read b; echo \"got $b\""},
                            0.2);
    // The child's read returns at a newline, so the reply also shows that writeLine ends the line
    // itself.
    echo.writeLine("{\"x\":1}");
    EXPECT_EQ(echo.readLine(), "got {\"x\":1}");
    // The child is now blocked in its second read and prints nothing, so the 0.2 second limit runs
    // out. Writing the second line afterwards releases it.
    EXPECT_EQ(bridgeError([&] { echo.readLine(); }), "timed out"); // the channel stays usable
    echo.writeLine("two");
    EXPECT_EQ(echo.readLine(), "got two");
    EXPECT_EQ(echo.readLine(), std::nullopt);

    // A child that ends its output but runs on, its standard error still open, does not hold the
    // reader past the short wait for its exit.
    ProcessLineChannel lingering("/bin/sh", {"-c", "exec 1>&-; exec sleep 30"}, 5);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lingering.readLine(), std::nullopt);
    // The bound is the channel's own 5 second limit, and the child sleeps for 30, so passing means
    // the reader waited for neither.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    ProcessLineChannel gone("/bin/sh", {"-c", "exec 0<&-; exit 0"}, 5);
    // Reading to the end first makes sure the child has closed its standard input, so the writes
    // below meet a closed pipe and not a child still starting up.
    EXPECT_EQ(gone.readLine(), std::nullopt);
    bool failed = false;
    try {
        // A hundred writes of 64 KiB, about 6.5 MB, are more than a pipe holds, so they cannot all
        // vanish into its buffer. Without protection from SIGPIPE the first failing write would
        // kill the whole test program.
        for (int i = 0; i < 100; ++i)
            gone.writeLine(std::string(65536, 'x'));
    } catch (const std::system_error&) {
        failed = true;
    }
    EXPECT_TRUE(failed);

    // One that said why it ended before the first line went (ssh turned away at once): the write
    // tells why, as the read would, not that the pipe broke.
    ProcessLineChannel refused(
        "/bin/sh",
        {"-c", "exec 0<&-; echo 'ssh: connect to host 127.0.0.1 port 1: Connection refused' >&2; "
               "exit 255"},
        5);
    // No read comes before the writes here, so the write itself has to find the child's last
    // words. A std::system_error for the broken pipe would pass through bridgeError and fail the
    // test.
    EXPECT_EQ(bridgeError([&] {
                  for (int i = 0; i < 100; ++i)
                      refused.writeLine(std::string(65536, 'x'));
              }),
              "the machine refused the connection: check that its SSH server runs and that the "
              "port is right.");
}

TEST(DeviceIdentity, TheKeyIsMadeOncePrivatelyAndADamagedFileIsKept) {
    const std::string& data = sshtest::dataDir();
    // The first call has to leave the key on disk, as the checks of the file and its directory
    // right after it rely on that.
    DeviceKey key = DeviceIdentity::key();
    EXPECT_EQ(key.seed.size(), 32u);
    struct stat info {};
    ASSERT_EQ(::stat(DeviceIdentity::keyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The second call must return the stored key. A fresh one would give the device a new identity
    // that no machine has authorized.
    EXPECT_EQ(DeviceIdentity::key(), key);

    // 31 and 33 lie on either side of the valid 32 bytes. An empty file counts as damaged too and
    // is not treated as a missing one.
    for (std::size_t size : {0u, 31u, 33u}) {
        SCOPED_TRACE(size);
        std::string damaged(size, 'k');
        e2e::writeFile(DeviceIdentity::keyFile(), damaged);
        // The message stays empty if nothing is thrown, and then the search for "is damaged"
        // fails, so a silent success is caught as well.
        std::string message;
        try {
            DeviceIdentity::key();
        } catch (const DeviceKeyError& error) {
            message = error.what();
        }
        EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
        // The file must be left byte for byte as it was: overwriting it would destroy whatever
        // could still be recovered.
        EXPECT_EQ(e2e::readFile(DeviceIdentity::keyFile()), damaged);
    }
}

TEST(DeviceIdentity, TheOpenSSHFormsAgreeWithSshKeygen) {
    const std::string& data = sshtest::dataDir();
    DeviceKey key = DeviceIdentity::generate();
    std::string file = data + "/exported";
    ::mkdir(data.c_str(), 0700);
    // ssh-keygen refuses a private key file that others can read, which is why the mode is
    // narrowed to 0600 before it runs.
    e2e::writeFile(file, DeviceIdentity::openSSHPrivateKey(key, "device"));
    ::chmod(file.c_str(), 0600);
    // With -y ssh-keygen derives the public line from the private file, an independent check of
    // both encodings. Its errors go to the same .pub file, so the assertion below can print them.
    std::string command = "ssh-keygen -y -f " + file + " > " + file + ".pub 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << e2e::readFile(file + ".pub");
    std::string line = DeviceIdentity::publicKeyLine(key, "device");
    EXPECT_EQ(e2e::readFile(file + ".pub"), line + "\n");
    // rfind with position 0 can match at the start alone, so this is a test for a prefix.
    EXPECT_EQ(line.rfind("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI", 0), 0u) << line;
}

TEST(HostKeyCheck, KeysMatchTheExpectedOneOrATrustedPinPerHostAndPort) {
    const std::string key = "ssh-ed25519 AAAAkeyone";
    const std::string other = "ssh-ed25519 AAAAkeytwo";
    // One set of pins is shared by all the checks below, so their order matters: the lines before
    // pin() rely on nothing being pinned for box on port 22.
    HostKeyPins pins;
    // Each call builds a new HostKeyCheck, so anything remembered from one call to the next is
    // held by the pins.
    auto check = [&](std::optional<std::string> expected, int port, const std::string& seen) {
        return bridgeError([&] { HostKeyCheck("box", port, expected, pins).check(seen); });
    };
    const std::string mismatch = "box presented an unexpected host key";
    // An expected key decides alone: a trailing comment is ignored, a bare Base64 never matches,
    // and the pins are neither read nor written.
    EXPECT_EQ(check(key + "  root@box", 22, key), "");
    EXPECT_EQ(check("AAAAkeyone", 22, key), mismatch);
    EXPECT_EQ(check(other, 22, key), mismatch);
    // The successful check above must not have pinned the key: a match with an expected key is no
    // decision to trust it in general.
    EXPECT_FALSE(pins.pinned("box", 22));
    // Without one, a first contact is refused and names the key for the user to compare.
    EXPECT_EQ(check(std::nullopt, 22, key),
              "box:22 presented a host key that is not trusted yet (" + key + ")");
    // Being refused does not pin the key either. Trust begins with the explicit pin() below.
    EXPECT_FALSE(pins.pinned("box", 22));
    // The comment is cut off before storing, so the pin equals the bare key that a server
    // presents.
    pins.pin("box", 22, key + " comment");
    EXPECT_EQ(pins.pinned("box", 22), key);
    EXPECT_EQ(check(std::nullopt, 22, key), "");
    EXPECT_EQ(check(std::nullopt, 22, other), mismatch);
    EXPECT_EQ(check(std::nullopt, 2222, key), // pins are per port
              "box:2222 presented a host key that is not trusted yet (" + key + ")");
    // The expected key differs from the pin and still wins, and the line after it shows that the
    // pin is left as it was.
    EXPECT_EQ(check(other, 22, other), "");
    EXPECT_EQ(pins.pinned("box", 22), key);
    struct stat info {};
    ASSERT_EQ(::stat(pins.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A damaged pins file is an error, never an empty list that the next pin overwrites.
    e2e::writeFile(pins.path(), "not json");
    // The key checked here was pinned a moment ago. With the file unreadable as JSON the check has
    // to fail and not fall back to what it knew before.
    EXPECT_NE(check(std::nullopt, 22, key), "");
    EXPECT_ANY_THROW(pins.pin("box", 22, key));
    EXPECT_EQ(e2e::readFile(pins.path()), "not json");
}

TEST(BridgeTarget, JSONFormRequiresFourMembersAndAnOptionalHostKey) {
    BridgeTarget target{"box", 2222, "me", "/home/me/.local/bin/tolvand bridge", std::nullopt};
    JSON json = target.encode();
    // A missing host key is left out of the JSON entirely and not written as null, though decode
    // takes both to mean the same, as the null case below shows.
    EXPECT_EQ(json.member("hostKey"), nullptr);
    EXPECT_EQ(BridgeTarget::decode(json), target);
    target.hostKey = "ssh-ed25519 AAAA";
    EXPECT_EQ(BridgeTarget::decode(target.encode()), target);
    // The two targets differ in the host key alone, so this shows that the hash takes it into
    // account.
    EXPECT_NE(BridgeTarget::decode(target.encode()).hash(), BridgeTarget::decode(json).hash());
    EXPECT_EQ(BridgeTarget::decode(
                  JSON::parse(R"({"host":"h","port":22,"user":"u","command":"c","hostKey":null})"))
                  .hostKey,
              std::nullopt);
    // A port given as a string, a missing user and a host key of the wrong type: each is an error,
    // with no conversion and no default value.
    for (const char* bad : {R"({"host":"h","port":"22","user":"u","command":"c"})",
                            R"({"host":"h","port":22,"command":"c"})",
                            R"({"host":"h","port":22,"user":"u","command":"c","hostKey":5})"})
        EXPECT_ANY_THROW(BridgeTarget::decode(JSON::parse(bad))) << bad;
}

TEST(SystemSSHTunnels, AForwardIsUsedOnceItsOwnSshListensAndIsEndedWithTheTunnels) {
    const std::string& data = sshtest::dataDir();
    e2e::Scratch scratch;
    const std::string dir = scratch.path();
    // Stand-ins for ssh: each reads its Unix socket's path from the "-L" argument.
    const std::string prologue = "import os, socket, sys, time\n"
                                 "target = sys.argv[sys.argv.index('-L') + 1]\n"
                                 "path = target.split(':')[0]\n"
                                 "open('" +
                                 dir + "/launches', 'a').write(str(os.getpid()) + '\\n')\n";
    // The scripts are run directly through their #! line, so they need the execute permission that
    // the mode 0700 gives.
    auto script = [&](const std::string& name, const std::string& body) {
        std::string path = dir + "/" + name;
        e2e::writeFile(path, body);
        ::chmod(path.c_str(), 0700);
        return path;
    };
    struct Case {
        std::string executable;
        std::string error;
    };
    std::vector<Case> cases = {
        {script("refused", "#!/bin/sh\necho 'ssh: connect to host h port 22: Connection "
                           "refused' >&2\necho ' ' >&2\nexit 255\n"),
         "ssh: connect to host h port 22: Connection refused"},
        {script("silent", "#!/bin/sh\nexit 255\n"), "ssh exited with status 255"},
        {script("hangs", "#!/bin/sh\nexec sleep 30\n"), "timed out"},
        // Something at the socket's path that is not a listening socket is not the forward.
        {script("file",
                "#!/usr/bin/python3\n" + prologue + "open(path, 'w').write('x')\ntime.sleep(30)\n"),
         "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        SystemSSHTunnels tunnels({"H"});
        tunnels.sshExecutable = c.executable;
        // One second replaces the default so that the cases that end in a timeout finish soon;
        // their scripts would otherwise sleep for 30.
        tunnels.forwardDeadline = 1;
        std::string error =
            bridgeError([&] { tunnels.forward("localhost", SystemSSHTunnels::freePort()); });
        // The expected text need only be part of the message, which may say more around it.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }

    // The "file" case above has already written its process id here. Removing the file lets the
    // count below start from nothing.
    std::remove((dir + "/launches").c_str());
    // These are declared outside the block because they are checked again after the tunnels are
    // destroyed at its end.
    int pid = 0, free = SystemSSHTunnels::freePort();
    std::string socket;
    {
        SystemSSHTunnels tunnels({"H"});
        // Echoes each connection's first piece, then ends it.
        tunnels.sshExecutable =
            script("own", "#!/usr/bin/python3\n" + prologue +
                              "s = socket.socket(socket.AF_UNIX)\ns.bind(path)\ns.listen()\n"
                              "while True:\n    c, _ = s.accept()\n    d = c.recv(100)\n"
                              "    if d:\n        c.sendall(d)\n    c.close()\n");
        EXPECT_EQ(tunnels.forward("localhost", free), free); // free here: the same port
        EXPECT_EQ(tunnels.forward("localhost", free), free);
        // The script records its process id before it binds the socket, so the entry is there by
        // the time forward() returns.
        std::string launches = e2e::readFile(dir + "/launches");
        EXPECT_EQ(e2e::occurrences(launches, "\n"), 1u); // the second call started nothing
        pid = std::atoi(launches.c_str());
        // Signal 0 delivers nothing and merely tells whether the process exists.
        EXPECT_EQ(::kill(pid, 0), 0);
        socket = tunnels.socketOf("localhost", free).value_or("");
        EXPECT_EQ(socket.rfind(data + "/ssh/", 0), 0u) << socket;

        // The TCP port carries this user's connection to the socket and back.
        int fd = sshtest::connectTo(free);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, "hello", 5, MSG_NOSIGNAL), 5);
        char reply[8] = {};
        // MSG_WAITALL asks for 8 bytes but 5 come back, which happens once the other side has
        // ended the stream. So the close by the echo script is carried back through the port as
        // well as the data.
        EXPECT_EQ(::recv(fd, reply, sizeof reply, MSG_WAITALL), 5);
        EXPECT_EQ(std::string(reply, 5), "hello");
        ::close(fd);
    }
    // A process that has ended but was not waited for still answers signal 0, so this passes only
    // if the destructor also reaped the child.
    EXPECT_NE(::kill(pid, 0), 0); // ended with the tunnels, their socket and their port
    EXPECT_NE(::access(socket.c_str(), F_OK), 0);
    EXPECT_LT(sshtest::connectTo(free), 0);
}

// Whether the trace is on is decided once per process, so a second run of this program with
// the variable set (to the empty value) writes it.
TEST(SSHTrace, AnEmptyValueTurnsItOnAndAShortKeyKeepsItsEllipsis) {
    // This branch is the second run, started by the command below. Without the marker variable
    // each run would start another one.
    if (std::getenv("TOLVAN_SSH_TRACE_CHILD")) {
        // The key is not pinned, so the check throws; what matters here is the trace line it
        // writes on the way.
        EXPECT_ANY_THROW(HostKeyCheck("box", 22, std::nullopt).check("ssh-ed25519 AAAAkey"));
        return;
    }
    char self[4096];
    // readlink adds no terminator, so one byte is kept free for the one written below.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // "TOLVAN_SSH_DEBUG= " sets the variable to an empty string, which is different from leaving
    // it unset. Both assignments apply to the child alone, and 2>&1 lets the pipe catch whatever
    // it writes to standard error.
    std::string command = std::string("TOLVAN_SSH_DEBUG= TOLVAN_SSH_TRACE_CHILD=1 ") + self +
                          " --gtest_filter=SSHTrace.* 2>&1";
    std::string output;
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, child)) > 0;)
        output.append(chunk, got);
    // A zero status means the child's own expectation held too. Its output is read to the end
    // first, so it cannot block on a full pipe.
    EXPECT_EQ(::pclose(child), 0) << output;
    // The whole key is short enough to be shown in full, yet the ellipsis still follows it,
    // directly before the newline.
    EXPECT_NE(output.find("ssh: host key ssh-ed25519 AAAAkey…\n"), std::string::npos) << output;
}
