#pragma once
// A system ssh process with pipes on its standard input, output and error, and the small rules
// that every system-ssh road shares: quoting for the remote shell, refusing destinations that
// ssh would read as options, and turning what ssh printed on standard error into an error text.
//
// Threads: a reader thread of the child's own feeds standard output to a callback and keeps a
// bounded tail of standard error; the owner writes, waits and terminates from any one thread.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tolvan {

class SSHBridgeError;

namespace SystemSSH {
/// The ssh client started by every system-ssh road.
inline constexpr const char* executable = "/usr/bin/ssh";
/// The keep-alive of every link to a tolvand: a probe after 5 quiet seconds, and the link is
/// dropped when 2 probes in a row go unanswered, so a machine that froze (its SSH server stopped,
/// a network gone without a word) shows as away within 15 s rather than looking connected.
inline constexpr const char* aliveInterval = "ServerAliveInterval=5";
inline constexpr const char* aliveCountMax = "ServerAliveCountMax=2";
/// The most of standard error kept (its tail), and the longest error line reported.
inline constexpr std::size_t errorTailBytes = 64 * 1024;
inline constexpr std::size_t errorLineBytes = 512;

/// What a tunnel whose key runs a command of its own logs when that command is not the bridge
/// to tolvand (it printed something else).
inline constexpr const char* ownCommandLine = "the key's own command there is not tolvand bridge";

/// The start of the line a road notes for what its check on the machine found.
inline constexpr const char* installPrefix = "tolvand check: ";
/// The cheap question, builtins only, whether tolvand is installed on a machine: `program` (a
/// plain absolute path, quoted for the shell) is executable there, or tolvand is on its path.
/// It prints "tolvand-there" or "tolvand-missing".
std::string installCheck(const std::string& program);
/// What the answer to installCheck says; nothing for any other output (a key whose server
/// forces a command of its own ran that command instead).
std::optional<bool> installAnswer(std::string_view output);
/// The line a road notes for what installCheck found about `program`, which `sentence` reads:
/// installed (and nothing answers on its socket), not installed, or no answer.
std::string installLine(const std::optional<bool>& installed, const std::string& program);
/// The check a tunnel makes on the machine after its forward to `socket` was refused: as
/// installCheck for `program`, and, when tolvand is there, whether a daemon answers on `socket`
/// (through `tolvand bridge`): it prints "tolvand-missing", "tolvand-there" or "tolvand-answers".
std::string forwardCheck(const std::string& program, const std::string& socket);
/// True when the answer to forwardCheck says a daemon answers on the socket: the forward was
/// refused by the machine's SSH server for the key (restrict, no-port-forwarding), not for want
/// of a daemon.
bool forwardCheckAnswers(std::string_view output);
/// What a road notes after installPrefix when the machine's daemon answers on its socket while
/// the forward to that socket was refused.
inline constexpr const char* forwardRefusedLine =
    "tolvand answers on its socket, and the forward to it was refused";
/// True for a plain absolute path: it starts with "/" and holds no control character and no
/// ":", so that it can stand in a forward's argument or, quoted, in a remote command.
bool plainPath(std::string_view path);
/// The word wrapped in single quotes, each single quote inside it written as '\''.
std::string quote(std::string_view word);
/// The words quoted and joined with single spaces.
std::string quoteWords(const std::vector<std::string>& words);
/// Throws SSHBridgeError::channel when `destination` is empty or starts with "-" (ssh would read
/// it as an option), or holds a control character.
void checkDestination(const std::string& destination);
/// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validText(std::string_view bytes);
/// The last line of `errors` that is not blank, untrimmed and cut to errorLineBytes (invalid
/// UTF-8 replaced); nothing when every line is blank.
std::optional<std::string> lastErrorLine(std::string_view errors);
/// The last `count` lines of `errors` that are not blank, oldest first, each without its
/// trailing blanks and cut to errorLineBytes (invalid UTF-8 replaced).
std::vector<std::string> closingLines(std::string_view errors, std::size_t count);
/// True for a line in which ssh says the server ended or dropped the connection (closed, reset,
/// or dropped before it said who it is): "<host> closed the connection" in `sentence`.
bool saysConnectionClosed(std::string_view line);
/// True for a line in which ssh says a connection that was up (a session running) was closed or
/// reset under it, rather than refused or dropped as it was made.
bool saysLinkCut(std::string_view line);
/// What a tunnel adds to its log after ssh's words when a connection that carried its link was
/// closed under it: those words say how the link ended, not why the machine cannot be
/// reached now, which the next attempt finds. Nothing reads it as a reason.
inline constexpr const char* askedAgainLine = "tolvan: the link ended; the machine is asked again";
/// The one sentence, with what to do, for the line that ended an ssh session to `host` (`before`
/// is the line ssh printed just before it): a host key not trusted yet or changed, keys refused,
/// no tolvand running or installed there, the SSH server down, a name that cannot be found, a
/// host that does not answer or stopped answering. Nothing for any other line.
std::optional<std::string> sentence(std::string_view line, std::string_view before,
                                    const std::string& host);
/// Why ssh could not reach `host`, from the closing lines of what it printed on standard error:
/// the sentence for them, else ssh's last line. Nothing when `errors` is blank.
std::optional<std::string> reason(std::string_view errors, const std::string& host);
/// The sentence for an error of the app's own SSH client reaching `host`, else its text.
std::string reason(const SSHBridgeError& error, const std::string& host);
} // namespace SystemSSH

class SSHChild {
public:
    enum class Stream { pipe, null };

    /// Starts `executable` with the arguments; standard input is a pipe when `input` is set.
    /// `onOutput` receives standard output's bytes in order on the reader thread, and an empty
    /// view once at its end. Throws std::system_error when the child cannot be started.
    SSHChild(const std::string& executable, const std::vector<std::string>& arguments, bool input,
             std::function<void(std::string_view)> onOutput, Stream output = Stream::pipe);
    /// Closes standard input, terminates the child if it still runs, reaps it and joins the
    /// reader.
    ~SSHChild();
    SSHChild(const SSHChild&) = delete;
    SSHChild& operator=(const SSHChild&) = delete;

    /// Writes all the bytes to standard input; throws std::system_error (EPIPE once the child
    /// has gone; no signal is raised).
    void write(std::string_view bytes);
    void closeInput();
    /// True while the child has not exited.
    bool running();
    /// The exit status once exited (128 + signal when killed); nothing while it runs.
    std::optional<int> status();
    /// Waits for the child to exit and returns its status.
    int wait();
    /// SIGTERM to a running child.
    void terminate();
    /// The kept tail of standard error.
    std::string errors();
    /// Waits until both output streams reached their end, or at most `seconds` when given;
    /// false when the limit passed first.
    bool waitForOutputEnd(std::optional<double> seconds = std::nullopt);
    pid_t pid() const { return pid_; }

private:
    void read(int out, int err);
    bool reap(bool block); // mutex_ held

    pid_t pid_ = -1;
    // A close from another thread must not close the descriptor under a running write (it could
    // be reused meanwhile): it marks the input closed, and whoever holds writeLock_ closes it.
    std::mutex writeLock_;
    int input_ = -1; // guarded by writeLock_
    std::atomic<bool> inputClosed_{false};
    std::mutex mutex_;
    std::optional<int> status_; // guarded by mutex_
    std::string errors_;        // guarded by mutex_
    bool outputEnded_ = false;  // guarded by mutex_
    std::function<void(std::string_view)> onOutput_;
    std::thread reader_;
};

} // namespace tolvan
