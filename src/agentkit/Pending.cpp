/*
 * Gives whatever an agent waits for (a form of questions, a plan or a permission) a line of text,
 * an identity text and a JSON form. Pending holds one of the three in a variant; its methods test
 * for the question, then the plan, and take what remains as the permission. encode() wraps the
 * payload in an object whose single key names the case, and decode() uses that key to choose how
 * to read the payload. Questions and their options are converted by their own encode() and
 * decode().
 */
#include "agentkit/Pending.hpp"

#include "agentkit/JSONCoding.hpp"
#include "agentkit/Strings.hpp"

namespace tolvan {

std::string_view menuSelectionScopeText(MenuSelectionScope scope) {
    return scope == MenuSelectionScope::session ? "session" : "default";
}

MenuSelectionScope decodeMenuSelectionScope(const JSON& value) {
    const auto* text = value.asString();
    if (text && *text == "default")
        return MenuSelectionScope::defaultScope;
    if (text && *text == "session")
        return MenuSelectionScope::session;
    // A value that holds no text ends here as well as an unknown word, and the message shows it in
    // serialized form.
    throw JSONError("unknown selection scope " + value.serialized());
}

JSON QuestionOption::encode() const {
    JSON::Object o;
    o.insert_or_assign("label", label);
    coding::put(o, "detail", detail);
    return o;
}

QuestionOption QuestionOption::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a question option");
    // The values fill the struct by position, so they must follow the order of its fields.
    return {coding::requiredString(o, "label"), coding::optionalString(o, "detail")};
}

JSON Question::encode() const {
    JSON::Object o;
    coding::put(o, "id", id);
    coding::put(o, "instanceID", instanceID);
    coding::put(o, "header", header);
    o.insert_or_assign("text", text);
    o.insert_or_assign("options", coding::encodeList(options));
    o.insert_or_assign("multiSelect", multiSelect);
    // A list that is set but empty is still written, as an empty array; only an unset one is left
    // out.
    if (selectionScopes) {
        JSON::Array scopes;
        for (MenuSelectionScope s : *selectionScopes)
            scopes.emplace_back(menuSelectionScopeText(s));
        o.insert_or_assign("selectionScopes", std::move(scopes));
    }
    coding::put(o, "answerIndependently", answerIndependently);
    return o;
}

Question Question::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a question");
    Question q;
    q.id = coding::optionalString(o, "id");
    q.instanceID = coding::optionalString(o, "instanceID");
    q.header = coding::optionalString(o, "header");
    q.text = coding::requiredString(o, "text");
    q.options =
        coding::list<QuestionOption>(coding::requiredArray(o, "options"), QuestionOption::decode);
    q.multiSelect = coding::requiredBool(o, "multiSelect");
    if (const JSON::Array* scopes = coding::optionalArray(o, "selectionScopes"))
        q.selectionScopes = coding::list<MenuSelectionScope>(*scopes, decodeMenuSelectionScope);
    q.answerIndependently = coding::optionalBool(o, "answerIndependently");
    return q;
}

std::string firstLine(std::string_view text) {
    std::string_view trimmed = strings::trimWhitespace(text);
    // Lines break at a line feed that is a character of its own: a carriage return and line feed
    // form one character and do not break. The text is trimmed, so the first piece is not empty.
    std::size_t newline = 0;
    while ((newline = trimmed.find('\n', newline)) != std::string_view::npos) {
        if (newline == 0 || trimmed[newline - 1] != '\r')
            break;
        ++newline;
    }
    std::string_view line =
        newline == std::string_view::npos ? trimmed : trimmed.substr(0, newline);
    std::string out;
    out.reserve(line.size());
    // Drops the marks anywhere in the line, not just in front: "## Port C# code" gives "Port C
    // code". The trim has to follow, because a removed heading mark leaves its space behind. A
    // line of marks alone gives an empty string.
    for (char c : line)
        if (c != '#')
            out.push_back(c);
    return std::string(strings::trimSpacesAndTabs(out));
}

