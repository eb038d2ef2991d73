/*
 * Finds the current user's listening TCP ports by joining two views of /proc: the socket tables
 * give inode to port, and the descriptor links of each process give inode to pid. scan() drives it
 * all: it keeps one listener per port, drops known background programs, then examines the
 * remaining ones in parallel. A candidate becomes a server only after its executable passes
 * isSystem() and its port answers a HEAD request; its label and folder are worked out last. Files
 * and links that can't be read come back as empty strings, so a process that ends during the scan
 * raises no error.
 */
#include "core/daemon/ServerScan.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/daemon/relays/LoopbackRelay.hpp"
#include "platform/Environment.hpp"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace tolvan {

// These four keys are the ones decode() requires, so a key renamed here must be renamed there too.
JSON LocalServer::encode() const {
    return JSON::Object{{"folder", folder}, {"pid", pid}, {"port", port}, {"program", program}};
}

LocalServer LocalServer::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "LocalServer");
    return {coding::requiredInt(o, "port"), coding::requiredString(o, "program"),
            coding::requiredString(o, "folder"), coding::requiredInt(o, "pid")};
}

namespace ServerScan {

namespace {

struct Listener {
    int port;
    long pid;
    std::string command;
};

// Whole process names, compared exactly and with case by scan() before a port is probed.
const std::set<std::string>& skipped() {
    static const std::set<std::string> names{"tolvand",          "Tolvan",   "sshd",
                                             "ControlCenter",    "rapportd", "sharingd",
                                             "AirPlayXPCHelper", "remoted",  "identityservicesd",
                                             "launchd",          "cupsd"};
    return names;
}

// Reads to the end of the stream instead of asking for a size, since files in /proc report a size
// of zero. A file that cannot be opened gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(std::string text) {
    // The cast matters: isspace() is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    return text.substr(start);
}

std::string linkTarget(const std::string& path) {
    char buffer[4096];
    // readlink() writes no terminating zero, so the string is built from the returned length. A
    // failure gives an empty string, which isSystem() answers with false and folder() with "".
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

/// Listening sockets of this user: socket inode to port, from /proc/net/tcp and tcp6.
std::map<unsigned long, int> listeningInodes() {
    std::map<unsigned long, int> inodes;
    uid_t self = ::getuid();
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(readText(table));
        std::string line;
        // The first line of each table holds the column titles.
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits;
            unsigned long uid = 0, timeout = 0, inode = 0;
            // The inode is the tenth column, so those before it are read only to reach it. A line
            // where any of the ten fails to parse is passed over.
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid >> timeout >> inode))
                continue;
            // 0A is the kernel's hexadecimal code for the LISTEN state; connections in other
            // states share the table.
            if (state != "0A" || uid != self)
                continue;
            std::size_t colon = local.rfind(':');
            if (colon == std::string::npos)
                continue;
            // The port follows the colon in hexadecimal: "0100007F:1F90" gives 1F90, which is
            // 8080.
            int port = static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16));
            inodes.emplace(inode, port);
        }
    }
    return inodes;
}

