/*
 * Turns requests from other threads into work on one SSH session, by way of a queue and a wake-up
 * pipe. The session's thread logs in while the session is blocking, then switches it to
 * non-blocking and loops: take the queued requests, poll, check the keep-alive, accept local
 * connections, and step the channels. A channel either feeds a LineBuffer or relays a local
 * socket, and both kinds go through the same open, exec and transfer steps. A failure anywhere in
 * login or in the loop surfaces as an exception, and the cleanup that follows settles the
 * promises, buffers and descriptors still held. The order matters there: new requests are refused
 * before the old ones are failed.
 */
#include "app/ssh/SSHConnection.hpp"

#include "app/ssh/LineBuffer.hpp"
#include "app/ssh/SSHChild.hpp"
#include "app/ssh/SSHTrace.hpp"
#include "app/ssh/SocketRelay.hpp"
#include "platform/ThreadName.hpp"

#include <libssh/libssh.h>
#include <libssh/server.h> // ssh_send_keepalive, which a client sends too

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tolvan {

namespace SSHConnectionText {

// The static local makes ssh_init run once even when several connections are constructed at the
// same time.
void initOnce() {
    static const int done = ssh_init();
    (void)done;
}

// Gives the key as its type name, a space and the base64 blob, for instance "ssh-ed25519 "
// followed by the blob. ECDSA keys take their name from the key itself because the name includes
// the curve.
std::string hostKeyText(ssh_session session) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || !key)
        throw SSHBridgeError::channel("the machine presented no host key");
    char* base64 = nullptr;
    int rc = ssh_pki_export_pubkey_base64(key, &base64);
    enum ssh_keytypes_e type = ssh_key_type(key);
    std::string name = type == SSH_KEYTYPE_ECDSA_P256 || type == SSH_KEYTYPE_ECDSA_P384 ||
                               type == SSH_KEYTYPE_ECDSA_P521
                           ? ssh_pki_key_ecdsa_name(key)
                           : ssh_key_type_to_char(type);
    // Freed before the export result is checked, so that the throw below does not leak the key;
    // the name is already a copy of its own.
    ssh_key_free(key);
    if (rc != SSH_OK || !base64)
        throw SSHBridgeError::channel("the machine's host key cannot be read");
    std::string text = name + " " + base64;
    ssh_string_free_char(base64);
    return text;
}

// Joins the names of the set bits with commas: public key and password together give "publickey,
// password". Bits not listed here are left out, and no known bit at all gives "none".
std::string methodsText(int methods) {
    std::string out;
    auto add = [&](int bit, const char* name) {
        if (methods & bit)
            out += out.empty() ? name : std::string(", ") + name;
    };
    add(SSH_AUTH_METHOD_PUBLICKEY, "publickey");
    add(SSH_AUTH_METHOD_PASSWORD, "password");
    add(SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive");
    add(SSH_AUTH_METHOD_HOSTBASED, "hostbased");
    add(SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic");
    return out.empty() ? "none" : out;
}

// The first call decides the status; later ones change nothing, so a teardown that comes twice
// cannot overwrite an exit status already recorded. A null end is accepted, since relays and some
// sessions have none.
void closeEnd(const std::shared_ptr<SessionEnd>& end, std::optional<int> status) {
    if (!end)
        return;
    {
        std::lock_guard hold(end->lock);
        if (end->closed)
            return;
        end->exited = status;
        end->closed = true;
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into a
    // held mutex.
    end->changed.notify_all();
}

/// True when the far side closed the channel or has sent what is still to be read (it closes a
/// channel whose output waits only once that is read, and refuses writes meanwhile).
bool farCommandEnded(ssh_channel channel) {
    // A poll gives a positive count when bytes wait and a negative value at end of file or on
    // error; either counts as ended here. Stream 0 is standard output, stream 1 standard error.
    return ssh_channel_is_closed(channel) || ssh_channel_poll(channel, 0) != 0 ||
           ssh_channel_poll(channel, 1) != 0;
}

// Called by libssh during the poll. It only notes the events in the short that userdata points to,
// so that short must stay at its address until the descriptor is removed from the event.
int recordEvent(socket_t, int revents, void* userdata) {
    *static_cast<short*>(userdata) |= static_cast<short>(revents);
    return 0;
}

} // namespace SSHConnectionText

// The predicate covers both a channel that closed before the wait began, which returns at once,
// and spurious wake-ups.
bool SessionEnd::waitClosed(double seconds) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, std::chrono::duration<double>(seconds),
                            [this] { return closed; });
}

