/*
 * Matches answers on a link to the callbacks waiting for them by id. Whichever of answer(), fail()
 * or failAll() comes first takes the callback out of the table before running it, so a later one
 * finds nothing and it cannot run twice.
 */
#include "app/fleet/machines/LinkCalls.hpp"

namespace tolvan {

std::int64_t LinkCalls::add(CallDone done) {
    std::int64_t id = next_++;
    waiting_.emplace(id, std::move(done));
    return id;
}

bool LinkCalls::answer(const JSON& line) {
    std::optional<std::int64_t> id = line.intMember("id");
    auto found = id ? waiting_.find(*id) : waiting_.end();
    if (found == waiting_.end())
        return false;
    // Out of the table before it runs: `done` may send the next request.
    CallDone done = std::move(found->second);
    waiting_.erase(found);
    // An error without a code is passed on as "error"; an answer with neither error nor result
    // succeeds with a default JSON.
    if (const JSON* error = line.member("error")) {
        const auto* code = error->stringMember("code");
        const auto* message = error->stringMember("message");
        done(daemonFailure(std::string(code ? *code : "error"),
                           message ? std::string(*message) : std::string()));
        return true;
    }
    const JSON* result = line.member("result");
    done(result ? *result : JSON());
    return true;
}

void LinkCalls::fail(std::int64_t id, const PanexCallFailure& failure) {
    auto found = waiting_.find(id);
    if (found == waiting_.end())
        return;
    CallDone done = std::move(found->second);
    waiting_.erase(found);
    done(failure);
}

void LinkCalls::failAll(const PanexCallFailure& failure) {
    std::map<std::int64_t, CallDone> ended;
    // Requests added by a callback land in the emptied table, so this loop neither ends them nor
    // trips over them.
    ended.swap(waiting_);
    for (auto& [id, done] : ended)
        done(failure);
}

} // namespace tolvan
