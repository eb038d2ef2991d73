/*
 * Speaks a framed binary protocol over a socket and performs its opening handshake. A connection
 * starts in connect(), which derives the socket path, sends the hello, reads one welcome frame and
 * checks it, all under one deadline that closes the socket when it runs out. After that, send()
 * frames requests and read() hands back decoded messages, one frame at a time. Writing and reading
 * share one integer and string encoding, so the wire writer and the frame reader must change
 * together. The welcome is kept for the connection's life because send() checks its method list.
 */
#include "panexkit/PanexEndpointConnection.hpp"

#include "panexkit/PanexError.hpp"
#include "panexkit/PanexSocketError.hpp"
#include "platform/Environment.hpp"
#include "platform/Numbers.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/Text.hpp"
#include "platform/Timer.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace panex {
namespace {

using Clock = std::chrono::steady_clock;

PanexError malformed() {
    return PanexError("malformed_endpoint_frame", "Invalid client-shell envelope");
}

PanexError invalidWelcome() {
    return PanexError("invalid_welcome", "Expected endpoint.welcome.v1");
}

// Shared by the places where time can run out (connecting, a blocked read or write, a late
// finish), so callers see the one code "timeout" for all of them.
PanexError handshakeTimeout() {
    return PanexError("timeout", "Client-shell handshake timed out");
}

/// Reads the fields of one frame, advancing through it; any overrun is malformed.
class EndpointReader {
public:
    explicit EndpointReader(std::string_view bytes) : bytes_(bytes) {}

    std::uint8_t byte() {
        if (offset_ >= bytes_.size())
            throw malformed();
        return static_cast<std::uint8_t>(bytes_[offset_++]);
    }

    // A first byte up to 250 is the value itself; 251, 252 and 253 announce 2, 4 or 8 bytes,
    // lowest first. The bytes 251, 44, 1 read as 44 + 1 * 256 = 300. A first byte of 254 or 255 is
    // malformed. A small value in a wide form is accepted, although the writer picks the shortest.
    std::uint64_t integer() {
        std::uint8_t first = byte();
        if (first < 251)
            return first;
        int width = first == 251 ? 2 : first == 252 ? 4 : first == 253 ? 8 : 0;
        if (width == 0)
            throw malformed();
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value |= std::uint64_t(byte()) << (8 * i);
        return value;
    }

    std::string bytes() {
        std::uint64_t length = integer();
        // Compared with what is left rather than by adding to offset_, since a huge 64-bit length
        // could wrap the sum round. offset_ stays at or below the size, so the subtraction cannot
        // go under zero. The narrowing casts below rely on this check.
        if (length > bytes_.size() - offset_)
            throw malformed();
        std::string run(bytes_.substr(offset_, static_cast<std::size_t>(length)));
        offset_ += static_cast<std::size_t>(length);
        return run;
    }

    std::string string() {
        std::string text = bytes();
        if (!tolvan::text::isValidUTF8(text))
            throw malformed();
        return text;
    }

    // Lets the decoder refuse frames with bytes left after their last field.
    bool atEnd() const { return offset_ == bytes_.size(); }

private:
    // A view, not a copy: the frame must outlive the reader. The strings handed out are copies, so
    // a decoded message does not depend on the frame.
    std::string_view bytes_;
    std::size_t offset_ = 0;
};

std::string requiredString(const PanexJSON& json, std::string_view key) {
    const PanexJSON* member = json.member(key);
    if (!member || !member->asString())
        throw invalidWelcome();
    return *member->asString();
}

// An absent or null member gives an empty list; any other non-array, or one item that is not a
// string, rejects the whole welcome.
std::vector<std::string> stringList(const PanexJSON& json, std::string_view key) {
    std::vector<std::string> list;
    const PanexJSON* member = json.member(key);
    if (!member || member->isNull())
        return list;
    const PanexJSON::Array* array = member->asArray();
    if (!array)
        throw invalidWelcome();
    for (const PanexJSON& item : *array) {
        if (!item.asString())
            throw invalidWelcome();
        list.push_back(*item.asString());
    }
    return list;
}

/// The handshake's hard deadline. Whichever comes first, the timer or the end of the
/// handshake, settles it; the timer only ever closes the socket.
class HandshakeDeadline {
public:
    HandshakeDeadline(std::shared_ptr<PanexLineSocket> socket, Clock::time_point end)
        : socket_(std::move(socket)), end_(end),
          timer_(tolvan::SerialQueue::shared(), [this] { fire(); }) {
        timer_.scheduleOnce(end_);
    }

