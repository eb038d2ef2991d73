#pragma once
// The kinds of attention items and the content hash that names waiting states. Header-only, and
// kept with the configuration rather than the attention engine above it: the configuration's sound
// cues and appearance replicas need these few values too.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

/// The kinds of attention items, in their declaration order.
enum class AttentionKind : std::uint8_t {
    question,
    plan,
    permission,
    blocked,
    asking,
    finished,
    error,
};

/// Every kind in declaration order.
inline constexpr std::array<AttentionKind, 7> allAttentionKinds = {
    AttentionKind::question, AttentionKind::plan,   AttentionKind::permission,
    AttentionKind::blocked,  AttentionKind::asking, AttentionKind::finished,
    AttentionKind::error,
};

/// The kind's JSON string: "question", "plan", ...
constexpr std::string_view wireName(AttentionKind kind) {
    switch (kind) {
    case AttentionKind::question:
        return "question";
    case AttentionKind::plan:
        return "plan";
    case AttentionKind::permission:
        return "permission";
    case AttentionKind::blocked:
        return "blocked";
    case AttentionKind::asking:
        return "asking";
    case AttentionKind::finished:
        return "finished";
    case AttentionKind::error:
        return "error";
    }
    return "question";
}

/// The short label shown to users.
constexpr std::string_view title(AttentionKind kind) {
    switch (kind) {
    case AttentionKind::question:
        return "Question";
    case AttentionKind::plan:
        return "Plan ready";
    case AttentionKind::permission:
        return "Permission";
    case AttentionKind::blocked:
        return "Blocked";
    case AttentionKind::asking:
        return "Asking";
    case AttentionKind::finished:
        return "Turn finished";
    case AttentionKind::error:
        return "Stopped";
    }
    return "";
}

/// The kind's rank, the first key of the queue order: the blocking kinds 0, asking 1, error 2,
/// finished 3.
constexpr int group(AttentionKind kind) {
    switch (kind) {
    case AttentionKind::question:
    case AttentionKind::plan:
    case AttentionKind::permission:
    case AttentionKind::blocked:
        return 0;
    case AttentionKind::asking:
        return 1;
    case AttentionKind::error:
        return 2;
    case AttentionKind::finished:
        return 3;
    }
    return 3;
}

/// The kind whose wire name is exactly `text`; nothing for any other text.
constexpr std::optional<AttentionKind> attentionKindFromWireName(std::string_view text) {
    for (AttentionKind kind : allAttentionKinds)
        if (wireName(kind) == text)
            return kind;
    return std::nullopt;
}

/// The content hash of a text: 64-bit FNV-1a of its UTF-8 bytes in lower-case hexadecimal
/// without leading zeros or prefix (1 to 16 digits). Also names the answer state file after the
/// machine, so it must never change.
inline std::string fingerprintHash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    static constexpr char digits[] = "0123456789abcdef";
    char buffer[16];
    int length = 0;
    do {
        buffer[15 - length] = digits[hash & 0xF];
        hash >>= 4;
        ++length;
    } while (hash != 0);
    return std::string(buffer + 16 - length, static_cast<std::size_t>(length));
}

} // namespace tolvan