std::string SessionEnd::errors() {
    std::lock_guard hold(lock);
    return tail;
}

// Empty both before the channel is gone and when it went without an exit status; waitClosed tells
// the two apart.
std::optional<int> SessionEnd::status() {
    std::lock_guard hold(lock);
    return exited;
}

// One channel's progress and buffers, touched only on the I/O thread. A channel from openSession
// has `lines` set and `local` at -1; one from accept has `local` set and no `lines`, and step
// chooses its path by these. A null `channel` after a step means it has ended and serve may erase
// it.
struct SSHConnection::Channel {
    enum class State { opening, execing, open };
    int id = 0;
    ssh_channel channel = nullptr;
    State state = State::opening;
    std::string command;
    // A line channel: standard output goes to the buffer; `opened` tells the caller.
    std::shared_ptr<LineBuffer> lines;
    std::shared_ptr<SessionEnd> end;
    std::optional<std::promise<int>> opened;
    // Bytes waiting for the channel's window, and the writes that wait for them.
    std::string out;
    // Running totals over the channel's life, not sizes of `out`. Writes of 100 and 50 bytes are
    // recorded with the marks 100 and 150, and the first is complete as soon as `written` reaches
    // 100.
    std::uint64_t written = 0, queued = 0;
    std::deque<std::pair<std::uint64_t, std::promise<void>>> writes;
    bool closing = false;
    // A relayed connection: the local socket and what waits to be written to it.
    int local = -1;
    short localEvents = 0;
    std::string label;
    // Until the far relay's first line has been accepted, its bytes gather in `answer`; from then
    // on they go to `toLocal`.
    bool answered = false;
    std::string answer;
    std::string toLocal;
    // Each direction ends on its own: localEOF and eofSent follow the local side's end to the far
    // side, remoteEOF and localShut follow the far side's end to the local socket.
    bool localEOF = false, eofSent = false, remoteEOF = false, localShut = false;
};

SSHConnection::SSHConnection(BridgeTarget target, DeviceKey key, HostKeyPins pins)
    : target_(std::move(target)), key_(std::move(key)), pins_(std::move(pins)) {
    SSHConnectionText::initOnce();
    // Non-blocking at both ends: the reader can drain until nothing is left, and a writer never
    // stalls on a full pipe, which is readable already and so wakes the loop anyway.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw SSHBridgeError::channel("cannot make a wake-up pipe");
}

std::shared_ptr<SSHConnection> SSHConnection::start(BridgeTarget target, DeviceKey key,
                                                    HostKeyPins pins) {
    auto connection =
        std::make_shared<SSHConnection>(std::move(target), std::move(key), std::move(pins));
    // The thread receives its own copy of the shared pointer, so the object and its pipe outlive
    // the loop that polls them, even if the caller drops its handle at once.
    std::thread(&SSHConnection::run, connection).detach();
    return connection;
}

SSHConnection::~SSHConnection() {
    ::close(wake_[0]);
    ::close(wake_[1]);
}

// Turns false as soon as close() is called, before the I/O thread has wound down.
bool SSHConnection::active() const {
    std::lock_guard lock(lock_);
    return !ended_ && !closing_;
}

