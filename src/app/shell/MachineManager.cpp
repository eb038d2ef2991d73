/*
 * Starts the multiplexer server and tolvand on this computer, watches over them, and asks other
 * machines over ssh what they link to. startHub queues the first start on the hub queue; once both
 * answer, a repeating timer runs the same two ensure steps there, so start, ticks and the
 * hand-over in stop() never overlap. stop() raises `stopping_` first, which the waiting loops
 * check on each try, and then collects the children from that queue. The static functions further
 * down keep no state in the manager: they run ssh, parse what comes back and choose which links to
 * use. Their failures come back as an empty optional, with a reason where the caller can take one.
 */
#include "app/shell/MachineManager.hpp"

#include "app/shell/DaemonService.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/machines/MachineState.hpp"

#include "core/config/TolvanConfig.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/panex/PanexClient.hpp"
#include "panexkit/PanexCLI.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLocator.hpp"
#include "platform/Environment.hpp"

#include "app/ssh/HubOpener.hpp"
#include "app/ssh/SSHChild.hpp"
#include "app/ssh/TunnelOpener.hpp"
#include "platform/Files.hpp"
#include "platform/ThreadName.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tolvan {

namespace MachineManagerParts {

// Reads the configuration file anew at each call, so a changed session name counts from the next
// watchdog tick. An empty setting becomes nothing, which lets callers test for a session without
// comparing text.
std::optional<std::string> panexSession() {
    std::string session =
        TolvanConfig(TolvanConfig::defaultPath()).stringValue("general.panex_session");
    if (session.empty())
        return std::nullopt;
    return session;
}

bool pingPanex(const std::string& socket) {
    try {
        PanexClient(socket).request("ping", JSON::Object{}, 0.5);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool isExecutable(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// The /proc link names the running executable whatever the working directory or argv[0] is; an
// unreadable link gives an empty string.
std::string selfDirectory() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

/// The text without leading and trailing spaces and tabs, and line ends too when `lines`.
std::string trimBlanks(std::string_view text, bool lines) {
    // Line ends count as blanks only on request. For " a b \n" with `lines` false the leading
    // space goes, but the trailing "\n" stops the second loop at once and leaves "a b \n"; with
    // `lines` true the result is "a b". The loops test for empty before front() and back(), so an
    // all-blank text ends as "".
    auto blank = [lines](char c) {
        return c == ' ' || c == '\t' || (lines && (c == '\n' || c == '\r'));
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace MachineManagerParts

MachineManager::MachineManager() : tunnels_(newTunnels()), hubQueue_("tolvan.local-hub") {}

// Blocks queued on the hub queue hold a bare `this`, so the queue has to be waited for before the
// members go. After an explicit stop() this second call finds nothing left and returns early.
MachineManager::~MachineManager() {
    stop();
}

// Takes `lock_`, which is not recursive: code that already holds it must read `stopping_`
// directly, as startHub does when it makes the timer.
bool MachineManager::stopping() {
    std::lock_guard<std::mutex> guard(lock_);
    return stopping_;
}

std::string MachineManager::daemonSocket() {
    // TOLVAND_SOCKET names the socket the app and its tolvand child meet on; otherwise the
    // configuration's, else the data folder's default.
    std::string socket = TolvanConfig::expand(
        TolvanConfig(TolvanConfig::defaultPath()).stringValue("advanced.daemon_socket"));
    const char* env = std::getenv("TOLVAND_SOCKET");
    // A TOLVAND_SOCKET that is set but empty counts as unset.
    if (env && *env)
        return env;
    return socket.empty() ? TolvanPaths::daemonSocket() : socket;
}

bool MachineManager::pingDaemon(const std::string& socket, double timeout) {
    try {
        DaemonClient(socket).call("ping", JSON::Object{}, timeout);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string MachineManager::logFile(const std::string& name) {
    std::string folder = TolvanPaths::directory() + "/logs";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string path = folder + "/" + name + ".log";
    // Opened only so that the file exists with mode 0600 before another program writes to it.
    // Without O_TRUNC an existing log keeps its content. A failure is passed over and the path is
    // returned all the same.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    return path;
}

std::optional<std::string> MachineManager::daemonProgram() {
    std::string beside = MachineManagerParts::selfDirectory() + "/tolvand";
    if (MachineManagerParts::isExecutable(beside))
        return beside;
    // A build tree keeps the app in src/app/shell/ui and tolvand in src/tolvand.
    std::string sibling = MachineManagerParts::selfDirectory() + "/../../../tolvand/tolvand";
    // Folds the parent steps away: /b/src/app/shell/ui/../../../tolvand/tolvand becomes
    // /b/src/tolvand/tolvand.
    if (MachineManagerParts::isExecutable(sibling))
        return std::filesystem::weakly_canonical(sibling).string();
    const char* named = std::getenv("TOLVAND_PATH");
    if (named && MachineManagerParts::isExecutable(named))
        return std::string(named);
    return std::nullopt;
}

void MachineManager::startHub(std::optional<std::string> panex,
                              std::function<void(std::optional<std::string>)> completion) {
    // Each way out of this block calls `completion` once. A start that fails returns before the
    // timer is made, so nothing is watched until startHub is called again and succeeds.
    hubQueue_.async([this, panex, completion] {
        if (stopping()) {
            completion("cancelled");
            return;
        }
        try {
            ensurePanexServer(panex);
        } catch (const std::exception& error) {
            completion(std::string(error.what()));
            return;
        }
        ensureDaemon();
        // ensureDaemon returns nothing whether it succeeded or gave up, so this ping decides the
        // outcome.
        if (!pingDaemon(daemonSocket(), 1)) {
            completion(std::string("Tolvan's local daemon did not start."));
            return;
        }
        {
            // Testing `stopping_` and storing the timer under one lock closes the gap to stop():
            // either stop() finds the timer and cancels it, or the flag is already up and no timer
            // is made. The test of `hubTimer_` keeps a second startHub from adding a second
            // watchdog.
            std::lock_guard<std::mutex> guard(lock_);
            if (!hubTimer_ && !stopping_) {
                hubTimer_ = std::make_unique<Timer>(hubQueue_, [this, panex] {
                    if (stopping())
                        return;
                    // A multiplexer that will not start must not keep tolvand from being checked;
                    // the next tick tries again.
                    try {
                        ensurePanexServer(panex);
                    } catch (const std::exception&) {
                    }
                    ensureDaemon();
                });
                hubTimer_->scheduleRepeating(Timer::Clock::now() + std::chrono::seconds(5),
                                             std::chrono::seconds(5));
            }
        }
        completion(std::nullopt);
    });
}

// Uses `panexServer_` without a lock, so it may run only on the hub queue.
void MachineManager::ensurePanexServer(const std::optional<std::string>& panex) {
    std::optional<std::string> session = MachineManagerParts::panexSession();
    Environment environment = processEnvironment();
    std::string socket = panex::PanexLocator::socketPath(session, environment);
    // A server of ours that ended is reaped now, whether or not another one answers.
    bool ours = panexServer_ && panexServer_->isRunning();
    if (MachineManagerParts::pingPanex(socket))
        return;
    // A server of ours that runs but does not answer yet is given the wait below instead of a
    // second server beside it.
    if (!ours) {
        Environment sub = panex::PanexLocator::subprocessEnvironment(environment, socket, panex);
        // The server comes up on the socket the fleet and tolvand use: a session name would
        // win over PANEX_SOCKET_PATH and put it on that session's socket instead.
        std::optional<std::string> name;
        auto named = environment.find("PANEX_SOCKET_PATH");
        // The name stays empty in one case only: no session is configured and PANEX_SOCKET_PATH
        // holds a path. A configured session, or a missing or empty variable, gets a name.
        if (session || named == environment.end() || named->second.empty())
            name = panex::PanexLocator::sessionName(session, sub);
        panexServer_ = panex::PanexCLI::startSession(name, sub, panex);
    }
    // The sleeps alone add up to 4 s, and the pings come on top. Looking at the stop flag on each
    // try keeps stop(), which waits for this queue, from sitting through the whole loop.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (stopping())
            throw std::runtime_error("cancelled");
        if (MachineManagerParts::pingPanex(socket))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw panex::PanexError("panex_start",
                            "panex did not start. Check Tolvan's setup and try again.");
}

void MachineManager::ensureDaemon() {
    if (stopping())
        return;
    const std::string socket = daemonSocket();
    std::optional<std::string> program = daemonProgram();
    // The user's systemd service first: it keeps tolvand running after the app quits.
    if (DaemonService::usesService() && DaemonService::serviceInstalled()) {
        if (program)
            DaemonService::refreshIfStale(socket, *program);
        if (!pingDaemon(socket, 1))
            DaemonService::systemctl("start");
        // A service that never answers does not end the attempt: after 40 tries control falls
        // through to starting a child. With each ping using its full second that takes about 44 s.
        for (int attempt = 0; attempt < 40 && !stopping(); ++attempt) {
            if (pingDaemon(socket, 1))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    reapEndedChildren();
    // Without a service this is the first ping, so a daemon that something else started is found
    // here and no child is launched to compete for its socket.
    if (pingDaemon(socket, 2))
        return;
    if (!program)
        return;
    // Its log goes to the data folder's logs/tolvand.log (tolvand appends there itself).
    auto child = std::make_unique<Process>(
        *program, std::vector<std::string>{"--log", logFile("tolvand"), "--socket", socket});
    // Both streams are discarded, so whatever tolvand prints outside its own log is lost.
    child->setStandardOutput(Process::Output::null);
    child->setStandardError(Process::Output::null);
    try {
        // A failed start is not reported from here; startHub notices it by its ping, and the
        // watchdog comes back to it at the next tick.
        child->start();
    } catch (const std::exception&) {
        return;
    }
    {
        // stop() empties this map from a block on the hub queue, hence after this function has
        // returned. A child stored while the app is already stopping is therefore still collected
        // and ended.
        std::lock_guard<std::mutex> guard(lock_);
        processes_["local"] = std::move(child);
    }
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (stopping())
            return;
        if (pingDaemon(socket, 1))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void MachineManager::reapEndedChildren() {
    std::lock_guard<std::mutex> guard(lock_);
    // isRunning() reaps a child that ended; one killed while another daemon answers the socket
    // would otherwise stay a zombie for the app's life.
    std::erase_if(processes_, [](const auto& entry) { return !entry.second->isRunning(); });
}

void MachineManager::stop() {
    std::unique_ptr<Timer> timer;
    std::map<std::string, std::unique_ptr<Process>> processes;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Leaves early only when an earlier stop has already taken the timer and the children; the
        // flag alone would not prove that.
        if (stopping_ && processes_.empty() && !hubTimer_)
            return;
        stopping_ = true;
        timer = std::move(hubTimer_);
    }
    // Cancelled after `lock_` is released, because a tick may be waiting for that lock in
    // stopping().
    if (timer)
        timer->cancel();
    std::unique_ptr<Process> panexServer;
    // Waits for a start or tick in progress, which gives up at its next look at `stopping_`.
    // Taking the children any earlier could miss one that was just being launched.
    hubQueue_.sync([&] {
        std::lock_guard<std::mutex> guard(lock_);
        processes = std::move(processes_);
        panexServer = std::move(panexServer_);
    });
    // The multiplexer server outlives the app: the agents in its panes go on working after the
    // app quits. It stays a child until now only so that one that ends is reaped.
    if (panexServer)
        panexServer->detach();
    // Ending and waiting happen outside `lock_`, since wait() blocks until the child has exited.
    for (auto& [name, process] : processes)
        if (process->isRunning()) {
            process->terminate();
            process->wait();
        }
    stopTunnels();
}

// Machines beyond this computer ---------------------------------------------------------------

std::optional<MachineManager::HubListing>
MachineManager::parseHubListing(const std::string& output) {
    // Splits at the first line end only, so the machine list keeps its own lines. "Mini.local\n"
    // and a list give the name "mini" and that list; a lone "\n" leaves two empty pieces, both
    // dropped, and so no listing.
    std::vector<std::string> pieces;
    std::size_t end = output.find('\n');
    pieces.push_back(output.substr(0, end));
    if (end != std::string::npos)
        pieces.push_back(output.substr(end + 1));
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    if (pieces.empty())
        return std::nullopt;
    std::string first = MachineManagerParts::trimBlanks(pieces[0], false);
    HubListing listing;
    // A first line made only of blanks or dots has no part before a dot to use as a name, so it is
    // kept as it came.
    if (first.empty() || first.find_first_not_of('.') == std::string::npos) {
        listing.name = pieces[0];
    } else {
        listing.name = first.substr(0, first.find('.'));
        std::transform(listing.name.begin(), listing.name.end(), listing.name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    // A hub that printed its name and no list still counts as an answer; the parser then gets an
    // empty text.
    listing.machines = MachineLink::parse(pieces.size() > 1 ? pieces[1] : std::string());
    return listing;
}

std::optional<MachineManager::HubListing>
MachineManager::hubMachines(const std::string& hub, std::string* refusal, const std::string& ssh) {
    std::vector<std::string> arguments;
    try {
        // One ssh session runs both commands, giving the name line and then the list that
        // parseHubListing expects. The semicolon lets the list run even when hostname fails.
        arguments = HubOpener::arguments(
            hub, "hostname -s; " + panex::PanexLocator::remoteExecScript({"machine", "list"}));
    } catch (const std::exception& error) {
        if (refusal)
            *refusal = error.what();
        return std::nullopt;
    }
    Process process(ssh.empty() ? SystemSSH::executable : ssh, arguments);
    process.setStandardOutput(Process::Output::pipe);
    process.setStandardError(Process::Output::pipe);
    try {
        process.start();
    } catch (const std::exception& error) {
        if (refusal)
            *refusal = std::string("cannot run ssh: ") + error.what();
        return std::nullopt;
    }
    // ssh's complaint (a host key that changed, a refused key) is read beside the output, so
    // that neither pipe can fill while the other is read.
    std::string complaint;
    // `complaint` belongs to this thread until the join below, which is why it needs no lock and
    // must not be read sooner.
    std::thread errors([&] {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(process.errorFD(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            complaint.append(buffer, static_cast<std::size_t>(n));
            // Keeps the tail, where the last line is, and bounds the memory: at 69096 bytes the
            // first 52712 are dropped and 16384 remain.
            if (complaint.size() > 65536)
                complaint.erase(0, complaint.size() - 16384);
        }
    });
    std::string output = process.readAllOutput();
    errors.join();
    const int status = process.wait();
    if (status == 0) {
        std::optional<HubListing> listing = parseHubListing(output);
        if (!listing && refusal)
            *refusal = "the hub answered nothing";
        return listing;
    }
    // ssh exits with 255 for its own errors and otherwise passes on the remote command's status,
    // hence the two fallback texts when it printed nothing.
    if (refusal) {
        std::string last;
        std::size_t end = complaint.find_last_not_of(" \r\n");
        // Cuts out the last line that is not blank. In "a\nbad\r\n" `end` is 4, the "d", and
        // `start` is 1, so three characters from index 2 give "bad". Without a line end before it
        // the cut begins at 0.
        if (end != std::string::npos) {
            std::size_t start = complaint.rfind('\n', end);
            last = complaint.substr(start == std::string::npos ? 0 : start + 1,
                                    end + 1 - (start == std::string::npos ? 0 : start + 1));
            // Control characters are removed so that the reason can be shown as plain text; the
            // unsigned type keeps bytes from 0x80 up, as in UTF-8, from comparing as negative and
            // being dropped.
            std::erase_if(last, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
        }
        *refusal = !last.empty()   ? last
                   : status == 255 ? "ssh could not connect"
                                   : "ssh exited with status " + std::to_string(status);
    }
    return std::nullopt;
}

std::optional<std::string> MachineManager::panexConfigText(const std::string& hub) {
    if (!hub.empty()) {
        // run() reports its own failures as nothing; the catch is for a destination that HubOpener
        // refuses by throwing.
        try {
            return run("/usr/bin/ssh",
                       HubOpener::arguments(hub, panex::PanexLocator::remoteConfigScript()));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    try {
        return readFile(panex::PanexLocator::configPath(processEnvironment()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<MachineManager::HubListing>
MachineManager::awaitHubMachines(const std::string& hub, const std::function<bool()>& alive,
                                 const std::function<void(const std::string& refusal)>& refused,
                                 const std::string& ssh, const std::function<bool()>& linked) {
    std::optional<double> delay;
    std::string refusal;
    while (alive()) {
        // Only a link that connects after an ask began cuts the wait after it short: one that
        // stayed up while the ask failed would otherwise have the hub asked without pause.
        const bool wasLinked = linked && linked();
        // A listing that arrives is returned without asking `alive` again, so a caller that was
        // cancelled during the ask has to check for itself.
        if (std::optional<HubListing> listing = hubMachines(hub, &refusal, ssh))
            return listing;
        // `delay` is empty only after the first failure, so later refusals, even with another
        // reason, are not passed on.
        if (!delay)
            refused(refusal);
        delay = nextListingDelay(delay);
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(*delay);
        // Sleeping in steps of 250 ms lets a cancel or a returning link be noticed within about
        // that time instead of after the full 5 or 10 s.
        while (std::chrono::steady_clock::now() < until) {
            if (!alive())
                return std::nullopt;
            if (!wasLinked && linked && linked())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    return std::nullopt;
}

std::function<bool()> MachineManager::watchHubLink(Fleet& fleet, const std::string& hub) {
    // The returned function owns the flag and the observer holds it weakly, so dropping the
    // function turns the observer off. The flag starts false and moves only when the fleet next
    // reports its machines, even for a hub that is connected already. It is atomic because the
    // reader may be on another thread.
    auto linked = std::make_shared<std::atomic<bool>>(false);
    // The fleet keeps its observers for good: this one does nothing once nobody reads the flag.
    fleet.addObserver([&fleet, hub, watched = std::weak_ptr(linked)](FleetProperty property) {
        if (property != FleetProperty::machines)
            return;
        if (auto flag = watched.lock()) {
            const MachineState* state = fleet.machine(hub);
            *flag = state != nullptr && state->connected();
        }
    });
    return [linked] { return linked->load(); };
}

double MachineManager::nextListingDelay(std::optional<double> previous) {
    // As short as the tunnels' longest wait: with the ask itself and the links' first try, the
    // machines behind a hub that is back are linked within 30 s.
    return previous ? 10.0 : 5.0;
}

std::string MachineManager::sshTarget(const std::string& target) {
    return target.starts_with("ssh://") ? target.substr(6) : target;
}

bool MachineManager::usableTarget(const std::string& target) {
    // ssh would read a destination that begins with "-" as an option.
    if (target.empty() || target.front() == '-')
        return false;
    return std::none_of(target.begin(), target.end(),
                        [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

bool MachineManager::isThisMac(const MachineLink& link, const std::string& local,
                               const std::optional<std::string>& tailnet) {
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    std::string host = sshTarget(link.target);
    if (std::size_t at = host.rfind('@'); at != std::string::npos)
        host = host.substr(at + 1);
    host = lower(host);
    return lower(link.label) == local || host == local || host.starts_with(local + ".") ||
           (tailnet && host == *tailnet);
}

std::optional<std::string> MachineManager::tailnetAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, and the cast below holds for
        // AF_INET entries only, so both tests come first.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        std::uint32_t value = ntohl(address->sin_addr.s_addr);
        if ((value >> 24) == 100 && ((value >> 16) & 0xff) >= 64 && ((value >> 16) & 0xff) <= 127) {
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
                found = std::string(text);
        }
    }
    ::freeifaddrs(list);
    return found;
}

std::vector<MachineLink>
MachineManager::linksToAdd(const std::vector<MachineLink>& links,
                           const std::vector<std::string>& excluded,
                           const std::function<bool(const MachineLink&)>& here) {
    std::vector<MachineLink> out;
    // Labels are compared exactly, case included. `here` is asked last, so only for links that are
    // enabled and not excluded.
    for (const MachineLink& link : links)
        if (link.enabled &&
            std::find(excluded.begin(), excluded.end(), link.label) == excluded.end() &&
            !here(link))
            out.push_back(link);
    return out;
}

std::optional<std::string> MachineManager::remoteHomeOf(const std::optional<std::string>& output) {
    // Line ends are trimmed too, because echo ends its output with one. A failed lookup becomes
    // the empty text and goes through the same path check.
    std::string home = output ? MachineManagerParts::trimBlanks(*output, true) : std::string();
    // Only a plain absolute path goes into the forward's argument.
    if (!SystemSSH::plainPath(home))
        return std::nullopt;
    return home;
}

std::optional<std::string> MachineManager::run(const std::string& program,
                                               const std::vector<std::string>& arguments) {
    Process process(program, arguments);
    process.setStandardOutput(Process::Output::pipe);
    process.setStandardError(Process::Output::null);
    try {
        process.start();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The output is read to its end before the wait: a child blocked on a full pipe would never
    // exit. With standard error discarded there is one pipe, so no second reader is needed as in
    // hubMachines.
    std::string output = process.readAllOutput();
    if (process.wait() != 0)
        return std::nullopt;
    return output;
}

} // namespace tolvan
