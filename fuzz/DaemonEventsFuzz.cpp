// One line a daemon client receives: a conversation event, a "have" a client sends, and a line
// of the multiplexer shell relay. Invariants: whatever decodes survives its own encoding
// unchanged (a conversation push, a relayed endpoint message), and a have's end is the number's
// whole part.

#include "core/daemon/ConversationWatches.hpp"
#include "core/daemon/relays/PanexShellRelay.hpp"
#include "panexkit/PanexError.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace tolvan;

namespace {

/// A channel that yields one given line, then the end.
class OneLine : public LineChannel {
public:
    explicit OneLine(std::string line) : line_(std::move(line)) {}
    void writeLine(const std::string&) override {}
    std::optional<std::string> readLine() override {
        if (done_)
            return std::nullopt;
        done_ = true;
        return line_;
    }
    void close() override {}

private:
    std::string line_;
    bool done_ = false;
};

std::optional<panex::PanexEndpointMessage> relayed(const std::string& line) {
    PanexShellLink link(panex::PanexEndpointWelcome{}, std::make_shared<OneLine>(line));
    try {
        return link.read();
    } catch (const panex::PanexError&) {
        return std::nullopt;
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    if (line.find('\n') != std::string::npos)
        return 0;
    std::optional<JSON> value = JSON::parse(line, std::nothrow);
    if (value) {
        if (auto push = ConversationPush::decode(*value)) {
            auto again = ConversationPush::decode(JSON::parse(push->event().serialized()));
            if (!again || !(*again == *push))
                std::abort();
        }
        if (auto have = ConversationHave::decode(value->member("have"))) {
            if (have->end != *value->member("have")->member("end")->asInt())
                std::abort();
        }
    }
    if (auto message = relayed(line)) {
        auto again = relayed(PanexShellRelay::envelope(*message).serialized());
        if (!again || !(*again == *message))
            std::abort();
    }
    return 0;
}