// The stored exception is rethrown to recover its type. An error that is not an SSHBridgeError
// gives nothing, as does an end asked for through close().
std::optional<SSHBridgeError> SSHConnection::failure() const {
    std::lock_guard lock(lock_);
    if (!ended_ || closing_ || !failure_)
        return std::nullopt;
    try {
        std::rethrow_exception(failure_);
    } catch (const SSHBridgeError& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

// The flag is set before the byte is written, so the woken loop finds it. Login does not look at
// it: a close during login takes effect when login returns or fails.
void SSHConnection::close() {
    {
        std::lock_guard lock(lock_);
        closing_ = true;
    }
    char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
}

// A request is either queued or failed here. The check and the push share one lock with the end of
// runSession, so none can slip into the queue after it was emptied for the last time.
void SSHConnection::post(Request request) {
    {
        std::lock_guard lock(lock_);
        if (ended_ || closing_) {
            std::exception_ptr why =
                failure_ ? failure_
                         : std::make_exception_ptr(SSHBridgeError::channel("connection closed"));
            // Runs on the caller's thread with lock_ held, so a fail callback must not call back
            // into anything that takes lock_; the mutex is not recursive.
            request.fail(why);
            return;
        }
        requests_.push_back(std::move(request));
    }
    char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
}

// Only sets the channel up; step opens it and starts the command. The promise is shared because
// both callbacks need it and std::function requires copyable captures. Only one of the two ever
// runs.
std::future<int> SSHConnection::openSession(const std::string& command,
                                            std::shared_ptr<LineBuffer> lines,
                                            std::shared_ptr<SessionEnd> end) {
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> future = promise->get_future();
    post({[this, promise, command, lines, end] {
              auto channel = std::make_unique<Channel>();
              channel->id = nextID_++;
              channel->command = command;
              channel->lines = lines;
              channel->end = end;
              channel->opened.emplace(std::move(*promise));
              channel->channel = ssh_channel_new(static_cast<ssh_session>(session_));
              if (!channel->channel) {
                  channel->opened->set_exception(std::make_exception_ptr(
                      SSHBridgeError::channel(ssh_get_error(static_cast<ssh_session>(session_)))));
                  return;
              }
              // The id is copied out first because the next line moves the channel away.
              int id = channel->id;
              channels_[id] = std::move(channel);
          },
          [promise](std::exception_ptr error) { promise->set_exception(error); }});
    return future;
}

// Queues the bytes behind those already waiting, in the order of the calls. An empty write adds
// nothing to the total and completes once everything queued before it was taken.
std::future<void> SSHConnection::write(int id, std::string bytes) {
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> future = promise->get_future();
    post({[this, promise, id, bytes = std::move(bytes)] {
              auto found = channels_.find(id);
              if (found == channels_.end() || found->second->closing) {
                  promise->set_exception(
                      std::make_exception_ptr(SSHBridgeError::channel("the channel is closed")));
                  return;
              }
              Channel& channel = *found->second;
              channel.out += bytes;
              channel.queued += bytes.size();
              channel.writes.emplace_back(channel.queued, std::move(*promise));
          },
          [promise](std::exception_ptr error) { promise->set_exception(error); }});
    return future;
}

// An unknown id is ignored. The flag makes the next step end the channel before it sends anything,
// so bytes still in `out` are dropped and their writes fail. Nothing need be done when the request
// cannot run, as the connection's end closes its channels.
void SSHConnection::closeChannel(int id) {
    post({[this, id] {
              if (auto found = channels_.find(id); found != channels_.end())
                  found->second->closing = true;
          },
          [](std::exception_ptr) {}});
}

// The socket must be non-blocking, because accept() takes connections until there are none left
// and would otherwise hold up the whole I/O thread. If the request never runs, the descriptor is
// handed back in the same way as at the connection's end.
void SSHConnection::listen(int fd, const std::string& command, const std::string& label,
                           std::function<void(int)> ended) {
    post({[this, fd, command, label, ended] {
              listeners_[fd] = {command, label, ended};
          },
          [fd, ended](std::exception_ptr) {
              if (ended)
                  ended(fd);
              else
                  ::close(fd);
          }});
}

void SSHConnection::run(std::shared_ptr<SSHConnection> self) {
    nameThisThread("tolvan.sshlink");
    self->runSession();
}

// Login and loop, then the one cleanup for both, whichever way they ended. Nothing after the catch
// depends on how far the login came: a null session or empty maps simply leave less to do.
void SSHConnection::runSession() {
    ssh_session session = ssh_new();
    session_ = session;
    std::exception_ptr failure;
    try {
        if (!session)
            throw SSHBridgeError::channel("cannot make an SSH session");
        login();
        serve();
    } catch (...) {
        failure = std::current_exception();
        try {
            throw;
        } catch (const std::exception& error) {
            sshDebug(std::string("error: ") + error.what());
        }
    }
    std::deque<Request> pending;
    {
        // Setting ended_ and emptying the queue under one lock splits the requests cleanly:
        // earlier ones are failed below, later ones by post.
        std::lock_guard lock(lock_);
        ended_ = true;
        failure_ = failure ? failure
                           : std::make_exception_ptr(SSHBridgeError::channel("connection closed"));
        failure = failure_;
        pending.swap(requests_);
    }
    for (Request& request : pending)
        request.fail(failure);
    // Whoever still waits on a channel is released here: openers and writers get the failure,
    // readers see their buffer finish. The channels are freed before the session they belong to.
    for (auto& [id, channel] : channels_) {
        if (channel->opened)
            channel->opened->set_exception(failure);
        for (auto& write : channel->writes)
            write.second.set_exception(failure);
        if (channel->lines)
            channel->lines->finish();
        SSHConnectionText::closeEnd(channel->end, std::nullopt);
        if (channel->local >= 0)
            ::close(channel->local);
        if (channel->channel)
            ssh_channel_free(channel->channel);
    }
    channels_.clear();
    for (auto& [fd, listener] : listeners_) {
        if (listener.ended)
            listener.ended(fd);
        else
            ::close(fd);
    }
    listeners_.clear();
    if (session) {
        if (ssh_is_connected(session))
            ssh_disconnect(session);
        ssh_free(session);
    }
    session_ = nullptr;
    sshDebug("connection closed");
}

// Runs on a blocking session, so each libssh call returns a final result and not SSH_AGAIN. The
// host key is checked before any login request is sent. Returning means logged in; every other
// outcome throws.
void SSHConnection::login() {
    auto session = static_cast<ssh_session>(session_);
    long timeout = loginTimeout;
    int port = target_.port;
    bool no = false;
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no); // the user's ssh setup is not used
    ssh_options_set(session, SSH_OPTIONS_HOST, target_.host.c_str());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, target_.user.c_str());
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
    sshDebug("connecting " + target_.host + ":" + std::to_string(target_.port) + " as " +
             target_.user);
    if (ssh_connect(session) != SSH_OK)
        throw SSHBridgeError::channel(ssh_get_error(session));
    sshDebug("tcp connected");
    // The result of check is not used, so a refused key can stop the login only by an exception.
    HostKeyCheck(target_.host, target_.port, target_.hostKey, pins_)
        .check(SSHConnectionText::hostKeyText(session));
    // The server names the methods it accepts in its reply to this "none" request, so it must come
    // before ssh_userauth_list. A server that lets the user in without a key ends the login here,
    // with keyOffers_ still 0.
    int rc = ssh_userauth_none(session, nullptr);
    if (rc == SSH_AUTH_SUCCESS)
        return;
    if (rc == SSH_AUTH_ERROR)
        throw SSHBridgeError::channel(ssh_get_error(session));
    int methods = ssh_userauth_list(session, nullptr);
    sshDebug("server offers auth methods: " + SSHConnectionText::methodsText(methods));
    if (!(methods & SSH_AUTH_METHOD_PUBLICKEY)) {
        sshDebug("public key rejected");
        throw SSHBridgeError::authenticationFailed();
    }
    ssh_key key = nullptr;
    std::string text = DeviceIdentity::openSSHPrivateKey(key_);
    if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK)
        throw SSHBridgeError::channel("the device key cannot be used for SSH");
    // Counted before the offer is made, so an offer that fails is included.
    keyOffers_.fetch_add(1);
    rc = ssh_userauth_publickey(session, nullptr, key);
    ssh_key_free(key);
    if (rc == SSH_AUTH_ERROR)
        throw SSHBridgeError::channel(ssh_get_error(session));
    // Anything short of full success is a rejection, including a partial one where the server
    // wants a further method.
    if (rc != SSH_AUTH_SUCCESS) {
        sshDebug("public key rejected");
        throw SSHBridgeError::authenticationFailed();
    }
}

