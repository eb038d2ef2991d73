// The client-shell endpoint beside the API socket: length-prefixed frames, the hello/welcome
// handshake of generation 1, a server snapshot control message, requests answered as response
// chunks, and streamed results (events, terminal frames) as control messages.

#include "SimError.hpp"
#include "SimServer.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace panexsim {

namespace {

constexpr std::size_t kMaxFrame = 2097152;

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

void putString(std::string& out, std::string_view s) {
    putInteger(out, s.size());
    out.append(s);
}

struct Reader {
    std::string_view data;
    std::size_t at = 0;
    std::optional<std::uint64_t> integer() {
        if (at >= data.size())
            return std::nullopt;
        unsigned char first = static_cast<unsigned char>(data[at++]);
        int count = first < 251 ? 0 : first == 251 ? 2 : first == 252 ? 4 : first == 253 ? 8 : -1;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return first;
        if (at + static_cast<std::size_t>(count) > data.size())
            return std::nullopt;
        std::uint64_t v = 0;
        for (int i = 0; i < count; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
        at += static_cast<std::size_t>(count);
        return v;
    }
    std::optional<std::string> string() {
        auto n = integer();
        if (!n || *n > data.size() - at)
            return std::nullopt;
        std::string s(data.substr(at, *n));
        at += *n;
        return s;
    }
};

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

std::optional<std::string> readFrame(int fd) {
    unsigned char header[4];
    if (!recvAll(fd, header, 4))
        return std::nullopt;
    std::uint32_t n = header[0] | (header[1] << 8) | (header[2] << 16) |
                      (static_cast<std::uint32_t>(header[3]) << 24);
    if (n > kMaxFrame)
        return std::nullopt;
    std::string payload(n, '\0');
    if (n > 0 && !recvAll(fd, payload.data(), n))
        return std::nullopt;
    return payload;
}

std::string controlFrame(std::string_view kind, const PanexJSON& data) {
    std::string out;
    putInteger(out, 20);
    putString(out, kind);
    putString(out, data.serialized());
    return out;
}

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

} // namespace

void SimServer::serveEndpoint(int fd) {
    std::mutex writeMutex;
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
    bool valid = kind && *kind == 20 && controlKind && *controlKind == "endpoint.hello.v1" && data;
    std::optional<PanexJSON> helloJSON;
    if (valid) {
        try {
            helloJSON = PanexJSON::parse(*data);
        } catch (...) {
        }
    }
    const PanexJSON* generation = helloJSON ? helloJSON->member("generation") : nullptr;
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
                           {"version", kSimVersion}});
    if (!writeFrame(fd, writeMutex, controlFrame("shell.snapshot.v1", snapshot)))
        return;

    std::vector<std::thread> streams;
    std::vector<std::shared_ptr<Subscriber>> open;
    while (true) {
        auto frame = readFrame(fd);
        if (!frame)
            break;
        Reader fr{*frame};
        auto frameKind = fr.integer();
        if (!frameKind || *frameKind != 15)
            continue; // controls from the client carry nothing we use
        auto bootId = fr.string();
        auto body = fr.string();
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
        if (!writeFrame(fd, writeMutex, responseChunk(*bootId, requestId, reply.line.serialized())))
            break;
        if (reply.stopServer)
            requestStop();
        if (reply.stream) {
            open.push_back(reply.stream);
            streams.emplace_back([this, fd, &writeMutex, stream = reply.stream] {
                while (!model_->stopping()) {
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
                    std::string kind = type && type->asString() ? *type->asString() : "event";
                    if (!writeFrame(fd, writeMutex, controlFrame(kind, line)))
                        break;
                }
            });
        }
    }
    for (auto& s : open)
        s->close();
    for (auto& t : streams)
        t.join();
}

} // namespace panexsim