std::vector<Listener> listeners() {
    std::map<unsigned long, int> inodes = listeningInodes();
    std::vector<Listener> out;
    // Without a listening socket there is nothing to match, so the walk over every process is
    // spared.
    if (inodes.empty())
        return out;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return out;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Only directories named wholly by a positive number are processes. "self" parses as 0 and
        // is dropped, and a name with anything after its digits leaves `end` short of the
        // terminator.
        if (pid <= 0 || *end != '\0')
            continue;
        std::string fdDir = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        // The descriptor directory can't be opened when the process has ended or belongs to
        // someone this user may not inspect.
        if (!fds)
            continue;
        std::string command = trimmed(readText("/proc/" + std::string(entry->d_name) + "/comm"));
        while (dirent* fd = ::readdir(fds)) {
            std::string target = linkTarget(fdDir + "/" + fd->d_name);
            if (!target.starts_with("socket:["))
                continue;
            // A socket link reads "socket:[48213]"; the 8 characters before the number are skipped
            // and parsing stops at the bracket.
            unsigned long inode = std::strtoul(target.c_str() + 8, nullptr, 10);
            // One port can be pushed several times, by processes that share an inherited socket or
            // by separate IPv4 and IPv6 sockets. scan() reduces these to one.
            if (auto found = inodes.find(inode); found != inodes.end())
                out.push_back({found->second, pid, command});
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return out;
}

std::vector<std::string> arguments(long pid) {
    std::string raw = readText("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> out;
    std::string current;
    for (char c : raw) {
        // The kernel separates arguments with zero bytes, but a process may overwrite its title
        // with a single string, so spaces split as well: "next dev" becomes "next" and "dev".
        // Empty pieces are dropped.
        if (c == '\0' || c == ' ') {
            if (!current.empty())
                out.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

std::string lastComponent(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Tries the most telling clue first and returns at the first hit: a known tool, a package under
// node_modules, a Python module, then the process name or a script file. Arguments are compared by
// last path component, so "node /app/node_modules/.bin/vite dev" gives the names node, vite, dev
// and the label "vite dev".
std::string program(const std::string& command, const std::vector<std::string>& args) {
    static const std::vector<std::string> known{"vite",
                                                "next",
                                                "nuxt",
                                                "astro",
                                                "remix",
                                                "webpack",
                                                "webpack-dev-server",
                                                "parcel",
                                                "storybook",
                                                "svelte-kit",
                                                "esbuild",
                                                "wrangler",
                                                "serve",
                                                "http-server",
                                                "rails",
                                                "puma",
                                                "uvicorn",
                                                "gunicorn",
                                                "flask",
                                                "hugo",
                                                "jekyll",
                                                "expo"};
    static const std::set<std::string> subcommands{"dev", "start", "preview", "server", "serve"};
    static const std::vector<std::string> scripts{".js",  ".mjs", ".cjs", ".ts",
                                                  ".mts", ".tsx", ".py",  ".rb"};
    std::vector<std::string> names;
    for (const std::string& arg : args)
        names.push_back(lastComponent(arg));
    if (!args.empty()) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (std::find(known.begin(), known.end(), names[i]) == known.end())
                continue;
            std::string label = names[i] == "webpack-dev-server" ? "webpack" : names[i];
            std::string following = i + 1 < names.size() ? names[i + 1] : std::string();
            // Only a listed subcommand directly after the tool is added. The second test keeps
            // "serve serve" from being labelled twice.
            if (subcommands.contains(following) && following != label)
                return label + " " + following;
            return label;
        }
        for (const std::string& arg : args) {
            std::size_t at = arg.find("node_modules/");
            if (at == std::string::npos)
                continue;
            // 13 is the length of "node_modules/", so `rest` begins at the package directory.
            std::string rest = arg.substr(at + 13);
            std::size_t start = rest.find_first_not_of('/');
            if (start == std::string::npos)
                continue;
            // "/app/node_modules/tsx/dist/cli.mjs" gives "tsx". The .bin directory and scope
            // directories starting with @ don't name a package, so the search goes on with the
            // next argument.
            std::string piece = rest.substr(start, rest.find('/', start) - start);
            if (piece != ".bin" && !piece.empty() && piece[0] != '@')
                return piece;
        }
        // "python3 -m http.server" becomes "python http.server"; a trailing -m with nothing after
        // it is ignored.
        auto m = std::find(names.begin(), names.end(), "-m");
        if (m != names.end() && m + 1 != names.end())
            return "python " + *(m + 1);
    }
    // Must come before the script search below, which would otherwise return "manage.py" itself.
    if (std::find(names.begin(), names.end(), "manage.py") != names.end())
        return "django";
    if (command.starts_with("com.docker"))
        return "docker";
    if (names.size() >= 2)
        for (std::size_t i = 1; i < names.size(); ++i) {
            // Starts after the program's own name and passes over options; "python3 /srv/app.py"
            // gives "app.py".
            if (names[i].starts_with("-"))
                continue;
            for (const std::string& extension : scripts)
                if (names[i].ends_with(extension))
                    return names[i];
        }
    return command;
}

// "/srv/web/shop" becomes "web/shop" and "/srv" becomes "srv". Only the home directory itself
// turns into "~"; a directory below it is shortened like any other.
std::string folder(const std::string& cwd) {
    if (cwd.empty() || cwd == "/")
        return "";
    if (cwd == homeDirectory())
        return "~";
    std::vector<std::string> pieces;
    std::stringstream stream(cwd);
    std::string piece;
    while (std::getline(stream, piece, '/'))
        if (!piece.empty())
            pieces.push_back(piece);
    if (pieces.empty())
        return "";
    if (pieces.size() == 1)
        return pieces[0];
    return pieces[pieces.size() - 2] + "/" + pieces.back();
}

bool isSystem(const std::string& path) {
    // These exceptions are tested first because such paths can also start with "/Applications/",
    // which the prefixes below would match.
    if (path.find("/Docker.app/") != std::string::npos ||
        path.find(".app/Contents/Developer/") != std::string::npos)
        return false;
    for (const char* prefix :
         {"/System/", "/usr/libexec/", "/usr/sbin/", "/Applications/", "/Library/Apple/"})
        if (path.starts_with(prefix))
            return true;
    return false;
}

bool answersWeb(int port) {
    auto opened = LoopbackRelay::open("localhost", port);
    if (!std::holds_alternative<int>(opened))
        return false;
    // The descriptor belongs to this function from here on, so each way out has to close it.
    int fd = std::get<int>(opened);
    // Half a second each for sending and receiving. A listener that accepts but never replies
    // would otherwise hold its worker, and scan() waits for every worker.
    timeval tv{0, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    const std::string head = "HEAD / HTTP/1.0\r\nHost: localhost\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // could end the whole process.
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        ::close(fd);
        return false;
    }
    char reply[8];
    ssize_t n = ::recv(fd, reply, sizeof(reply), 0);
    ::close(fd);
    // At least five bytes must have arrived before five are compared. The status is not looked at,
    // so a 404 counts as an answer too.
    return n > 4 && std::string(reply, 5) == "HTTP/";
}

std::vector<LocalServer> scan() {
    std::vector<Listener> candidates;
    std::set<int> ports;
    for (Listener& listener : listeners()) {
        // The first process found on a port stands for it, so workers sharing one socket don't
        // list it repeatedly.
        if (!ports.insert(listener.port).second)
            continue;
        if (listener.port == 22 || skipped().contains(listener.command))
            continue;
        candidates.push_back(std::move(listener));
    }
    // Sized before any thread starts, so the vector never reallocates while workers hold
    // references to it.
    std::vector<std::optional<LocalServer>> slots(candidates.size());
    std::mutex lock;
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // `i` is captured by value because the loop moves on while the thread runs; the rest is
        // shared by reference and outlives the workers, which are joined below.
        auto examine = [&, i] {
            const Listener& c = candidates[i];
            std::string proc = "/proc/" + std::to_string(c.pid);
            // The path check is cheap and comes first, sparing system programs a connection.
            if (isSystem(linkTarget(proc + "/exe")) || !answersWeb(c.port))
                return;
            LocalServer server{c.port, program(c.command, arguments(c.pid)),
                               folder(linkTarget(proc + "/cwd")), c.pid};
            // Taken only to store the result, so the slow probes still overlap.
            std::lock_guard guard(lock);
            slots[i] = std::move(server);
        };
        try {
            workers.emplace_back(examine);
        } catch (const std::system_error&) {
            // When no further thread can be started, the candidate is examined on the calling
            // thread instead of being lost.
            examine();
        }
    }
    // The slots may be read without the lock only after all workers have finished.
    for (std::thread& worker : workers)
        worker.join();
    std::vector<LocalServer> out;
    for (auto& slot : slots)
        if (slot)
            out.push_back(std::move(*slot));
    // Until here the order is that of the /proc listing; ports are unique by now, so sorting by
    // them gives a definite order.
    std::sort(out.begin(), out.end(),
              [](const LocalServer& a, const LocalServer& b) { return a.port < b.port; });
    return out;
}

std::string json(const std::vector<LocalServer>& servers) {
    JSON::Array list;
    for (const LocalServer& server : servers)
        list.push_back(server.encode());
    return JSON(std::move(list)).serialized();
}

} // namespace ServerScan

} // namespace tolvan
