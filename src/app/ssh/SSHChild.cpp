/*
 * Builds the remote shell commands and the user-facing error texts for links to a tolvand, and
 * runs one child process behind pipes. Destination and path checks and quoting come before a
 * launch. While the child runs, a reader thread passes its output to a callback and keeps the tail
 * of its standard error, which `reason` later reduces to its closing lines and matches against
 * known ssh messages. Two locks divide the shared state: `writeLock_` covers the input descriptor,
 * `mutex_` the exit status, the error tail and the end-of-output flag. The child is signalled only
 * under `mutex_`, after `reap` has found it still running.
 */
#include "app/ssh/SSHChild.hpp"

#include "app/ssh/SSHBridgeError.hpp"
#include "platform/ThreadName.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

// Handed to posix_spawn unchanged, so the child sees the same environment variables as this
// process.
extern char** environ;

namespace tolvan {

namespace SystemSSH {

// Inside single quotes a POSIX shell expands nothing, so the quote itself is the one character to
// handle: close the string, add an escaped quote, open it again. The word it's becomes 'it'\''s',
// and an empty word becomes '', which the shell still counts as an argument.
std::string quote(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string quoteWords(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        // Testing `out` is enough to place the separators: even an empty word adds two quote
        // characters, so `out` is empty only before the first word.
        if (!out.empty())
            out += ' ';
        out += quote(word);
    }
    return out;
}

void checkDestination(const std::string& destination) {
    if (destination.empty())
        throw SSHBridgeError::channel("no ssh destination given");
    // The empty check above has to come first, since front() on an empty string is undefined.
    if (destination.front() == '-')
        throw SSHBridgeError::channel("the ssh destination \"" + destination +
                                      "\" starts with \"-\"; refused");
    // The bytes are read as unsigned so that UTF-8 names pass: as a signed char, 0xC3 would be
    // negative and count as below 0x20.
    for (unsigned char c : destination)
        if (c < 0x20 || c == 0x7f)
            throw SSHBridgeError::channel("the ssh destination holds a control character; refused");
}

// Walks the bytes one sequence at a time. The lead byte gives the expected length, and the later
// checks can only turn `ok` off. A valid sequence is copied whole, so text that is already valid
// comes back unchanged.
std::string validText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The leading bits give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so
        // three. A stray continuation byte such as 0x80 matches no case and gets 0, which makes it
        // invalid.
        std::size_t length = c < 0x80         ? 1
                             : (c >> 5) == 6  ? 2
                             : (c >> 4) == 14 ? 3
                             : (c >> 3) == 30 ? 4
                                              : 0;
        // The length is checked against the end first, so the loop below and the reads of bytes[i
        // + 1] stay inside the view even when the text was cut in the middle of a character.
        bool ok = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; ok && k < length; ++k)
            ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        // 0xC0 and 0xC1 could only encode ASCII in two bytes, an overlong form that UTF-8 forbids.
        if (ok && length == 2)
            ok = c >= 0xC2;
        if (ok && length == 3) {
            unsigned char d = static_cast<unsigned char>(bytes[i + 1]);
            // After 0xE0, a second byte below 0xA0 is overlong; after 0xED, one from 0xA0 up would
            // encode a UTF-16 surrogate.
            ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        }
        if (ok && length == 4) {
            unsigned char d = static_cast<unsigned char>(bytes[i + 1]);
            // After 0xF0, a second byte below 0x90 is overlong; 0xF4 followed by 0x90 or more, or
            // any higher lead byte, lies past U+10FFFF.
            ok = c <= 0xF4 && !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        if (ok) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            // Only one byte is skipped, so a valid character right after a broken lead byte
            // survives: E2 41 gives U+FFFD and then "A". A sequence cut short, E2 82, gives two
            // replacements.
            out += "\xEF\xBF\xBD";
            i += 1;
        }
    }
    return out;
}

