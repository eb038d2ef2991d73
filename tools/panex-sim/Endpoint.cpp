// The client-shell endpoint beside the API socket: length-prefixed frames, the hello/welcome
// handshake of generation 1, a server snapshot control message, requests answered as response
// chunks, and streamed results (events, terminal frames) as control messages.

#include "SimError.hpp"
#include "SimServer.hpp"
#include "ThreadStart.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <vector>

namespace panexsim {

namespace {

// The limit, 2 MiB, counts the payload without its four-byte length header. It holds both ways:
// writeFrame refuses a longer payload and readFrame a longer announced length.
constexpr std::size_t kMaxFrame = 2097152;

// Appends v in one, three, five or nine bytes, the form Reader::integer takes back. Up to 250 the
// byte is the value itself; 251, 252 and 253 announce 2, 4 or 8 little-endian bytes. So 7 becomes
// 07, 251 becomes FB FB 00 and 300 becomes FB 2C 01. Both functions must change together.
void putInteger(std::string& out, std::uint64_t v) {
    auto little = [&](int count) {
        for (int i = 0; i < count; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    if (v <= 250) {
        out.push_back(static_cast<char>(v));
    } else if (v <= 0xFFFF) {
        out.push_back(static_cast<char>(251));
        little(2);
    } else if (v <= 0xFFFFFFFFull) {
        out.push_back(static_cast<char>(252));
        little(4);
    } else {
        out.push_back(static_cast<char>(253));
        little(8);
    }
}

// The byte count goes first and no terminator follows, so the text may hold any byte, zero
// included.
void putString(std::string& out, std::string_view s) {
    putInteger(out, s.size());
    out.append(s);
}

// A cursor over one payload. It only views the bytes, so the string behind `data` must outlive it.
// A failed read may already have moved `at` past a marker byte, so nothing after a failure can be
// relied on.
struct Reader {
    std::string_view data;
    std::size_t at = 0;
    std::optional<std::uint64_t> integer() {
        if (at >= data.size())
            return std::nullopt;
        unsigned char first = static_cast<unsigned char>(data[at++]);
        // First bytes 254 and 255 have no meaning here; they give -1 and the read fails.
        int count = first < 251 ? 0 : first == 251 ? 2 : first == 252 ? 4 : first == 253 ? 8 : -1;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return first;
        if (at + static_cast<std::size_t>(count) > data.size())
            return std::nullopt;
        std::uint64_t v = 0;
        // The inner cast to unsigned char matters: where char is signed, a byte of 0x80 or more
        // would otherwise widen to a negative number and set all the higher bits of v.
        for (int i = 0; i < count; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
        at += static_cast<std::size_t>(count);
        return v;
    }
    std::optional<std::string> string() {
        auto n = integer();
        // The length is compared with what remains rather than added to `at`: it can be any 64-bit
        // number, and a huge one would wrap the sum round and pass. `at` never exceeds the size,
        // so the subtraction cannot wrap.
        if (!n || *n > data.size() - at)
            return std::nullopt;
        std::string s(data.substr(at, *n));
        at += *n;
        return s;
    }
};

// Sends header and payload as one buffer under the lock, so frames from the request loop and from
// the stream threads never mix on the wire. False means the payload was too long, with nothing
// sent, or that sending failed.
bool writeFrame(int fd, std::mutex& writeMutex, const std::string& payload) {
    if (payload.size() > kMaxFrame)
        return false;
    std::string out(4, '\0');
    std::uint32_t n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    out += payload;
    std::lock_guard lock(writeMutex);
    return sendAll(fd, out.data(), out.size());
}

/// Waits up to `idleMs` for the next frame to begin; false when none does.
bool frameArrives(int fd, int idleMs) {
    while (true) {
        pollfd pfd{fd, POLLIN, 0};
        int ready = poll(&pfd, 1, idleMs);
        // An interrupted wait starts again with the full `idleMs`. Any other poll error counts as
        // an arrival, which leaves it to the read that follows to meet the failure.
        if (ready < 0 && errno == EINTR)
            continue;
        return ready != 0;
    }
}

// Gives nullopt when the header or payload cannot be read in full, or the length is over the
// limit. An oversized payload is left unread, so the next frame's start is lost and the caller
// must give up the connection.
std::optional<std::string> readFrame(int fd) {
    unsigned char header[4];
    if (!recvAll(fd, header, 4))
        return std::nullopt;
    std::uint32_t n = header[0] | (header[1] << 8) | (header[2] << 16) |
                      (static_cast<std::uint32_t>(header[3]) << 24);
    // Checked before the buffer is made, since four header bytes can announce almost 4 GiB.
    if (n > kMaxFrame)
        return std::nullopt;
    std::string payload(n, '\0');
    // A length of zero is a valid frame with an empty payload; the request loop skips it because
    // no kind can be read from it.
    if (n > 0 && !recvAll(fd, payload.data(), n))
        return std::nullopt;
    return payload;
}

// Lays out the tag 20, the kind and the JSON text, the same shape serveEndpoint expects of the
// client's hello.
std::string controlFrame(std::string_view kind, const PanexJSON& data) {
    std::string out;
    putInteger(out, 20);
    putString(out, kind);
    putString(out, data.serialized());
    return out;
}

// Both ids come from the request being answered, so the client can match the two; `requestId` is
// empty when the request had no string id.
std::string responseChunk(std::string_view bootId, std::string_view requestId,
                          const std::string& data) {
    std::string out;
    putInteger(out, 18);
    putString(out, bootId);
    putString(out, requestId);
    out.push_back(1); // final: every response here fits in one chunk
    putString(out, data);
    return out;
}

/// The threads streaming a connection's subscriptions. However the connection ends (even by an
/// exception), every stream is closed and its thread joined before the descriptor goes.
struct Streams {
    static constexpr std::size_t kMax = 64; // open at once, per connection
    struct Entry {
        std::thread thread;
        std::shared_ptr<Subscriber> stream;
    };
    std::vector<Entry> entries;
    // Closes every stream before joining any thread, so that they all wind down at the same time
    // and the waits do not add up.
    ~Streams() {
        for (auto& e : entries)
            e.stream->close();
        for (auto& e : entries) {
            if (e.thread.joinable())
                e.thread.join();
        }
    }
    static bool closed(Subscriber& s) {
        std::lock_guard lock(s.m);
        return s.closed;
    }
    /// Joins the threads of streams that have ended (each leaves within a pop's wait) and
    /// returns how many still stream.
    std::size_t prune() {
        for (auto it = entries.begin(); it != entries.end();) {
            if (closed(*it->stream)) {
                // The join must come before the erase: destroying a std::thread that is still
                // joinable ends the process.
                if (it->thread.joinable())
                    it->thread.join();
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        return entries.size();
    }
};

/// Lets a stream's thread go on once its response is written (so events never overtake it),
/// or tells it to end when that write failed.
struct StartGate {
    std::mutex m;
    std::condition_variable cv;
    // Empty until the write has been tried, which lets wait() tell "not decided yet" from "do not
    // start".
    std::optional<bool> go; // guarded by m
    void open(bool value) {
        {
            std::lock_guard lock(m);
            go = value;
        }
        cv.notify_all();
    }
    bool wait() {
        std::unique_lock lock(m);
        // The predicate covers an open() that came before the wait: the thread then goes straight
        // on instead of missing the notification.
        cv.wait(lock, [&] { return go.has_value(); });
        return *go;
    }
};

} // namespace

// Answers a connection with a welcome that carries only an error, without reading a hello. It
// takes no write lock, so nothing else may be writing to `fd` at the time.
void SimServer::refuseEndpoint(int fd, const std::string& code, const std::string& message) {
    PanexJSON welcome =
        PanexJSON::object({{"generation", 1},
                           {"server_version", kSimVersion},
                           {"error", PanexJSON::object({{"code", code}, {"message", message}})}});
    std::string payload = controlFrame("endpoint.welcome.v1", welcome);
    std::string out(4, '\0');
    std::uint32_t n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    sendNow(fd, out + payload);
}

// Runs one connection on the calling thread: hello, welcome, snapshot, then requests until the
// client goes quiet, a read or write fails, or a frame is malformed. It does not close `fd`; by
// the time it returns, the stream threads that use it are joined.
void SimServer::serveEndpoint(int fd) {
    std::mutex writeMutex;
    if (!frameArrives(fd, options_.idleTimeoutMs))
        return; // connected but never said hello
    auto hello = readFrame(fd);
    if (!hello)
        return;
    Reader r{*hello};
    auto kind = r.integer();
    auto controlKind = r.string();
    auto data = r.string();
    PanexJSON welcome =
        PanexJSON::object({{"generation", 1},
                           {"server_version", kSimVersion},
                           {"snapshot_codec", "shell.snapshot.v1"},
                           {"surface_codec", "shell.surface.v1"},
                           {"input_codec", "shell.input.semantic.v1"},
                           {"blob_codec", "shell.blob.v1"},
                           {"capabilities", PanexJSON::array({"events", "terminal_frames"})}});
    PanexJSON::Array methods;
    for (const auto& m : handler_->methods())
        methods.push_back(m);
    welcome.asObject()->emplace("methods", methods);
    // The three reads above are judged together here; reading on after a failed one is harmless
    // because Reader checks its bounds each time.
    bool valid = kind && *kind == 20 && controlKind && *controlKind == "endpoint.hello.v1" && data;
    std::optional<PanexJSON> helloJSON;
    if (valid) {
        try {
            helloJSON = PanexJSON::parse(*data);
        } catch (...) {
        }
    }
    const PanexJSON* generation = helloJSON ? helloJSON->member("generation") : nullptr;
    // A malformed hello, bad JSON and a missing or different generation all end here, with the
    // same error added to the usual welcome.
    if (!helloJSON || !generation || generation->asInt() != 1) {
        welcome.asObject()->emplace(
            "error",
            PanexJSON::object({{"code", "unsupported_generation"},
                               {"message", "panex-sim speaks client-shell generation 1 only"}}));
        writeFrame(fd, writeMutex, controlFrame("endpoint.welcome.v1", welcome));
        return;
    }
    if (!writeFrame(fd, writeMutex, controlFrame("endpoint.welcome.v1", welcome)))
        return;
    PanexJSON snapshot =
        PanexJSON::object({{"server_keybindings_toml", "[keys]\nprefix = \"ctrl+b\"\n"},
                           {"session", options_.sessionName},
                           {"version", kSimVersion},
                           {"release_notes", simReleaseNotes()},
                           {"product_announcement", simAnnouncement()}});
    if (!writeFrame(fd, writeMutex, controlFrame("shell.snapshot.v1", snapshot)))
        return;

    // Declared after `writeMutex` so that it is destroyed first: the stream threads hold that
    // mutex by reference and must be joined while it still exists.
    Streams streams;
    while (true) {
        if (!frameArrives(fd, options_.idleTimeoutMs)) {
            if (streams.prune() > 0)
                continue; // a subscription keeps the connection however quiet the client is
            return;       // idle, and nothing to stream: let the connection go
        }
        auto frame = readFrame(fd);
        if (!frame)
            break;
        Reader fr{*frame};
        auto frameKind = fr.integer();
        if (!frameKind || *frameKind != 15)
            continue; // controls from the client carry nothing we use
        auto bootId = fr.string();
        auto body = fr.string();
        // A frame without both strings ends the connection, while a body that is merely not JSON
        // is answered with an error and the loop goes on.
        if (!bootId || !body)
            break;
        PanexJSON request;
        std::string requestId;
        try {
            request = PanexJSON::parse(*body);
            if (const PanexJSON* id = request.member("id"); id && id->asString())
                requestId = *id->asString();
        } catch (...) {
            writeFrame(fd, writeMutex,
                       responseChunk(*bootId, "",
                                     RequestHandler::errorLine(nullptr, "invalid_json",
                                                               "request is not valid JSON")
                                         .serialized()));
            continue;
        }
        Reply reply = handler_->handle(request);
        std::shared_ptr<StartGate> gate;
        if (reply.stream) {
            // Kept as the JSON value it was, so that a refusal repeats a numeric id too, which
            // `requestId` would leave empty.
            PanexJSON id = request.member("id") ? *request.member("id") : PanexJSON(nullptr);
            std::optional<std::pair<std::string, std::string>> refusal;
            // Ended streams are cleared first, so only live ones count: with 64 entries of which
            // one has closed, 63 remain and this one is accepted; with 64 live it is refused.
            if (streams.prune() >= Streams::kMax) {
                refusal = {"too_many_subscriptions", "a client-shell connection may hold at most " +
                                                         std::to_string(Streams::kMax) +
                                                         " subscriptions"};
            } else {
                gate = std::make_shared<StartGate>();
                try {
                    // The thread shares ownership of the gate and the stream, since both `gate`
                    // and `reply` go out of scope at the end of this round of the loop.
                    std::thread thread =
                        startThread([this, fd, &writeMutex, gate, stream = reply.stream] {
                            if (!gate->wait())
                                return;
                            while (!model_->stopping()) {
                                // The 200 ms deadline bounds how long a quiet stream can go
                                // without looking at stopping() and `closed` again.
                                auto next = stream->pop(std::chrono::steady_clock::now() +
                                                        std::chrono::milliseconds(200));
                                if (!next) {
                                    std::lock_guard lock(stream->m);
                                    if (stream->closed)
                                        break;
                                    continue;
                                }
                                PanexJSON line = wireLine(std::move(*next));
                                const PanexJSON* type = line.member("type");
                                // The line's own "type" names the control frame; a line without a
                                // string there goes out as "event".
                                std::string kind =
                                    type && type->asString() ? *type->asString() : "event";
                                if (!writeFrame(fd, writeMutex, controlFrame(kind, line)))
                                    break;
                            }
                        });
                    streams.entries.push_back({std::move(thread), reply.stream});
                } catch (const std::exception& e) {
                    gate.reset();
                    refusal = {"server_busy",
                               std::string("panex-sim cannot start a thread for this "
                                           "subscription: ") +
                                   e.what()};
                }
            }
            // The handler has already set the subscription up, so a refusal has to undo it: run
            // its close hook, close the stream and replace the success line with the error.
            if (refusal) {
                if (reply.onClose)
                    reply.onClose();
                reply.stream->close();
                reply.line = RequestHandler::errorLine(id, refusal->first, refusal->second);
            }
        }
        bool written =
            writeFrame(fd, writeMutex, responseChunk(*bootId, requestId, reply.line.serialized()));
        // Opened on failure as well, with false; a thread left waiting at the gate would block the
        // join in ~Streams for good.
        if (gate)
            gate->open(written);
        if (!written)
            break;
        // Comes after the write, so the client that asked for the stop gets its answer first.
        if (reply.stopServer)
            requestStop();
    }
}

} // namespace panexsim