    /// Settles the deadline; true when the handshake finished in time. After this returns the
    /// timer's handler is not running and never will, so destroying the deadline is safe.
    bool settle() {
        bool inTime;
        {
            std::lock_guard guard(lock_);
            // The clock is read as well as the flag, because the timer may run late: a handshake
            // that ends after end_ counts as timed out even if fire() has not run yet. Setting
            // finished_ also makes a later fire() do nothing.
            inTime = !finished_ && Clock::now() < end_;
            finished_ = true;
        }
        // Cancelled with the lock released: fire() takes the same lock, so waiting here for a
        // running handler while holding it would deadlock.
        timer_.cancel();
        return inTime;
    }

private:
    void fire() {
        {
            std::lock_guard guard(lock_);
            if (finished_)
                return;
            finished_ = true;
        }
        socket_->close(); // wakes the handshake's blocked read or write
    }

    std::shared_ptr<PanexLineSocket> socket_;
    Clock::time_point end_;
    std::mutex lock_;
    bool finished_ = false; // guarded by lock_
    tolvan::Timer timer_;   // last: destroyed (and so cancelled) before the fields it uses
};

} // namespace

// Takes the shortest of the four forms. 250 is one byte, 251 must become 251, 251, 0 because a
// lone 251 is a width marker, and 65536 becomes 252, 0, 0, 1, 0.
void EndpointWire::integer(std::uint64_t value) {
    auto put = [&](int width) {
        for (int i = 0; i < width; ++i)
            bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    if (value <= 250) {
        bytes_.push_back(static_cast<char>(value));
    } else if (value <= 0xFFFF) {
        bytes_.push_back(static_cast<char>(251));
        put(2);
    } else if (value <= 0xFFFF'FFFFull) {
        bytes_.push_back(static_cast<char>(252));
        put(4);
    } else {
        bytes_.push_back(static_cast<char>(253));
        put(8);
    }
}

void EndpointWire::string(std::string_view text) {
    // The prefix counts bytes, not characters.
    integer(text.size());
    bytes_.append(text);
}

std::string EndpointWire::control(std::string_view kind, const PanexJSON& data) {
    EndpointWire wire;
    wire.integer(controlKind);
    wire.string(kind);
    wire.string(data.serialized());
    return wire.bytes_;
}

// The two known kinds must fill the frame exactly. Any other kind is returned as an opaque message
// holding the entire frame, its kind prefix included, so an unfamiliar kind is not an error here.
PanexEndpointMessage EndpointWire::decode(std::string_view frame) {
    EndpointReader reader(frame);
    std::uint64_t kind = reader.integer();
    if (kind == responseChunkKind) {
        PanexEndpointResponseChunk chunk;
        chunk.bootID = reader.string();
        chunk.requestID = reader.string();
        std::uint8_t final = reader.byte();
        if (final > 1)
            throw malformed();
        chunk.final = final == 1;
        // Taken as raw bytes without the UTF-8 check that the ids get, so a chunk may end in the
        // middle of a multi-byte character.
        chunk.data = reader.bytes();
        if (!reader.atEnd())
            throw malformed();
        return chunk;
    }
    if (kind == controlKind) {
        PanexEndpointControl control;
        control.kind = reader.string();
        control.data = reader.string();
        if (!reader.atEnd())
            throw malformed();
        return control;
    }
    return PanexEndpointOpaque{kind, std::string(frame)};
}

void PanexEndpointWelcome::validate() const {
    // The server's own error goes first, so its code and message reach the caller instead of a
    // general complaint about codecs.
    if (error)
        throw PanexError(error->code, error->message);
    if (generation != 1 || snapshotCodec != "shell.snapshot.v1" ||
        surfaceCodec != "shell.surface.v1" || inputCodec != "shell.input.semantic.v1" ||
        blobCodec != "shell.blob.v1")
        throw PanexError("unsupported_endpoint",
                         "Server did not negotiate generation-1 shell codecs");
}

// Checks shape only; validate() judges the values. The version and codec strings are required even
// when the welcome carries an error.
PanexEndpointWelcome decodeWelcome(const PanexJSON& json) {
    if (!json.asObject())
        throw invalidWelcome();
    PanexEndpointWelcome welcome;
    const PanexJSON* generation = json.member("generation");
    std::optional<double> number = generation ? generation->asDouble() : std::nullopt;
    auto exact = number ? tolvan::exactInteger<std::uint32_t>(*number) : std::nullopt;
    if (!exact)
        throw invalidWelcome();
    welcome.generation = *exact;
    welcome.serverVersion = requiredString(json, "server_version");
    welcome.snapshotCodec = requiredString(json, "snapshot_codec");
    welcome.surfaceCodec = requiredString(json, "surface_codec");
    welcome.inputCodec = requiredString(json, "input_codec");
    welcome.blobCodec = requiredString(json, "blob_codec");
    welcome.methods = stringList(json, "methods");
    welcome.capabilities = stringList(json, "capabilities");
    if (const PanexJSON* error = json.member("error"); error && !error->isNull())
        welcome.error = PanexEndpointHandshakeError{requiredString(*error, "code"),
                                                    requiredString(*error, "message")};
    return welcome;
}

PanexJSON encode(const PanexEndpointWelcome& welcome) {
    auto strings = [](const std::vector<std::string>& list) {
        PanexJSON::Array array;
        for (const std::string& item : list)
            array.emplace_back(item);
        return PanexJSON(std::move(array));
    };
    PanexJSON::Object object;
    object.emplace("generation", welcome.generation);
    object.emplace("methods", strings(welcome.methods));
    object.emplace("capabilities", strings(welcome.capabilities));
    // Left out when there is no error; decodeWelcome() reads an absent member the same way as
    // null.
    if (welcome.error)
        object.emplace("error", PanexJSON::object({{"code", welcome.error->code},
                                                   {"message", welcome.error->message}}));
    object.emplace("server_version", welcome.serverVersion);
    object.emplace("snapshot_codec", welcome.snapshotCodec);
    object.emplace("surface_codec", welcome.surfaceCodec);
    object.emplace("input_codec", welcome.inputCodec);
    object.emplace("blob_codec", welcome.blobCodec);
    return PanexJSON(std::move(object));
}

// Built once, on first use, and shared by later calls. Each codec list offers exactly the name
// that validate() insists on, so the two must be changed together.
const PanexJSON& PanexEndpointConnection::hello() {
    static const PanexJSON value = PanexJSON::object({
        {"generation", 1},
        {"cell_width_px", 8},
        {"cell_height_px", 16},
        {"surface_size", PanexJSON::object({{"cols", 80}, {"rows", 24}})},
        {"surface_active", false},
        {"pixel_mouse", false},
        {"direct_graphics", false},
        {"endpoint_keybindings", false},
        {"mouse_capture", false},
        {"surface_reuse", false},
        {"surface_delta", false},
        {"surface_scroll", false},
        {"snapshot_codecs", PanexJSON::array({"shell.snapshot.v1"})},
        {"surface_codecs", PanexJSON::array({"shell.surface.v1"})},
        {"input_codecs", PanexJSON::array({"shell.input.semantic.v1"})},
        {"blob_codecs", PanexJSON::array({"shell.blob.v1"})},
    });
    return value;
}

// Puts the client socket beside the API socket: "/run/px/api.sock" gives
// "/run/px/api-client.sock". A bare "api.sock" stays relative, and a root folder is dropped before
// the slash is added so that the path does not begin with two.
std::string PanexEndpointConnection::socketPath(std::string_view apiSocketPath) {
    std::string name = tolvan::deletingPathExtension(tolvan::lastPathComponent(apiSocketPath));
    std::string folder = tolvan::deletingLastPathComponent(apiSocketPath);
    if (apiSocketPath.find('/') == std::string_view::npos)
        return name + "-client.sock";
    return (folder == "/" ? "" : folder) + "/" + name + "-client.sock";
}

std::unique_ptr<PanexEndpointConnection>
PanexEndpointConnection::connect(std::string_view apiSocketPath, double timeout) {
    // Written as a negated comparison so that NaN is refused too. Infinity needs the second test.
    // The cap of 1e9 seconds below keeps the conversion to clock ticks from overflowing: with
    // 64-bit nanoseconds the limit is near 9.2e9 seconds.
    if (!(timeout > 0) || !std::isfinite(timeout))
        throw PanexError("invalid_timeout", "Endpoint handshake needs a positive finite deadline");
    // One deadline for the whole handshake, connecting included: a stuck server's full listen
    // queue cannot hold the caller past it either.
    Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::min(timeout, 1e9)));
    std::shared_ptr<PanexLineSocket> socket;
    try {
        socket = PanexLineSocket::connect(socketPath(apiSocketPath), end);
    } catch (const PanexSocketError& error) {
        if (error.isTimeout())
            throw handshakeTimeout();
        throw;
    }
    // Uses the same end as the connect call, so time spent connecting is already gone: with a
    // timeout of 5 seconds and 2 spent connecting, 3 remain for the frames.
    HandshakeDeadline deadline(socket, end);
    PanexEndpointWelcome welcome;
    try {
        socket->writeFrame(EndpointWire::control("endpoint.hello.v1", hello()), maximumFrameSize);
        std::optional<std::string> frame = socket->readFrame(maximumFrameSize);
        if (!frame)
            throw invalidWelcome();
        PanexEndpointMessage message;
        try {
            message = EndpointWire::decode(*frame);
        } catch (const PanexError&) {
            // A frame that cannot be decoded is reported as a bad welcome, like a missing frame or
            // one of the wrong kind.
            throw invalidWelcome();
        }
        auto* control = std::get_if<PanexEndpointControl>(&message);
        if (!control || control->kind != "endpoint.welcome.v1")
            throw invalidWelcome();
        welcome = decodeWelcome(PanexJSON::parse(control->data));
        // Inside the try block so that a refused welcome also settles the deadline and closes the
        // socket.
        welcome.validate();
    } catch (...) {
        bool inTime = deadline.settle();
        socket->close();
        // A timer that fired while a read or write was blocked closed the socket under it: the
        // failure that caused is the time-out, not the socket error.
        if (!inTime)
            throw handshakeTimeout();
        throw;
    }
    // Success has to be settled too: the timer may have closed the socket just after the welcome
    // arrived, and the caller would then get a dead connection.
    if (!deadline.settle()) {
        socket->close();
        throw handshakeTimeout();
    }
    return std::make_unique<PanexEndpointConnection>(std::move(welcome), std::move(socket));
}