std::optional<std::string> lastErrorLine(std::string_view errors) {
    std::size_t end = errors.size();
    while (end > 0) {
        // Searches backwards from the byte before `end`, which is exclusive. For "a\n" the first
        // pass finds the newline at 1 and an empty piece, `end` drops to 1, and the second pass
        // yields "a".
        std::size_t start = errors.rfind('\n', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        std::string_view piece = errors.substr(start, end - start);
        if (piece.find_first_not_of(" \t") != std::string_view::npos) {
            // The cut comes before the UTF-8 repair, so a character split at the limit turns into
            // replacement characters instead of leaving broken bytes. Each replaced byte grows to
            // three, so the result can exceed errorLineBytes.
            std::string line(piece.substr(0, errorLineBytes));
            return validText(line);
        }
        end = start == 0 ? 0 : start - 1;
    }
    return std::nullopt;
}

// Walks back from the end, so the cost depends on the closing lines rather than on the whole text.
// Fewer than `count` lines come back when the text holds fewer that are not blank.
std::vector<std::string> closingLines(std::string_view errors, std::size_t count) {
    std::vector<std::string> lines;
    std::size_t end = errors.size();
    while (end > 0 && lines.size() < count) {
        std::size_t start = errors.rfind('\n', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        std::string_view piece = errors.substr(start, end - start);
        // ssh may end its lines with "\r\n". Without this trim, a line holding just "\r" would
        // count as text, and the exact comparison with askedAgainLine in `reason` could miss.
        while (!piece.empty() &&
               (piece.back() == '\r' || piece.back() == ' ' || piece.back() == '\t'))
            piece.remove_suffix(1);
        // Lines are met newest first; inserting at the front restores the order in which they were
        // printed.
        if (piece.find_first_not_of(" \t") != std::string_view::npos)
            lines.insert(lines.begin(), validText(piece.substr(0, errorLineBytes)));
        end = start == 0 ? 0 : start - 1;
    }
    return lines;
}

// The redirection covers the whole brace group, so the path that `command -v` prints stays out of
// the answer. That matters because installAnswer compares the entire output, not a part of it.
std::string installCheck(const std::string& program) {
    // Builtins only, so that the answer does not hang on what the machine's path holds.
    return "{ test -x " + quote(program) +
           " || command -v tolvand; } >/dev/null 2>&1 && echo tolvand-there || echo "
           "tolvand-missing";
}

// The shell variable `t` ends up as `program` when that is executable, else as the tolvand found
// on the path, else empty, and an empty `t` prints tolvand-missing. Both arguments pass through
// `quote`, since they become part of the shell text.
std::string forwardCheck(const std::string& program, const std::string& socket) {
    // The daemon is asked through the bridge for a ping: the bridge ends at once when nothing
    // answers on the socket, and a daemon closes the connection once it answered and the ping's
    // input ended. Only a reply counts: a program of that name that prints nothing is no daemon.
    return "t=" + quote(program) +
           "; test -x \"$t\" || t=$(command -v tolvand 2>/dev/null) || t=; if [ -z \"$t\" ]; then "
           "echo tolvand-missing; elif printf '%s\\n' "
           "'{\"id\":1,\"method\":\"ping\",\"params\":{}}' | "
           "\"$t\" bridge --socket " +
           quote(socket) +
           " 2>/dev/null | grep -q '\"result\"'; then echo tolvand-answers; else echo "
           "tolvand-there; fi";
}

// Surrounding blanks are trimmed, then the whole output must match: "tolvand-answers\n" is true,
// while the same word after a login banner is false.
bool forwardCheckAnswers(std::string_view output) {
    while (!output.empty() &&
           std::string_view(" \t\r\n").find(output.back()) != std::string_view::npos)
        output.remove_suffix(1);
    while (!output.empty() &&
           std::string_view(" \t\r\n").find(output.front()) != std::string_view::npos)
        output.remove_prefix(1);
    return output == "tolvand-answers";
}

// Three outcomes: true, false, or nothing for output that is none of the known words, empty output
// included. "tolvand-answers" counts as installed too, so the output of forwardCheck can be read
// here as well.
std::optional<bool> installAnswer(std::string_view output) {
    while (!output.empty() &&
           std::string_view(" \t\r\n").find(output.back()) != std::string_view::npos)
        output.remove_suffix(1);
    while (!output.empty() &&
           std::string_view(" \t\r\n").find(output.front()) != std::string_view::npos)
        output.remove_prefix(1);
    if (output == "tolvand-there" || output == "tolvand-answers")
        return true;
    if (output == "tolvand-missing")
        return false;
    return std::nullopt;
}

// The wording is matched by `sentence`: "nothing answers on its socket" leads to the advice to
// start tolvand, and "not found", together with the "tolvand" in installPrefix, to the advice to
// install it. Change either text and the other must follow. "no answer" on its own matches no rule
// there.
std::string installLine(const std::optional<bool>& installed, const std::string& program) {
    std::string line = installPrefix;
    if (!installed)
        return line + "no answer";
    if (*installed)
        return line + "tolvand is installed, and nothing answers on its socket";
    return line + program + ": not found";
}

// Spaces and non-ASCII bytes pass, so a path such as "/home/a b/sock" is plain and still needs
// quoting in a shell command. An empty path fails the first test.
bool plainPath(std::string_view path) {
    return path.starts_with("/") && std::none_of(path.begin(), path.end(), [](unsigned char c) {
               return c < ' ' || c == ':' || c == 0x7f;
           });
}

// Includes failures during the handshake, such as kex_exchange_identification, which saysLinkCut
// leaves out. An ordinary "Connection to box closed." matches neither, for it lacks "by remote
// host".
bool saysConnectionClosed(std::string_view line) {
    auto has = [&](std::string_view text) { return line.find(text) != std::string_view::npos; };
    return (line.starts_with("Connection to ") && has(" closed by remote host")) ||
           has("the machine closed the connection") || has("Connection closed by ") ||
           has("Connection reset by ") || has("kex_exchange_identification");
}

bool saysLinkCut(std::string_view line) {
    auto has = [&](std::string_view text) { return line.find(text) != std::string_view::npos; };
    return (line.starts_with("Connection to ") && has(" closed by remote host")) ||
           line.starts_with("Read from remote host") ||
           (line.starts_with("client_loop: ") && has("Connection reset"));
}

// The first match wins, so the order of the tests carries meaning. "open failed: connect failed:
// Connection refused" has to reach the test for a daemon that is not running before the general
// "Connection refused", which would blame the SSH server instead.
std::optional<std::string> sentence(std::string_view line, std::string_view before,
                                    const std::string& host) {
    auto has = [&](std::string_view text) { return line.find(text) != std::string_view::npos; };
    // The text of `in` between `from` and `to`; empty when either is missing.
    auto between = [](std::string_view in, std::string_view from,
                      std::string_view to) -> std::string {
        std::size_t start = in.find(from);
        if (start == std::string_view::npos)
            return "";
        start += from.size();
        std::size_t end = in.find(to, start);
        return end == std::string_view::npos ? "" : std::string(in.substr(start, end - start));
    };
    if (has("Host key verification failed")) {
        // ssh says which in the line just before: a key that changed may mean someone sits
        // between this computer and the machine.
        std::string entry = between(before, "Host key for ", " has changed");
        // Either sign in the line before is enough. With "Host key for box has changed" the entry
        // is "box", and that is the name put after ssh-keygen -R, since ssh may know the machine
        // by another name than `host`.
        if (!entry.empty() || before.find("IDENTIFICATION HAS CHANGED") != std::string_view::npos)
            return "The host key of " + host +
                   " has changed since this computer last trusted it: check with whoever runs it "
                   "that the new key is right before you remove the old one (ssh-keygen -R " +
                   (entry.empty() ? host : entry) + ").";
        return "The host key of " + host + " is not trusted yet: run `ssh " + host +
               "` once in a terminal, check the key it shows and accept it.";
    }
    if (has("Permission denied (")) {
        // "user@host: Permission denied (publickey).": who refused is before the colon.
        std::string who = host;
        // From "ann@box: Permission denied (publickey)." this takes "ann@box", and the methods
        // become "publickey". Without that prefix, or with nothing before the colon, `host` stands
        // in.
        if (std::size_t at = line.find(": Permission denied");
            at != std::string_view::npos && at > 0)
            who = std::string(line.substr(0, at));
        std::string methods = between(line, "Permission denied (", ")");
        // If the server's list lacks publickey, adding a key to authorized_keys would not help
        // yet, so the advice starts with allowing key logins.
        if (methods.find("publickey") == std::string::npos)
            return who + " takes no SSH key (it offers " + methods +
                   "): allow key logins there, then add this computer's key to its "
                   "~/.ssh/authorized_keys.";
        return who +
               " refused this computer's SSH keys (those in ~/.ssh and any IdentityFile set for " +
               host + " in ~/.ssh/config): add the public key to ~/.ssh/authorized_keys there.";
    }
    if (has(forwardRefusedLine))
        // The daemon answers there, yet sshd refused the forward to it: the key's options.
        return "The key this computer uses for " + host +
               " may not forward a connection there: remove no-port-forwarding (or, after "
               "restrict, add port-forwarding) in the key's line of ~/.ssh/authorized_keys "
               "there, or make the key's command `tolvand bridge`.";
    if (has(ownCommandLine))
        return "The key this computer uses for " + host +
               " runs a command of its own there: make that command `tolvand bridge` in the "
               "key's line of ~/.ssh/authorized_keys there.";
    // Must stay ahead of the "not installed" test: a bridge error that ends in "No such file or
    // directory" also names tolvand, but there the socket is missing, not the program.
    if (has("tolvand bridge: cannot reach") || has("open failed: connect failed") ||
        has("nothing answers on its socket"))
        // The bridge found no daemon socket, or sshd could not reach it for a forward.
        return "tolvand is not running on " + host +
               ": start it there (systemctl --user start tolvand, or run tolvand).";
    if (has("tolvand") && (has("No such file or directory") || has("not found")))
        return "tolvand is not installed on " + host + " in ~/.local/bin: install it there.";
    if (has("Connection refused"))
        return host + " refused the connection: check that its SSH server runs and that the port "
                      "is right.";
    if (has("Could not resolve hostname") || has("Name or service not known"))
        return "This computer cannot find the name " + host +
               ": check it in the settings or in ~/.ssh/config.";
    if (saysConnectionClosed(line))
        // The server ended a session that was up (it stopped, or it was restarted), or took the
        // connection and dropped it before it said who it is: whichever ssh says this time (a
        // close, a reset), the same cause and the same sentence.
        return host + " closed the connection: check that its SSH server still runs there.";
    if (has("not responding") || has("send disconnect: Broken pipe"))
        return host + " stopped answering: check that it is on and reachable from here.";
    if (has("timed out") || has("No route to host") || has("Network is unreachable") ||
        has("Timeout connecting"))
        return host + " did not answer in time: check that it is on and reachable from here.";
    return std::nullopt;
}

std::optional<std::string> reason(std::string_view errors, const std::string& host) {
    // The session's end is in ssh's closing lines; earlier lines (a warning about a control
    // socket, a banner) say nothing of why it ended.
    std::vector<std::string> lines = closingLines(errors, 2);
    // A log that ends with askedAgainLine gives no reason at all, even when the line before it
    // would match a sentence.
    if (lines.empty() || lines.back() == askedAgainLine)
        return std::nullopt;
    const std::string& last = lines.back();
    // With two lines kept, the front one is the line just before the last; a single line gets an
    // empty `before`.
    if (std::optional<std::string> said =
            sentence(last, lines.size() > 1 ? lines.front() : std::string(), host))
        return said;
    return last;
}

// Host key and login failures are told apart by the error's kind, not by its text. The advice
// differs from the ssh version too: the key is given in the app instead of being accepted in a
// terminal.
std::string reason(const SSHBridgeError& error, const std::string& host) {
    switch (error.kind()) {
    case SSHBridgeError::Kind::hostKeyUnknown:
        return "The host key of " + host + " is not trusted yet: check that the key in its " +
               "/etc/ssh matches " + error.detail() +
               ", then give that key as the machine's host key.";
    case SSHBridgeError::Kind::hostKeyMismatch:
        return "The host key of " + host +
               " has changed since this computer last trusted it: check with whoever runs it "
               "that the new key is right before you give it as the machine's host key.";
    case SSHBridgeError::Kind::authenticationFailed:
        return host + " refused this device's key: add this device's public key to "
                      "~/.ssh/authorized_keys there.";
    case SSHBridgeError::Kind::channel:
        // A channel error may carry text from the far side that `sentence` knows, such as a bridge
        // that cannot reach its socket. Other text, like the refusals of checkDestination, is
        // shown as it stands.
        return sentence(error.description(), "", host).value_or(error.description());
    case SSHBridgeError::Kind::timeout:
        break;
    }
    return error.description();
}

} // namespace SystemSSH

namespace SSHChildText {
// Setting the caller's variable to -1 makes a second call do nothing, so cleanup can run over
// every descriptor without closing a number that has been reused.
void closeFD(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace SSHChildText

SSHChild::SSHChild(const std::string& executable, const std::vector<std::string>& arguments,
                   bool input, std::function<void(std::string_view)> onOutput, Stream output)
    : onOutput_(std::move(onOutput)) {
    // -1 marks an end that was not opened, which `closeFD` and poll() both skip.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Takes the error code by value, so the closes below cannot overwrite the errno that caused
    // the failure.
    auto fail = [&](int code) {
        for (int* pair : {in, out, err})
            for (int i = 0; i < 2; ++i)
                SSHChildText::closeFD(pair[i]);
        throw std::system_error(code, std::generic_category(), "cannot start " + executable);
    };
    // Evaluation stops at the first pipe that fails, so errno belongs to that call. O_CLOEXEC
    // keeps these descriptors out of other children: a copy of a write end held elsewhere would
    // delay the end of file. The dup2 actions below make the child's own copies without that flag.
    if ((input && ::pipe2(in, O_CLOEXEC) != 0) ||
        (output == Stream::pipe && ::pipe2(out, O_CLOEXEC) != 0) || ::pipe2(err, O_CLOEXEC) != 0)
        fail(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output == Stream::pipe)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    // A signal ignored by the parent stays ignored across exec, so SIGPIPE is put back to its
    // default for the child.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    // The pointers borrow from the caller's strings, which outlive the spawn call; the list must
    // end with a null pointer.
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // posix_spawn returns its error code instead of setting errno, and does not search PATH, so
    // `executable` has to be a path.
    int code = posix_spawn(&pid_, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (code != 0) {
        pid_ = -1;
        fail(code);
    }
    // The parent must drop the child's ends: while it held the write ends of output and error, the
    // reader would never see end of file.
    SSHChildText::closeFD(in[0]);
    SSHChildText::closeFD(out[1]);
    SSHChildText::closeFD(err[1]);
    input_ = in[1];
    // Started last, once the callback and the other members are ready. With Stream::null out[0] is
    // -1, so the reader follows standard error alone and the callback is never called.
    reader_ = std::thread(&SSHChild::read, this, out[0], err[0]);
}

SSHChild::~SSHChild() {
    // Set before taking the lock, so that a write in progress stops before its next chunk instead
    // of sending the rest.
    inputClosed_ = true;
    {
        std::lock_guard lock(writeLock_);
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }
    {
        std::lock_guard lock(mutex_);
        // The child gets up to 40 waits of 50 ms, about two seconds, to act on SIGTERM before
        // SIGKILL. The last reap may block, as SIGKILL cannot be caught or ignored.
        if (!reap(false)) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 40 && !reap(false); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!reap(false)) {
                ::kill(pid_, SIGKILL);
                reap(true);
            }
        }
    }
    // Joined after `mutex_` is released, because the reader takes that lock to store errors and to
    // mark the end; joining under it would deadlock. For the same reason the child must not be
    // destroyed from its own output callback, which runs on that thread.
    if (reader_.joinable())
        reader_.join();
}

void SSHChild::read(int out, int err) {
    nameThisThread("tolvan.ssh");
    char chunk[16384];
    while (out >= 0 || err >= 0) {
        // poll() ignores negative descriptors and reports zero events for them, so a stream that
        // has ended can keep its slot.
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out : err;
            // Any event leads to a read, not just POLLIN: a hang-up may arrive alone, and the read
            // then returns 0 and closes the stream.
            if (fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // `fd` refers to `out` or `err`, so this also sets the loop's own variable to -1;
                // the loop ends once both are.
                SSHChildText::closeFD(fd);
                if (i == 0 && onOutput_)
                    onOutput_({});
                continue;
            }
            if (i == 0) {
                if (onOutput_)
                    onOutput_(std::string_view(chunk, static_cast<std::size_t>(n)));
            } else {
                // Only the tail is kept: a chatty or hostile far side cannot grow it without end.
                std::lock_guard lock(mutex_);
                errors_.append(chunk, static_cast<std::size_t>(n));
                // Drops the oldest bytes: 66000 held against the limit of 65536 removes the first
                // 464. The tail may therefore begin in the middle of a line or a character.
                if (errors_.size() > SystemSSH::errorTailBytes)
                    errors_.erase(0, errors_.size() - SystemSSH::errorTailBytes);
            }
        }
    }
    SSHChildText::closeFD(out);
    SSHChildText::closeFD(err);
    std::lock_guard lock(mutex_);
    // Set after the last callback has returned, so whoever sees the flag knows that all output has
    // been delivered.
    outputEnded_ = true;
}

void SSHChild::write(std::string_view bytes) {
    std::lock_guard lock(writeLock_);
    // Declared after the lock guard and so destroyed before it: the close happens with
    // `writeLock_` still held, on a normal return and on a throw alike.
    struct CloseWhenAsked {
        SSHChild& child;
        ~CloseWhenAsked() {
            if (child.inputClosed_ && child.input_ >= 0) {
                ::close(child.input_);
                child.input_ = -1;
            }
        }
    } closer{*this};
    while (!bytes.empty()) {
        if (input_ < 0 || inputClosed_)
            throw std::system_error(EPIPE, std::generic_category(), "write to ssh");
        // send() with MSG_NOSIGNAL works only on sockets; a pipe write after the child has gone
        // must fail with EPIPE rather than raise SIGPIPE, so the signal is blocked around it.
        sigset_t block, old;
        sigemptyset(&block);
        sigaddset(&block, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &block, &old);
        ssize_t n = ::write(input_, bytes.data(), bytes.size());
        // Saved at once, since the signal calls below may change errno.
        int code = errno;
        // A child that goes while a long write is under way leaves the write short and the
        // signal raised all the same: whatever this write raised is taken before the mask is
        // lifted, or it would end the process.
        sigset_t pending;
        sigemptyset(&pending);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            // A zero timeout makes sigtimedwait collect a pending signal without waiting for one.
            timespec zero{0, 0};
            while (sigtimedwait(&block, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (n < 0) {
            if (code == EINTR)
                continue;
            throw std::system_error(code, std::generic_category(), "write to ssh");
        }
        // A pipe may take part of the data; the loop goes on with the rest and checks again
        // whether the input was closed.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void SSHChild::closeInput() {
    inputClosed_ = true;
    // try_to_lock keeps this from waiting behind a write that is blocked on a full pipe.
    std::unique_lock lock(writeLock_, std::try_to_lock);
    if (lock.owns_lock() && input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

bool SSHChild::reap(bool block) {
    // An exit can be collected once, after which the system may give the pid to another process.
    // The stored status therefore answers later calls, and callers send a signal only after a
    // false result.
    if (status_)
        return true;
    int raw = 0;
    pid_t done;
    do
        done = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    // 0 means the child still runs. An error, such as no child left to wait for, is recorded as
    // status -1 and counts as exited, so waiting loops end.
    if (done != pid_)
        return done < 0 && (status_ = -1, true);
    // Exit code 255 stays 255; death by SIGTERM, signal 15, gives 143.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

bool SSHChild::running() {
    std::lock_guard lock(mutex_);
    return !reap(false);
}

std::optional<int> SSHChild::status() {
    std::lock_guard lock(mutex_);
    // Polls first, so an exit since the last call is seen; `status_` is not updated by itself.
    reap(false);
    return status_;
}

// Polls every 10 ms instead of blocking in waitpid, which would hold `mutex_` and stall the reader
// and terminate().
int SSHChild::wait() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (reap(false))
                return *status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void SSHChild::terminate() {
    std::lock_guard lock(mutex_);
    if (!reap(false))
        ::kill(pid_, SIGTERM);
}

std::string SSHChild::errors() {
    std::lock_guard lock(mutex_);
    return errors_;
}

// Watches the streams, not the process: a child may have exited while its last output is still
// being read. With 0 seconds it checks once. Without a limit it must not be called from the output
// callback, since the thread that sets the flag would be waiting for itself.
bool SSHChild::waitForOutputEnd(std::optional<double> seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds.value_or(0)));
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (outputEnded_)
                return true;
        }
        if (seconds && std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace tolvan
