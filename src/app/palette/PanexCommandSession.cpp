/*
 * Holds the values of one command form and takes a submission from checking, through confirmation
 * where the command needs it, to the daemon's reply. Each step sets the flags or the answer before
 * it notifies, so observers read a settled state. The values outlast a run, so the form can be
 * submitted again.
 */
#include "app/palette/PanexCommandSession.hpp"

#include "app/palette/PaletteController.hpp"
#include "core/overview/PanexCatalog.hpp"

namespace tolvan {

// The values are built from request_, not from the moved-from parameter, so request_ has to be
// declared before values_.
PanexCommandSession::PanexCommandSession(PanexCommandRequest request)
    : request_(std::move(request)), values_(request_.spec.startingValues(request_.selection)) {}

void PanexCommandSession::set(const std::string& name, const std::string& value) {
    values_[name] = value;
    // An edit disarms the confirmation, so a confirmed run sends the values it was armed with.
    confirming_ = false;
    notify();
}

void PanexCommandSession::submit(Fleet& fleet) {
    JSON::Object params;
    try {
        params = request_.spec.params(values_);
    } catch (const PanexCommandProblem& problem) {
        answer_ = Answer{Answer::Kind::refused, problem.description};
        notify();
        return;
    }
    if (request_.spec.needsConfirmation && !confirming_) {
        confirming_ = true;
        notify();
        return;
    }
    confirming_ = false;
    running_ = true;
    answer_.reset();
    notify();
    // The captured self keeps the session alive until the reply, which requires that a shared_ptr
    // owns it.
    PaletteController(fleet).panexCall(
        request_.machine, request_.spec.method, std::move(params),
        [self = shared_from_this()](const std::optional<JSON>& result, const std::string& failure) {
            self->running_ = false;
            self->answer_ = outcome(result, failure);
            self->notify();
        });
}

PanexCommandSession::Answer PanexCommandSession::outcome(const std::optional<JSON>& result,
                                                         const std::string& failure) {
    if (!result)
        return {Answer::Kind::refused, failure};
    const JSON::Object* object = result->asObject();
    const JSON* type = object ? object->find("type") : nullptr;
    // Null, {} and {"type":"ok"} all read as "Done.", and other fields beside that type aren't
    // shown; an empty array is printed instead.
    if (result->isNull() || (object && object->empty()) || (type && *type == JSON("ok")))
        return {Answer::Kind::done, "Done."};
    return {Answer::Kind::done, PanexCatalog::pretty(*result)};
}

JSON PanexCommandSession::state() const {
    JSON::Object valuesJSON;
    for (const auto& [name, value] : values_)
        valuesJSON.insert_or_assign(name, JSON(value));
    JSON::Object out{{"method", request_.spec.method},
                     {"machine", request_.machine},
                     {"values", valuesJSON},
                     {"running", running_},
                     {"confirming", confirming_}};
    if (answer_)
        out.insert_or_assign(answer_->kind == Answer::Kind::done ? "answer" : "refused",
                             JSON(answer_->text));
    return out;
}

} // namespace tolvan
