// One request line from a client into tolvand's connection handler. The daemon has no
// multiplexer here (its socket does not exist), so every method runs its parameter checks and
// fails fast where it would reach one. Invariant: the daemon answers every line with whole JSON
// objects, each a reply ("result" or an "error" with a text "code" and "message") or an event;
// a reply to a request that carried an id copies that id; and every line gets a reply (a
// command's is its "command" event), also when the client stops sending right after it. A
// subscription's grant goes out through its feed, which ends with the connection, so a lone
// "subscribe" is exempt. No thread a request started outlives the input: the output watches are
// joined, and every subscriber's feed (whose own thread may still be writing its last lines when
// the connection ends) is gone before the input returns, so a leak report always names a leak.

#include "core/attention/AttentionEngine.hpp"
#include "core/daemon/LineSocket.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/records/RecordLocator.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tolvan;

namespace {

/// The daemon's temporary folder, removed when the fuzzer exits.
std::string& folder() {
    static std::string path;
    return path;
}

std::shared_ptr<TolvanDaemon> daemon() {
    static std::shared_ptr<TolvanDaemon> made = [] {
        char tmpl[] = "/tmp/tolvan-fuzz-daemon.XXXXXX";
        std::string dir = ::mkdtemp(tmpl);
        ::setenv("TOLVAN_DATA_DIR", (dir + "/data").c_str(), 1);
        // No key map of the machine's own: no input may ever name a command the user bound.
        ::setenv("PANEX_CONFIG_PATH", (dir + "/no-panex.toml").c_str(), 1);
        auto panex = std::make_shared<const PanexClient>(dir + "/no-panex.sock");
        auto engine = std::make_shared<AttentionEngine>(
            panex, "fuzz", QueueOptions{}, std::make_shared<RecordLocator>(dir + "/home"),
            AgentExtensions{});
        auto d = TolvanDaemon::make(engine, dir + "/tolvand.sock");
        d->log = [](const std::string&) {};
        folder() = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return d;
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    if (line.find('\n') != std::string::npos || size > 4096)
        return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    auto server = std::make_shared<LineSocket>(fds[0]);
    auto client = std::make_shared<LineSocket>(fds[1]);
    client->writeLine(line);
    client->shutdownWrite();
    std::thread serving([server] { daemon()->serve(server); });
    std::optional<JSON> request = JSON::parse(line, std::nothrow);
    const JSON* id = request ? request->member("id") : nullptr;
    bool isObject = request && request->asObject();
    const auto* method = isObject ? request->stringMember("method") : nullptr;
    bool replied = false;
    while (auto reply = client->readLine()) {
        std::optional<JSON> value = JSON::parse(*reply, std::nothrow);
        if (!value || !value->asObject())
            std::abort();
        if (const auto* event = value->stringMember("event")) {
            replied = replied || *event == "command";
            continue;
        }
        replied = true;
        const JSON* error = value->member("error");
        if (!value->member("result") && !error)
            std::abort();
        if (error && (!error->stringMember("code") || !error->stringMember("message")))
            std::abort();
        if (!request && !(error && *error->stringMember("message") == "not JSON"))
            std::abort();
        if (isObject && id && value->member("id") && !(*value->member("id") == *id))
            std::abort();
    }
    serving.join();
    if (!replied && !(method && *method == "subscribe"))
        std::abort();
    daemon()->joinOutputWatches();
    // A feed holds its connection's socket until it is destroyed, after its thread is joined: once
    // only this function holds the socket, no feed of this input is left.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server.use_count() > 1) {
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "the connection's socket is still held 5 s after it ended\n");
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
