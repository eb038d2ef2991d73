/*
 * Runs as the agent's external editor: it hands the prompt file's text to the daemon, waits for
 * the edit to end and puts a saved result back into the same file. runChecked works in a fixed
 * order: environment, path and file checks, the session from the multiplexer, a lease from the
 * daemon, polling, then write-back and the applied report. One descriptor serves the first read,
 * the later comparison and the write. A failed check throws, and run turns whatever is thrown into
 * one message and status 1.
 */
#include "core/editor/PromptEditorShim.hpp"

#include "agentkit/JSON.hpp"
#include "core/panex/PanexJSONBridge.hpp"
#include "panexkit/PanexConnection.hpp"
#include "platform/Environment.hpp"
#include "platform/Random.hpp"
#include "platform/Text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <iostream>
#include <optional>
#include <thread>

namespace tolvan {
namespace {

constexpr double daemonTimeout = 15;
constexpr double shimPanexTimeout = 10;
constexpr auto pollInterval = std::chrono::milliseconds(100);

// Any failure ends the run the same way; the cause is not reported.
struct ShimFailure {};

[[noreturn]] void fail() {
    throw ShimFailure{};
}

// Closes the prompt file on every way out; an error while closing is ignored.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

// pread takes its own offset and ignores the descriptor's position, so a second call reads the
// whole file from the start again, as the check before write-back needs.
std::string readAll(int fd) {
    std::string bytes;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail();
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, std::size_t(n));
        offset += n;
    }
}

// Starts at offset 0 whatever was read before. A short write moves done on: if 4 of 10 bytes go
// out, the next pwrite sends the remaining 6 at offset 4.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// The file is cut after the write, since pwrite leaves a longer old text's tail in place: 4 new
// bytes over 10 old ones leave 6 to remove. True only once fsync has succeeded too.
bool replaceContent(int fd, const std::string& bytes) {
    return writeAll(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
}

const std::string& required(const std::map<std::string, std::string>& environment,
                            const char* name) {
    auto found = environment.find(name);
    if (found == environment.end() || found->second.empty())
        fail();
    return found->second;
}

// A Claude Code prompt file: "/tmp/claude-<uid>/claude-prompt-*.md".
void checkPromptPath(const std::string& file) {
    std::string path = file;
    if (path.empty())
        fail();
    if (path.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            fail();
        path = std::string(cwd) + "/" + path;
    }
    std::string parent = deletingLastPathComponent(path);
    std::string name = lastPathComponent(path);
    if (parent != "/tmp/claude-" + std::to_string(::getuid()))
        fail();
    if (name.rfind("claude-prompt-", 0) != 0)
        fail();
    // Only the part after the last dot counts: "claude-prompt-a.b.md" passes,
    // "claude-prompt-a.md.txt" does not.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || name.substr(dot + 1) != "md")
        fail();
}

JSON daemonCall(panex::PanexConnection& daemon, std::string_view method, JSON params) {
    return jsonFromPanex(daemon.call(method, toPanexJSON(params), daemonTimeout));
}

// Takes the pane list from the "snapshot" member, or from the result itself when there is none.
// The first entry with the pane's id decides: if its session does not fit, the run fails.
std::string claudeSession(const JSON& result, const std::string& pane) {
    const JSON* snapshot = result.member("snapshot");
    const JSON::Array* panes = (snapshot ? *snapshot : result).arrayMember("panes");
    if (!panes)
        fail();
    for (const JSON& candidate : *panes) {
        const auto* id = candidate.stringMember("pane_id");
        if (!id || *id != pane)
            continue;
        const JSON* session = candidate.member("agent_session");
        if (!session)
            fail();
        const auto* source = session->stringMember("source");
        const auto* agent = session->stringMember("agent");
        const auto* kind = session->stringMember("kind");
        const auto* value = session->stringMember("value");
        if (!source || *source != "panex:claude" || !agent || *agent != "claude" || !kind ||
            *kind != "id" || !value)
            fail();
        return *value;
    }
    fail();
}

int runChecked(const std::string& file, const std::map<std::string, std::string>& environment) {
    const std::string& daemonSocket = required(environment, "TOLVAN_EDITOR_SOCKET");
    const std::string& token = required(environment, "TOLVAN_EDITOR_TOKEN");
    const std::string& pane = required(environment, "TOLVAN_EDITOR_PANE");
    const std::string& panexSocket = required(environment, "TOLVAN_EDITOR_PANEX_SOCKET");

    checkPromptPath(file);
    OpenFile open;
    open.fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (open.fd < 0)
        fail();
    struct stat opened {};
    // fstat looks at the open descriptor, not the path, so these facts hold for the very file that
    // is read and written below.
    if (::fstat(open.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::getuid())
        fail();
    std::string initial = readAll(open.fd);
    if (!text::isValidUTF8(initial))
        fail();

    panex::PanexConnection multiplexer(panexSocket);
    JSON snapshot = jsonFromPanex(
        multiplexer.call("session.snapshot", panex::PanexJSON::Object{}, shimPanexTimeout));
    std::string session = claudeSession(snapshot, pane);

    panex::PanexConnection daemon(daemonSocket);
    JSON lease = daemonCall(daemon, "editor.callback",
                            JSON::object({{"pane", pane},
                                          {"launch_id", token},
                                          {"session_id", session},
                                          {"invocation_id", randomUUID()},
                                          {"text", initial}}));
    const auto* leaseID = lease.stringMember("leaseID");
    if (!leaseID)
        fail();
    // The token goes with every call: the daemon takes the shim's polls and its applied report
    // only from the launch that owns the lease.
    JSON leaseParams = JSON::object({{"pane", pane}, {"lease_id", *leaseID}, {"launch_id", token}});

    std::string saved;
    for (;;) {
        JSON state = daemonCall(daemon, "editor.get", leaseParams);
        const auto* text = state.stringMember("state");
        if (!text)
            fail();
        if (*text == "editing") {
            std::this_thread::sleep_for(pollInterval);
            continue;
        }
        // A cancelled edit is a normal end: status 0, the file left alone and no applied report.
        if (*text == "cancelled")
            return 0;
        if (*text != "saved")
            fail();
        const auto* savedText = state.stringMember("text");
        if (!savedText)
            fail();
        saved = *savedText;
        break;
    }

    // Written back only when nobody replaced or changed the file while the edit ran.
    struct stat now {};
    // A file moved over the path has another inode, and writing through the old descriptor would
    // then miss it. lstat does not follow a link put there.
    if (::lstat(file.c_str(), &now) != 0 || now.st_dev != opened.st_dev ||
        now.st_ino != opened.st_ino)
        fail();
    // An edit made in place keeps the inode, so only the bytes can show it.
    if (readAll(open.fd) != initial)
        fail();
    if (!replaceContent(open.fd, saved)) {
        // Tries to put the first text back after a partial write; the run fails whether or not
        // that works.
        replaceContent(open.fd, initial);
        fail();
    }
    // Sent last, so the daemon hears of an applied lease only after the text has been written and
    // synced.
    daemonCall(daemon, "editor.applied", leaseParams);
    return 0;
}

} // namespace

int PromptEditorShim::run(const std::string& file,
                          const std::map<std::string, std::string>& environment) {
    try {
        return runChecked(file, environment);
    } catch (...) {
        std::cerr << failureMessage << '\n' << std::flush;
        return 1;
    }
}

} // namespace tolvan
