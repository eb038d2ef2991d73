#include "app/conversation/contents/PeerFace.hpp"

#include <array>
#include <string_view>

namespace tolvan::PeerFace {

bool collapsible(const PeerMessage& message) { return message.signal || message.isReport; }

bool hasBody(const PeerMessage& message) { return !message.body.empty(); }

bool startsOpen(const PeerMessage& message) { return !message.signal && !message.isReport; }

bool toggles(const PeerMessage& message) { return collapsible(message) && hasBody(message); }

std::string symbol(const PeerMessage& message) {
    using Signal = PeerMessage::Signal;
    if (message.signal) {
        switch (*message.signal) {
        case Signal::idle:
            return "moon.zzz";
        case Signal::shutdownRejected:
            return "hand.raised";
        case Signal::other:
            return "info.circle";
        default:
            return "power";
        }
    }
    switch (message.kind) {
    case PeerMessage::Kind::teammate:
        return "person.2.fill";
    case PeerMessage::Kind::agent:
        return "person.crop.circle";
    default:
        return "bubble.left.and.bubble.right";
    }
}

std::string headline(const PeerMessage& message) {
    if (const auto words = message.signalWords())
        return std::string(*words);
    return message.summary.value_or("");
}

std::string help(const PeerMessage& message) {
    return message.summary ? *message.summary : message.sender();
}

std::string hint(const PeerMessage& message, bool open) {
    if (!toggles(message))
        return {};
    return open ? "Hides the message" : "Shows the message";
}

std::optional<std::string> namedColour(const PeerMessage& message) {
    static constexpr std::array<std::string_view, 8> names{"red",  "orange", "yellow", "green",
                                                           "blue", "purple", "pink",   "cyan"};
    if (!message.color)
        return std::nullopt;
    for (std::string_view name : names)
        if (*message.color == name)
            return std::string(name);
    return std::nullopt;
}

double textShare(bool lightPalette) { return lightPalette ? 0.4 : 0.15; }

} // namespace tolvan::PeerFace
