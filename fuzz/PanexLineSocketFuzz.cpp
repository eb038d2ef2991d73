// Bytes from a peer through a socket pair into the line socket's line and frame reading. The
// first byte picks lines or frames. Lines read back must join to exactly the bytes sent; frames
// read must be exactly the frames the bytes hold, and reading must stop with the right error
// where the bytes stop being a whole frame or exceed the limit.

#include "panexkit/PanexError.hpp"
#include "panexkit/PanexLineSocket.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kFrameLimit = 4096;

/// A connected pair with the bytes already sent and the sending side closed.
int peerWith(std::string_view bytes) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    int size = 1 << 20;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(pair[0], bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            std::abort(); // max_len keeps inputs well inside the buffer
        done += static_cast<std::size_t>(n);
    }
    ::close(pair[0]);
    return pair[1];
}

void checkLines(std::string_view bytes) {
    panex::PanexLineSocket socket(peerWith(bytes));
    std::string joined;
    bool first = true;
    while (auto line = socket.readLine()) {
        if (line->find('\n') != std::string::npos)
            std::abort();
        if (!first)
            joined.push_back('\n');
        joined += *line;
        first = false;
    }
    // Every line came back, in order; only the newline after the last one may be missing.
    std::string expected(bytes);
    if (!expected.empty() && expected.back() == '\n')
        expected.pop_back();
    if (joined != expected)
        std::abort();
}

std::uint32_t lengthAt(std::string_view bytes, std::size_t at) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return n;
}

void checkFrames(std::string_view bytes) {
    panex::PanexLineSocket socket(peerWith(bytes));
    std::size_t at = 0;
    while (true) {
        std::optional<std::string> frame;
        try {
            frame = socket.readFrame(kFrameLimit);
        } catch (const panex::PanexError& e) {
            // Only where the bytes really stop being a whole frame, or one over the limit.
            const std::size_t left = bytes.size() - at;
            if (e.code() == "oversized_frame") {
                if (left < 4 || lengthAt(bytes, at) <= kFrameLimit)
                    std::abort();
            } else if (e.code() == "truncated_frame") {
                if (left >= 4 && left - 4 >= lengthAt(bytes, at))
                    std::abort();
            } else {
                std::abort();
            }
            return;
        }
        if (!frame) {
            if (at != bytes.size())
                std::abort(); // a clean end only after the last whole frame
            return;
        }
        if (bytes.size() - at < 4 || lengthAt(bytes, at) != frame->size() ||
            bytes.substr(at + 4, frame->size()) != *frame)
            std::abort();
        at += 4 + frame->size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        checkFrames(bytes);
    else
        checkLines(bytes);
    return 0;
}