void SSHConnection::serve() {
    auto session = static_cast<ssh_session>(session_);
    // From here on libssh calls may answer SSH_AGAIN, which step takes as "try again on the next
    // pass". Without this, one slow channel would stall all the others.
    ssh_set_blocking(session, 0);
    ssh_event event = ssh_event_new();
    ssh_event_add_session(event, session);
    struct Watched {
        int fd;
        short* events;
    };
    // The poll callback holds pointers to these values. A std::map keeps its elements in place as
    // others are added, which a vector would not.
    std::map<int, short> listenerEvents;
    short wakeEvents = 0;
    auto lastProbe = std::chrono::steady_clock::now();
    // At rest the loop sleeps until the session, a socket or a request wakes it, or the keep-alive
    // has something to decide: a connection at rest wakes the app once per probe, not four times
    // a second.
    int idle = 250;
    for (;;) {
        // The queue is swapped out so that requests run without lock_; callers can go on posting
        // meanwhile.
        std::deque<Request> work;
        {
            std::lock_guard lock(lock_);
            if (closing_)
                break;
            work.swap(requests_);
        }
        for (Request& request : work)
            request.run();

        std::vector<Watched> watched;
        wakeEvents = 0;
        watched.push_back({wake_[0], &wakeEvents});
        for (auto& [fd, listener] : listeners_) {
            listenerEvents[fd] = 0;
            watched.push_back({fd, &listenerEvents[fd]});
        }
        for (auto& [id, channel] : channels_) {
            if (channel->local < 0)
                continue;
            channel->localEvents = 0;
            short interest = 0;
            // With relayWindow bytes waiting for the far side the local socket is no longer read,
            // so TCP slows the local sender down instead of `out` growing.
            if (!channel->localEOF && channel->out.size() < relayWindow)
                interest |= POLLIN;
            if (!channel->toLocal.empty())
                interest |= POLLOUT;
            // A socket with nothing to wait for is left out altogether: poll reports a hang-up
            // even when no events are asked for, which would keep waking the loop.
            if (interest) {
                ssh_event_add_fd(event, channel->local, interest, SSHConnectionText::recordEvent,
                                 &channel->localEvents);
                watched.push_back({channel->local, nullptr});
            }
        }
        ssh_event_add_fd(event, wake_[0], POLLIN, SSHConnectionText::recordEvent, &wakeEvents);
        for (auto& [fd, listener] : listeners_)
            ssh_event_add_fd(event, fd, POLLIN, SSHConnectionText::recordEvent,
                             &listenerEvents[fd]);
        // Channels still opening, or with bytes waiting for the window, are stepped often;
        // otherwise the loop sleeps until the session, a socket or a request wakes it.
        bool busy = false;
        for (auto& [id, channel] : channels_)
            busy = busy || channel->state != Channel::State::open || !channel->out.empty() ||
                   !channel->toLocal.empty() || channel->closing;
        ssh_event_dopoll(event, busy ? 10 : idle);
        // Registered anew on each pass, since the interest changes and a step may close the
        // socket; the event must not keep a descriptor that was closed.
        for (const Watched& w : watched)
            ssh_event_remove_fd(event, w.fd);
        if (wakeEvents) {
            char drain[64];
            // Draining cannot lose a request. One posted after the swap above is already in the
            // queue, and the queue is looked at again before the next poll.
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        // The event is a plain libssh handle with no owner to release it, so each way out of the
        // loop detaches the session and frees it first.
        if (!ssh_is_connected(session)) {
            ssh_event_remove_session(event, session);
            ssh_event_free(event);
            throw SSHBridgeError::channel(closedByMachine);
        }
        try {
            idle = keepAlive(lastProbe);
        } catch (...) {
            ssh_event_remove_session(event, session);
            ssh_event_free(event);
            throw;
        }
        for (auto& [fd, events] : listenerEvents)
            if (events && listeners_.count(fd))
                accept(fd);
        listenerEvents.clear();
        // Each channel is stepped on every pass, whatever woke the loop, because step finds out
        // for itself what can move. Connections just accepted get their first step here too.
        for (auto it = channels_.begin(); it != channels_.end();) {
            step(*it->second);
            if (!it->second->channel)
                it = channels_.erase(it);
            else
                ++it;
        }
    }
    ssh_event_remove_session(event, session);
    ssh_event_free(event);
}

// Returns how long the loop may sleep. If the machine falls silent, the probes go out at about 5
// and 10 quiet seconds, and at 15 the connection is given up.
int SSHConnection::keepAlive(std::chrono::steady_clock::time_point& lastProbe) {
    auto session = static_cast<ssh_session>(session_);
    // The kernel knows when the machine last sent anything on the connection, whatever libssh
    // did with it; a server that runs answers every probe, so a long quiet means it stopped.
    tcp_info info{};
    socklen_t size = sizeof info;
    // Without the kernel's figures no silence can be judged, so it just looks again in 250 ms.
    if (::getsockopt(ssh_get_fd(session), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return 250;
    // tcpi_last_data_recv counts milliseconds since data last arrived.
    const double quiet = info.tcpi_last_data_recv / 1000.0;
    if (quiet >= aliveLimit) {
        sshDebug("no answer for " + std::to_string(static_cast<int>(quiet)) + " s");
        throw SSHBridgeError::channel("the machine is not responding");
    }
    const auto now = std::chrono::steady_clock::now();
    const double sinceProbe = std::chrono::duration<double>(now - lastProbe).count();
    // The next moment something is to be decided: a probe due, or the machine given up.
    auto until = [](double seconds) {
        // The extra 10 ms puts the wake-up just past the moment, not just short of it. Two quiet
        // seconds leave 3 to go and give 3010; a full 5 seconds would give 5010 and is cut to
        // 5000.
        return std::clamp(static_cast<int>(seconds * 1000) + 10, 10, 5000);
    };
    if (quiet < aliveInterval)
        return until(aliveInterval - quiet);
    // Already quiet, but a probe went out recently. With 6 quiet seconds and the last probe 1
    // second ago, the nearer of 4 and 9 seconds wins and the sleep is 4010 ms.
    if (sinceProbe < aliveInterval)
        return until(std::min(aliveInterval - sinceProbe, aliveLimit - quiet));
    lastProbe = now;
    // libssh sends a probe only once the answer to the one before was taken in, which the
    // first call does; the second then sends. While an answer is still awaited neither sends.
    ssh_send_keepalive(session);
    ssh_send_keepalive(session);
    sshDebug("keep-alive sent");
    return until(std::min(aliveInterval, aliveLimit - quiet));
}

// Takes every connection that waits, since one wake-up may stand for several, and stops at the
// first accept4 that fails. Each becomes a channel in the opening state; its socket is
// non-blocking because step reads it without asking whether it is ready.
void SSHConnection::accept(int listener) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        const Listener& served = listeners_.at(listener);
        // A peer whose user cannot be found out is refused like a stranger.
        auto owner = loopbackPeerUser(fd);
        if (!owner || *owner != ::getuid()) {
            // The forward serves this user only: another local user must not reach the
            // machine's loopback servers through it.
            sshDebug("relay refused: a connection from another user on " + served.label);
            ::close(fd);
            continue;
        }
        auto channel = std::make_unique<Channel>();
        channel->id = nextID_++;
        channel->command = served.command;
        channel->local = fd;
        channel->label = served.label;
        channel->channel = ssh_channel_new(static_cast<ssh_session>(session_));
        if (!channel->channel) {
            ::close(fd);
            continue;
        }
        channels_[channel->id] = std::move(channel);
    }
}

// Settles everything that hangs on the channel and frees it. The null `channel` left behind tells
// serve to erase the entry, so a caller in step must return at once and not touch the libssh
// channel again.
void SSHConnection::endChannel(Channel& channel, const std::string& why) {
    if (channel.opened) {
        channel.opened->set_exception(std::make_exception_ptr(SSHBridgeError::channel(why)));
        // A promise can be set only once; dropping it keeps the connection's cleanup from setting
        // it a second time.
        channel.opened.reset();
    }
    for (auto& write : channel.writes)
        write.second.set_exception(std::make_exception_ptr(SSHBridgeError::channel(why)));
    channel.writes.clear();
    if (channel.lines)
        channel.lines->finish();
    std::optional<int> status;
    // Once the far side closed the channel its exit status, when it sent one, is known: asking
    // then does not wait.
    if (channel.end && channel.channel && ssh_channel_is_closed(channel.channel))
        if (int code = ssh_channel_get_exit_status(channel.channel); code >= 0)
            status = code;
    SSHConnectionText::closeEnd(channel.end, status);
    channel.end.reset();
    if (channel.local >= 0)
        ::close(channel.local);
    channel.local = -1;
    if (channel.channel) {
        // A channel that never reached the open state is only freed, without a close of its own.
        if (channel.state == Channel::State::open && ssh_channel_is_open(channel.channel))
            ssh_channel_close(channel.channel);
        ssh_channel_free(channel.channel);
    }
    channel.channel = nullptr;
}

// Sends in order and erases what the socket took. A full socket is no failure: it returns true
// with bytes left over, and these make serve wait for POLLOUT.
bool SSHConnection::flushLocal(Channel& channel) {
    while (channel.local >= 0 && !channel.toLocal.empty()) {
        // Without MSG_NOSIGNAL, a local program that has gone away would raise SIGPIPE, which by
        // default kills the process.
        ssize_t n = ::send(channel.local, channel.toLocal.data(), channel.toLocal.size(),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            channel.toLocal.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Moves one channel as far as it can go without waiting. The states fall through, so a channel
// whose answers are already in can open, start its command and carry data in one pass. Bytes are
// read before the far side's end is judged, so output that came with the close is not lost.
void SSHConnection::step(Channel& channel) {
    auto session = static_cast<ssh_session>(session_);
    if (channel.closing) {
        endChannel(channel, "the channel is closed");
        return;
    }
    if (channel.state == Channel::State::opening) {
        // After SSH_AGAIN the same call is repeated on the next pass and picks up the request
        // already sent; the state must therefore advance only on a final answer.
        int rc = ssh_channel_open_session(channel.channel);
        if (rc == SSH_AGAIN)
            return;
        if (rc != SSH_OK) {
            std::string why = ssh_get_error(session);
            if (channel.local >= 0)
                sshDebug("tunnel channel to " + channel.label + ": " + why);
            endChannel(channel, why);
            return;
        }
        channel.state = Channel::State::execing;
    }
    if (channel.state == Channel::State::execing) {
        int rc = ssh_channel_request_exec(channel.channel, channel.command.c_str());
        if (rc == SSH_AGAIN)
            return;
        // A command that ended at once (one that cannot be found) may close the channel before
        // the answer to its start is taken in: it ran, and what it said is read as for any end.
        const bool ranAndEnded = rc != SSH_OK && channel.lines && channel.end &&
                                 SSHConnectionText::farCommandEnded(channel.channel);
        if (rc != SSH_OK && !ranAndEnded) {
            endChannel(channel, ssh_get_error(session));
            return;
        }
        channel.state = Channel::State::open;
        if (channel.local >= 0)
            sshDebug("tunnel channel to " + channel.label + ": open");
        else
            sshDebug("channel open, exec " + channel.command);
        if (channel.opened) {
            channel.opened->set_value(channel.id);
            // Cleared so that endChannel does not set a promise that already has its value, which
            // would throw.
            channel.opened.reset();
        }
    }

    // To the far side.
    if (channel.local >= 0 && !channel.localEOF && channel.out.size() < relayWindow) {
        // One chunk per pass keeps a busy relay from starving the others. The size was checked
        // before reading, so `out` can pass the limit by less than a chunk: 262143 waiting bytes
        // may become 294911.
        char chunk[32768];
        ssize_t n = ::recv(channel.local, chunk, sizeof chunk, 0);
        if (n > 0)
            channel.out.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0)
            channel.localEOF = true;
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            endChannel(channel, "the local connection failed");
            return;
        }
    }
    while (!channel.out.empty()) {
        // The window is what the far side will still accept. With 100000 bytes waiting and a
        // window of 40000, the loop sends 32768, then 7232, and leaves 60000 for a later pass.
        std::size_t n = std::min<std::size_t>(
            {channel.out.size(), ssh_channel_window_size(channel.channel), 32768});
        if (n == 0)
            break;
        int rc = ssh_channel_write(channel.channel, channel.out.data(), static_cast<uint32_t>(n));
        if (rc < 0 && channel.lines && channel.end &&
            SSHConnectionText::farCommandEnded(channel.channel)) {
            // The far command ended before it read this: the writes fail, and what it said as
            // it ended is still read below.
            const std::string why = ssh_get_error(session);
            for (auto& write : channel.writes)
                write.second.set_exception(std::make_exception_ptr(SSHBridgeError::channel(why)));
            channel.writes.clear();
            channel.out.clear();
            break;
        }
        if (rc < 0) {
            endChannel(channel, ssh_get_error(session));
            return;
        }
        if (rc == 0)
            break;
        channel.out.erase(0, static_cast<std::size_t>(rc));
        channel.written += static_cast<std::uint64_t>(rc);
    }
    // Marks rise in queue order, so checking the front is enough. One large send can complete
    // several writes, and a write sent in parts completes with its last part.
    while (!channel.writes.empty() && channel.writes.front().first <= channel.written) {
        channel.writes.front().second.set_value();
        channel.writes.pop_front();
    }
    // The end of file waits until `out` is empty, because no data may follow it on the channel.
    if (channel.local >= 0 && channel.localEOF && channel.out.empty() && !channel.eofSent) {
        ssh_channel_send_eof(channel.channel);
        channel.eofSent = true;
    }

    // From the far side.
    char chunk[32768];
    for (;;) {
        if (channel.local >= 0 && channel.toLocal.size() >= relayWindow)
            break; // the local reader is slow: leave the rest in the SSH window
        int n = ssh_channel_read_nonblocking(channel.channel, chunk, sizeof chunk, 0);
        if (n == SSH_ERROR) {
            endChannel(channel, ssh_get_error(session));
            return;
        }
        if (n <= 0)
            break;
        std::string_view bytes(chunk, static_cast<std::size_t>(n));
        sshDebug([&] { return "received " + std::to_string(n) + " bytes"; });
        if (channel.lines) {
            channel.lines->append(bytes);
        } else if (channel.answered) {
            channel.toLocal.append(bytes);
            if (!flushLocal(channel)) {
                endChannel(channel, "the local connection failed");
                return;
            }
        } else {
            // The first line may arrive in pieces, so it is gathered until a newline shows up.
            // Nothing reaches the local socket before that line has proved to be "ok".
            channel.answer.append(bytes);
            std::size_t newline = channel.answer.find('\n');
            if (newline == std::string::npos) {
                // Only a line still without its newline is measured: 4096 bytes may go on waiting,
                // 4097 are refused.
                if (channel.answer.size() > relayAnswerLimit) {
                    sshDebug("relay refused: an over-long answer");
                    endChannel(channel, "relay refused");
                    return;
                }
                continue;
            }
            std::string first = SystemSSH::validText(channel.answer.substr(0, newline));
            if (first != "ok") {
                sshDebug("relay refused: " + first);
                endChannel(channel, "relay refused");
                return;
            }
            channel.answered = true;
            // What follows the newline is already relayed data: "ok\nabc" leaves "abc" for the
            // local socket, which the flush further down sends.
            channel.toLocal.append(channel.answer, newline + 1);
            channel.answer.clear();
        }
    }
    // Read even when there is no `end` to fill, as unread error output would use up the window it
    // shares with standard output.
    for (;;) {
        int n = ssh_channel_read_nonblocking(channel.channel, chunk, sizeof chunk, 1);
        if (n <= 0)
            break;
        sshDebug([&] {
            return "stderr: " + SystemSSH::validText(std::string_view(chunk, std::size_t(n)));
        });
        if (channel.end) {
            // Its tail says why the command ended; a far side that writes without end is not
            // kept whole.
            std::lock_guard hold(channel.end->lock);
            std::string& tail = channel.end->tail;
            tail.append(chunk, static_cast<std::size_t>(n));
            // Cut from the front, so the newest bytes stay.
            if (tail.size() > SystemSSH::errorTailBytes)
                tail.erase(0, tail.size() - SystemSSH::errorTailBytes);
        }
    }
    // Needed besides the flush in the read loop: it sends the data that came with the answer line,
    // and retries bytes left from an earlier pass when nothing new has arrived.
    if (!flushLocal(channel)) {
        endChannel(channel, "the local connection failed");
        return;
    }
    bool remoteDone = ssh_channel_is_eof(channel.channel) || ssh_channel_is_closed(channel.channel);
    // An end of file with output still unread is not the end yet; the rest is taken on later
    // passes.
    if (remoteDone && ssh_channel_poll(channel.channel, 0) <= 0) {
        if (!channel.remoteEOF)
            sshDebug(std::string("channel event ") +
                     (ssh_channel_is_closed(channel.channel) ? "closed" : "end of output"));
        channel.remoteEOF = true;
        if (channel.lines) {
            // The reader learns of the end of output at once, but the channel stays until it is
            // closed, since the exit status may still be on its way. Until then this runs on each
            // pass, and endChannel calls it again, so finish() must bear repeated calls.
            channel.lines->finish();
            if (ssh_channel_is_closed(channel.channel))
                endChannel(channel, "the channel ended");
            return;
        }
        // Closes only the sending half, and only after the last byte went out. The local program
        // sees the end of the data and can still send its own.
        if (channel.toLocal.empty() && !channel.localShut && channel.local >= 0) {
            ::shutdown(channel.local, SHUT_WR);
            channel.localShut = true;
        }
        // A closed channel ends the relay once its last bytes were delivered. If the far side only
        // ended its output, the relay lives on until the local side has finished too and its end
        // of file was passed on.
        if (ssh_channel_is_closed(channel.channel) && channel.toLocal.empty())
            endChannel(channel, "the channel ended");
        else if (channel.localShut && channel.localEOF && channel.eofSent)
            endChannel(channel, "the relay ended");
    }
}

} // namespace tolvan