std::string Pending::summary() const {
    // A form without questions gets a fixed word, as front() must not be called on an empty
    // vector.
    if (const auto* q = std::get_if<PendingQuestion>(&value))
        return q->questions.empty() ? "Question" : q->questions.front().text;
    if (const auto* p = std::get_if<PendingPlan>(&value))
        return firstLine(p->plan);
    // Relies on the two tests above having ruled out the other alternatives. A fourth alternative
    // would need its own test, or std::get would throw here.
    const auto& permission = std::get<PendingPermission>(value);
    return permission.tool + ": " + permission.detail;
}

// A question with id "q1", text "Go?" and the options Yes (detail "now") and No gives
// "q1|Go?|Yes:now,No"; "||" stands between questions. The header, the selection settings and the
// count of answered questions do not enter the text.
std::string Pending::identityText() const {
    if (const auto* q = std::get_if<PendingQuestion>(&value)) {
        std::string out;
        bool firstQuestion = true;
        for (const Question& question : q->questions) {
            if (!firstQuestion)
                out += "||";
            firstQuestion = false;
            // The instance takes precedence over the id, so the same question under a new
            // instanceID gets a new identity.
            if (question.instanceID)
                out += *question.instanceID + "|";
            else if (question.id)
                out += *question.id + "|";
            out += question.text;
            out += "|";
            bool firstOption = true;
            for (const QuestionOption& option : question.options) {
                if (!firstOption)
                    out += ",";
                firstOption = false;
                out += option.label;
                if (option.detail)
                    out += ":" + *option.detail;
            }
        }
        return out;
    }
    // The full plan is the identity, so an edit below the line that summary() shows still changes
    // it.
    if (const auto* p = std::get_if<PendingPlan>(&value))
        return p->plan;
    const auto& permission = std::get<PendingPermission>(value);
    return permission.tool + "|" + permission.detail;
}

JSON Pending::encode() const {
    if (const auto* q = std::get_if<PendingQuestion>(&value)) {
        JSON payload = JSON::object({{"_0", coding::encodeList(q->questions)}});
        // Only the rest of a form carries how many stand answered: a whole form reads as ever.
        if (q->answered > 0)
            payload.asObject()->insert_or_assign("answered",
                                                 static_cast<std::int64_t>(q->answered));
        return JSON::object({{"question", std::move(payload)}});
    }
    if (const auto* p = std::get_if<PendingPlan>(&value))
        return JSON::object({{"plan", JSON::object({{"_0", p->plan}})}});
    const auto& permission = std::get<PendingPermission>(value);
    return JSON::object(
        {{"permission", JSON::object({{"tool", permission.tool}, {"detail", permission.detail}})}});
}

Pending Pending::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a pending item");
    const JSON* question = o.find("question");
    const JSON* plan = o.find("plan");
    const JSON* permission = o.find("permission");
    // Each case present adds 1: none gives 0, question and plan together give 2, and both throw.
    // Other keys are ignored. The last branch relies on this check when it dereferences permission
    // without a test of its own.
    if ((question != nullptr) + (plan != nullptr) + (permission != nullptr) != 1)
        throw coding::wrongCaseCount();
    if (question) {
        const JSON::Object& payload = coding::object(*question, "\"question\"");
        PendingQuestion form{
            coding::list<Question>(coding::requiredArray(payload, "_0"), Question::decode)};
        // An absent, zero or negative count, or one that asInt() does not yield, leaves the
        // default of 0. The sign is tested before the cast, since a negative number would become a
        // huge size_t.
        if (const JSON* answered = payload.find("answered"))
            if (std::optional<std::int64_t> count = answered->asInt(); count && *count > 0)
                form.answered = static_cast<std::size_t>(*count);
        return {std::move(form)};
    }
    if (plan) {
        const JSON::Object& payload = coding::object(*plan, "\"plan\"");
        return {PendingPlan{coding::requiredString(payload, "_0")}};
    }
    const JSON::Object& payload = coding::object(*permission, "\"permission\"");
    return {PendingPermission{coding::requiredString(payload, "tool"),
                              coding::requiredString(payload, "detail")}};
}

} // namespace tolvan
