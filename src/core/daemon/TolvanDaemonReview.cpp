// "review.snapshot", "review.file" and "review.pr": the changes of the worktree an agent works
// in, a page of one changed file's lines, and the pull request of the reviewed branch.

#include "core/daemon/DaemonMethods.hpp"

#include "core/daemon/DaemonParams.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/review/RepositoryPRReader.hpp"
#include "core/review/RepositoryReviewStore.hpp"

#include <algorithm>

namespace tolvan::DaemonMethods {

namespace {

// One store and one reader serve the process's daemon for its whole life (tolvand runs one
// daemon); snapshots carry their machine and pane, and each lookup checks both.
RepositoryReviewStore& reviewStore() {
    static RepositoryReviewStore store(900, 20);
    return store;
}
RepositoryPRReader& pullRequests() {
    static RepositoryPRReader reader(30, 10);
    return reader;
}

/// The stored snapshot a request names, when it belongs to this machine and the given pane.
RepositoryReviewSnapshot reviewSnapshot(TolvanDaemon& daemon, const JSON& params) {
    const auto* id = params.stringMember("snapshot");
    const auto* pane = params.stringMember("pane");
    if (id == nullptr || pane == nullptr)
        throw DaemonError::missing("snapshot, pane");
    RepositoryReviewSnapshot snapshot = reviewStore().get(*id);
    if (snapshot.machine != daemon.engine().machine() || snapshot.pane != *pane)
        throw DaemonError::notFound("review snapshot for this pane");
    return snapshot;
}

} // namespace

void addReviewMethods(DaemonMethodTable& table) {
    table.answer("review.snapshot",
                 [](TolvanDaemon& daemon, const JSON& params) -> JSON {
                     std::string pane = DaemonParams::required(params, "pane");
                     // Anything but "uncommitted" or "branch" is no scope at all.
                     const auto* scopeText = params.stringMember("scope");
                     auto scope = scopeText ? repositoryReviewScope(*scopeText) : std::nullopt;
                     if (!scope)
                         throw DaemonError::missing("scope");
                     std::optional<PanexAgent> agent;
                     for (PanexAgent& candidate : daemon.engine().panex().agents())
                         if (candidate.paneID == pane) {
                             agent = std::move(candidate);
                             break;
                         }
                     if (!agent)
                         throw DaemonError::notFound(pane);
                     return reviewStore()
                         .snapshot(daemon.engine().machine(), pane, agent->sessionID.value_or(""),
                                   agent->foregroundCwd.value_or(agent->cwd), *scope,
                                   DaemonParams::optional(params, "base"))
                         .encode();
                 },
                 {"repository_review"});
    table.answer("review.file",
                 [](TolvanDaemon& daemon, const JSON& params) -> JSON {
                     RepositoryReviewSnapshot snapshot = reviewSnapshot(daemon, params);
                     std::string file = DaemonParams::required(params, "file");
                     // Whole numbers only; an offset past the file's end is an empty last page.
                     std::int64_t offset =
                         DaemonParams::optionalInteger(params, "offset").value_or(0);
                     std::int64_t limit = std::clamp<std::int64_t>(
                         DaemonParams::optionalInteger(params, "limit").value_or(200), 1, 200);
                     return reviewStore().file(snapshot.id, file, offset, limit).encode();
                 },
                 {"repository_review"});
    table.answer("review.pr",
                 [](TolvanDaemon& daemon, const JSON& params) -> JSON {
                     RepositoryReviewSnapshot snapshot = reviewSnapshot(daemon, params);
                     if (snapshot.head)
                         return pullRequests()
                             .summary(snapshot.root, snapshot.branch, *snapshot.head,
                                      params.boolMember("refresh").value_or(false))
                             .encode();
                     RepositoryPRSummary none;
                     none.state = "unavailable";
                     none.observedAt = daemon.engine().now();
                     none.problem = "This repository has no commit yet. Local review is available.";
                     return none.encode();
                 },
                 {"repository_review"});
}

} // namespace tolvan::DaemonMethods
