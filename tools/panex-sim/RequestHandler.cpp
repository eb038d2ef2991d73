/*
 * Turns one line of request text into a Reply, and holds the typed readers through which method
 * functions get their parameters. A line goes through handleLine (size, JSON, connection counts),
 * handle (refuses everything once a stop was answered) and dispatch (shape checks, table lookup,
 * the call itself). A method function returns its result or throws, and dispatch turns either into
 * the reply line. The method table is filled in the constructor and only read afterwards, so it
 * has no lock, while the counts have a mutex and the stop flag is atomic.
 */
#include "RequestHandler.hpp"

#include "SimError.hpp"

#include "panexkit/generated/PanexMethod.hpp"
#include "platform/Numbers.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

namespace panexsim {

namespace {

std::string quoted(const char* key) {
    return std::string("\"") + key + "\"";
}

} // namespace

// Keeps a reference, so the JSON must outlive this object and the pointers that raw returns.
Params::Params(const PanexJSON& params) : params_(params) {}

// Treats a null member like a missing one, so every optional reader answers "no value" for both
// and the required ones report both as missing.
const PanexJSON* Params::raw(const char* key) const {
    const PanexJSON* v = params_.member(key);
    return v && !v->isNull() ? v : nullptr;
}

std::string Params::str(const char* key) const {
    auto v = optStr(key);
    if (!v)
        throw SimError("invalid_params", "missing parameter " + quoted(key));
    return *v;
}

std::optional<std::string> Params::optStr(const char* key) const {
    const PanexJSON* v = raw(key);
    if (!v)
        return std::nullopt;
    if (!v->asString())
        throw SimError("invalid_params", quoted(key) + " must be a string");
    return *v->asString();
}

// Reads the number as a double, so 3.0 is accepted as 3 while 2.5 is refused, its floor being 2. A
// whole number beyond the 64-bit range is not refused but passed on to clampToInteger.
std::optional<std::int64_t> Params::optInt(const char* key) const {
    const PanexJSON* v = raw(key);
    if (!v)
        return std::nullopt;
    auto d = v->asDouble();
    if (!d || !std::isfinite(*d) || std::floor(*d) != *d)
        throw SimError("invalid_params", quoted(key) + " must be an integer");
    return tolvan::clampToInteger<std::int64_t>(*d);
}

std::optional<double> Params::optDouble(const char* key) const {
    const PanexJSON* v = raw(key);
    if (!v)
        return std::nullopt;
    auto d = v->asDouble();
    if (!d || !std::isfinite(*d))
        throw SimError("invalid_params", quoted(key) + " must be a number");
    return *d;
}

std::optional<bool> Params::optBool(const char* key) const {
    const PanexJSON* v = raw(key);
    if (!v)
        return std::nullopt;
    if (!v->asBool())
        throw SimError("invalid_params", quoted(key) + " must be a boolean");
    return *v->asBool();
}

std::vector<std::string> Params::strArray(const char* key) const {
    auto v = optStrArray(key);
    if (!v)
        throw SimError("invalid_params", "missing parameter " + quoted(key));
    return *v;
}

// An empty array gives an empty vector, which is not the same as no value: strArray accepts it. A
// single element of another kind refuses the whole array.
std::optional<std::vector<std::string>> Params::optStrArray(const char* key) const {
    const PanexJSON* v = raw(key);
    if (!v)
        return std::nullopt;
    if (!v->asArray())
        throw SimError("invalid_params", quoted(key) + " must be an array of strings");
    std::vector<std::string> out;
    for (const auto& e : *v->asArray()) {
        if (!e.asString())
            throw SimError("invalid_params", quoted(key) + " must be an array of strings");
        out.push_back(*e.asString());
    }
    return out;
}

std::optional<std::map<std::string, std::string>> Params::optStrMap(const char* key) const {
    const PanexJSON* v = raw(key);
    if (!v)
        return std::nullopt;
    if (!v->asObject())
        throw SimError("invalid_params", quoted(key) + " must be an object of strings");
    std::map<std::string, std::string> out;
    for (const auto& [k, e] : *v->asObject()) {
        if (!e.asString())
            throw SimError("invalid_params", quoted(key) + " must be an object of strings");
        out[k] = *e.asString();
    }
    return out;
}

RequestHandler::RequestHandler(Model& model) : model_(model) {
    registerPaneMethods(table_);
    registerLayoutMethods(table_);
    registerArrangeMethods(table_);
    registerPaneArrangeMethods(table_);
    registerPaneMoveMethods(table_);
    registerAgentMethods(table_);
    registerEventMethods(table_);
    registerServerMethods(table_);
    registerAdminMethods(table_);
}

// Lists only the names that the generated method list also knows; the table may hold others, which
// dispatch serves all the same.
std::vector<std::string> RequestHandler::methods() const {
    std::vector<std::string> out;
    for (const auto& [name, fn] : table_) {
        if (panex::panexMethodFromRawValue(name))
            out.push_back(name);
    }
    return out;
}

PanexJSON RequestHandler::errorLine(const PanexJSON& id, const std::string& code,
                                    const std::string& message) {
    return PanexJSON::object(
        {{"id", id}, {"error", PanexJSON::object({{"code", code}, {"message", message}})}});
}

Reply RequestHandler::handleLine(std::string_view line, pid_t caller) {
    // Checked before parsing, so an oversized line costs no parse. Its id is therefore unknown and
    // the error carries null. A line of exactly 4194304 bytes still passes.
    if (line.size() > maxLineBytes) {
        Reply r;
        r.line = errorLine(nullptr, "line_too_long",
                           "request line exceeds " + std::to_string(maxLineBytes) + " bytes");
        return r;
    }
    PanexJSON request;
    try {
        request = PanexJSON::parse(line);
    } catch (const std::exception& e) {
        Reply r;
        r.line = errorLine(nullptr, "invalid_json",
                           std::string("request is not valid JSON: ") + e.what());
        return r;
    }
    // The API socket serves one request per connection, so counting requests here counts the
    // connections clients opened, by the method they came for; asking for the counts is not
    // counted, so a client can watch another's connections without moving the figures.
    const PanexJSON* method = request.asObject() ? request.member("method") : nullptr;
    // Counting comes before the method lookup, so unknown method names are counted too. A request
    // without a string method is not counted and gets its error from dispatch.
    if (method && method->asString()) {
        const std::string& name = *method->asString();
        // Ends with this block, before handle runs, so a method that blocks for a long wait does
        // not hold up the counting of other requests.
        std::lock_guard lock(connectionsMutex_);
        // Answered here and not through the table, so it still works after a stop was answered.
        if (name == "panex_sim.connections") {
            PanexJSON::Object byMethod, byPane;
            std::int64_t total = 0;
            for (const auto& [key, count] : connections_) {
                byMethod[key] = count;
                total += count;
            }
            // Turns the flat pairs into nested objects: ("p1", "x") = 2 and ("p1", "y") = 1 become
            // {"p1": {"x": 2, "y": 1}}. The empty object has to be in place before asObject is
            // dereferenced.
            for (const auto& [key, count] : paneConnections_) {
                if (!byPane.count(key.first))
                    byPane[key.first] = PanexJSON::Object{};
                (*byPane[key.first].asObject())[key.second] = count;
            }
            const PanexJSON* id = request.member("id");
            Reply r;
            r.line = PanexJSON::object(
                {{"id", id ? *id : PanexJSON(nullptr)},
                 {"result", PanexJSON::object(
                                {{"total", total}, {"methods", byMethod}, {"panes", byPane}})}});
            return r;
        }
        ++connections_[name];
        // A request naming a pane raises both counts. The total sums only the counts by method, so
        // such a request still adds one to it.
        if (const PanexJSON* params = request.member("params"))
            if (const PanexJSON* pane = params->asObject() ? params->member("pane_id") : nullptr)
                if (pane->asString())
                    ++paneConnections_[{*pane->asString(), name}];
    }
    return handle(request, caller);
}

// The flag is tested before the call and set after it, so the stop request itself gets its normal
// answer and requests already being dispatched run to their end.
Reply RequestHandler::handle(const PanexJSON& request, pid_t caller) {
    if (stopAnswered_.load()) {
        const PanexJSON* id = request.asObject() ? request.member("id") : nullptr;
        Reply r;
        r.line =
            errorLine(id ? *id : PanexJSON(nullptr), "server_stopping", "the server is stopping");
        return r;
    }
    Reply reply = dispatch(request, caller);
    // The method sets this through its Call. A stop that threw has had its reply reset by
    // dispatch, so it does not set the flag and the server goes on serving.
    if (reply.stopServer)
        stopAnswered_ = true;
    return reply;
}

Reply RequestHandler::dispatch(const PanexJSON& request, pid_t caller) {
    Reply reply;
    PanexJSON id = nullptr;
    if (!request.asObject()) {
        reply.line = errorLine(id, "invalid_request", "a request must be a JSON object");
        return reply;
    }
    if (const PanexJSON* given = request.member("id"))
        id = *given;
    const PanexJSON* method = request.member("method");
    if (!method || !method->asString()) {
        reply.line = errorLine(id, "invalid_request", "a request needs a string \"method\"");
        return reply;
    }
    // Static because Params keeps a reference to it. A missing and a null "params" both read as an
    // empty object, so methods need no case of their own for them.
    static const PanexJSON emptyObject = PanexJSON::Object{};
    const PanexJSON* params = request.member("params");
    if (!params || params->isNull())
        params = &emptyObject;
    if (!params->asObject()) {
        reply.line = errorLine(id, "invalid_params", "\"params\" must be an object");
        return reply;
    }
    const std::string& name = *method->asString();
    auto it = table_.find(name);
    if (it == table_.end()) {
        // Tells a client apart two failures: a method of the API that is not implemented here, and
        // a name the API does not have.
        const bool known = panex::panexMethodFromRawValue(name).has_value();
        reply.line =
            known ? errorLine(id, "unsupported_method", "panex-sim does not implement " + name)
                  : errorLine(id, "method_not_found", "unknown method " + name);
        return reply;
    }
    try {
        // The method gets the reply by reference, so it can set the stream, holdOpen, onClose or
        // stopServer while its return value becomes the result.
        Call call{model_, Params(*params), reply, caller};
        PanexJSON result = it->second(call);
        reply.line = PanexJSON::object({{"id", id}, {"result", std::move(result)}});
    } catch (const SimError& e) {
        // A fresh Reply drops whatever the method had set before it threw; otherwise an error
        // could leave a stream attached or stop the server. A dropped onClose is not run.
        reply = Reply{};
        reply.line = errorLine(id, e.code, e.what());
    } catch (const std::exception& e) {
        reply = Reply{};
        reply.line = errorLine(id, "internal_error", e.what());
    }
    return reply;
}

PanexJSON tagged(const char* type,
                 std::initializer_list<std::pair<const std::string, PanexJSON>> members) {
    PanexJSON::Object o(members);
    // Set last, so it replaces a "type" found among the members.
    o["type"] = type;
    return o;
}

// With a longest wait of 5000 ms, a timeout of 60000 gives 5000, a missing one also 5000, and -5
// gives 0, a deadline that has passed as soon as it is checked. The steady clock keeps changes of
// the system time from moving it.
std::chrono::steady_clock::time_point deadline(Model& model,
                                               std::optional<std::int64_t> timeoutMs) {
    std::int64_t ms = std::clamp<std::int64_t>(timeoutMs.value_or(model.options().maxWaitMs), 0,
                                               model.options().maxWaitMs);
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

} // namespace panexsim