PanexEndpointConnection::PanexEndpointConnection(PanexEndpointWelcome welcome,
                                                 std::shared_ptr<PanexLineSocket> socket)
    : welcome_(std::move(welcome)), socket_(std::move(socket)) {}

PanexEndpointConnection::~PanexEndpointConnection() {
    // Closes explicitly because the socket is shared: dropping this reference alone would not end
    // it while another owner remains.
    close();
}

void PanexEndpointConnection::send(std::string_view id, std::string_view bootID,
                                   std::string_view method, const PanexJSON& params) {
    // Both checks run before anything is written, so a refused request leaves the stream
    // untouched. The method must match an advertised name exactly.
    if (std::find(welcome_.methods.begin(), welcome_.methods.end(), method) ==
        welcome_.methods.end())
        throw PanexError("unsupported_endpoint_command",
                         "Endpoint did not advertise " + std::string(method));
    if (id.empty() || bootID.empty())
        throw PanexError("invalid_request", "Endpoint request needs an id and projection boot_id");
    // The frame is the request kind, the boot id, then the JSON text of id, method and params. The
    // call returns once the frame is written; incoming messages are collected through read().
    EndpointWire wire;
    wire.integer(EndpointWire::requestKind);
    wire.string(bootID);
    wire.string(PanexJSON::object(
                    {{"id", std::string(id)}, {"method", std::string(method)}, {"params", params}})
                    .serializedForSending());
    socket_->writeFrame(wire.bytes(), maximumFrameSize);
}

// Gives nothing when the socket has no further frame. A malformed frame throws instead, and
// closing the connection is left to the caller.
std::optional<PanexEndpointMessage> PanexEndpointConnection::read() {
    std::optional<std::string> frame = socket_->readFrame(maximumFrameSize);
    if (!frame)
        return std::nullopt;
    return EndpointWire::decode(*frame);
}

void PanexEndpointConnection::close() {
    socket_->close();
}

} // namespace panex
