#pragma once
// One multiplexer command form: a command of the catalogue aimed at one machine, filled in field
// by field, confirmed where the catalogue asks for it, sent once per run, its outcome kept as
// text. The texts typed into the form become the request here, and the request's result becomes
// text again here.
//
// Threads: the main thread only. A run's call waits off it and hands the outcome back through
// the fleet's main queue; the run holds the session until then.

#include "agentkit/JSON.hpp"
#include "app/palette/FormAnswer.hpp"
#include "core/overview/PanexCommandSpec.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tolvan {

class Fleet;

/// What a command form runs and where.
struct PanexCommandRequest {
    PanexCommandSpec spec;
    std::string machine;
    PanexSelection selection;
};

class PanexCommandSession : public std::enable_shared_from_this<PanexCommandSession> {
public:
    using Answer = FormAnswer;

    /// Starts from the spec's values for the request's selection.
    explicit PanexCommandSession(PanexCommandRequest request);

    const PanexCommandRequest& request() const { return request_; }
    const std::map<std::string, std::string>& values() const { return values_; }
    bool running() const { return running_; }
    bool confirming() const { return confirming_; }
    const std::optional<Answer>& answer() const { return answer_; }
    /// The machine, "/" and the method.
    std::string id() const { return request_.machine + "/" + request_.spec.method; }

    /// Stores a field's text (any name) and withdraws an armed confirmation.
    void set(const std::string& name, const std::string& value);
    /// Refuses parameters that do not convert, arms a confirmation the command needs, or starts
    /// a run through the fleet; returns at once.
    void submit(Fleet& fleet);
    /// Told on the main thread after every change of the values, the running and confirming
    /// flags or the answer, whoever made it (the form, or the control socket filling and running
    /// it): a form on screen redraws from the session.
    std::function<void()> changed;
    /// {"method","machine","values","running","confirming"[,"answer"|"refused"]}.
    JSON state() const;

    /// The answer a call's outcome gives: the failure's text, "Done." for null, {} or a "type"
    /// of "ok", else the result pretty-printed.
    static Answer outcome(const std::optional<JSON>& result, const std::string& failure);

private:
    void notify() const {
        if (changed)
            changed();
    }
    PanexCommandRequest request_;
    std::map<std::string, std::string> values_;
    bool running_ = false;
    bool confirming_ = false;
    std::optional<Answer> answer_;
};

} // namespace tolvan
