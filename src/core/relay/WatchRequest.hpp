#pragma once
// One request of a companion app on the user's phone, watch or headset: a kind and the members
// that kind needs, with the splitting of a voice recording into parts and the refusal of an
// answer whose question has changed.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"
#include "core/attention/AnswerRecords.hpp"
#include "core/daemon/DeviceRoster.hpp"
#include "core/relay/WatchArtifact.hpp"
#include "core/relay/WatchRepositoryReview.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// The pane actions a companion app may ask for.
enum class WatchAction {
    stop,
    cycleMode,
    slash,
    sendNow,
    pin,
    unpin,
    muteNotifications,
    unmuteNotifications,
    rename,
    close,
    zoom,
    unzoom,
    splitRight,
    splitDown,
};

/// All 14 actions in order.
const std::array<WatchAction, 14>& allWatchActions();
/// The action's word ("stop", "cycleMode", ...).
std::string_view rawValue(WatchAction action);
/// The text shown for the action ("Stop", "Next mode", ...).
std::string_view title(WatchAction action);
std::optional<WatchAction> watchAction(std::string_view word);

struct WatchRequest {
    enum class Kind {
        fleet,
        pane,
        artifactChunk,
        send,
        answer,
        voice,
        action,
        search,
        recentOutput,
        repairRequest,
        copyRepairRequest,
        agentKinds,
        startAgent,
        swapAgent,
        prepareAgentSwap,
        confirmAgentSwap,
        cancelAgentSwap,
        agentSwapStatus,
        watchOutput,
        unwatchOutput,
        repositoryReview,
        repositoryReviewFile,
        repositoryReviewPR,
        submitReviewFeedback,
        reviewFeedbackReceipt,
    };
    static constexpr std::size_t kindCount = 25;
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(std::string_view word);

    Kind kind = Kind::fleet;
    std::optional<std::string> machine;
    std::optional<std::string> pane;
    std::optional<std::string> text;
    std::optional<std::string> clip;
    std::optional<std::int64_t> part;
    std::optional<bool> last;
    std::optional<std::string> audio;
    std::optional<WatchAction> action;
    std::optional<bool> terminal;
    std::optional<DevicePresence> devicePresence;
    std::optional<Fingerprint> fingerprint;
    std::optional<MenuSelectionScope> selectionScope;
    std::optional<bool> answerText;
    std::optional<WatchRepositoryReviewScope> reviewScope;
    std::optional<std::string> reviewBase;
    std::optional<std::string> reviewSnapshotID;
    std::optional<std::string> reviewFileID;
    std::optional<std::int64_t> reviewOffset;
    std::optional<std::int64_t> reviewChunkOffset;
    /// The review feedback draft's JSON object, carried as it came.
    std::optional<JSON> feedbackDraft;
    std::optional<WatchArtifactRequest> artifact;

    bool operator==(const WatchRequest&) const = default;

    /// The "voice" requests carrying a recording in parts of `partBytes` (at least 1; a smaller
    /// size counts as 1): at least one part, the last one marked.
    static std::vector<WatchRequest> voice(std::string_view recording, const std::string& clip,
                                           std::int64_t partBytes);
    /// Absent when the answer may go ahead: the request names the current item. A request
    /// without a fingerprint fails ("Refresh the question before answering."); another item is
    /// stale, carrying the current fingerprint.
    std::optional<AnswerOutcome> answerRefusal(const std::optional<Fingerprint>& current) const;

    /// Every member but "kind" left out when absent.
    JSON encode() const;
    /// Throws JSONError for a missing kind, an unknown word, a wrong type, or a malformed date
    /// or Base64 text anywhere inside.
    static WatchRequest decode(const JSON& json);
};

} // namespace tolvan
