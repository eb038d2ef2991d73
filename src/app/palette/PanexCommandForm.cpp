/*
 * Turns a command session into plain values that a view can draw and compare. A face is a
 * snapshot: it copies the request's texts, the session's flags and answer, and one row per field,
 * so it has to be built again after the session changes. The failure text is worked out from
 * strings alone, and the answer follower is the one part that keeps state between calls.
 */
#include "app/palette/PanexCommandForm.hpp"

#include "app/palette/PanexCommandSession.hpp"
#include "platform/Text.hpp"

#include <type_traits>

namespace tolvan {

namespace {

// An optional field left empty is left out of the request, so panex applies its own default.
constexpr const char* panexChoice = "panex's choice";

} // namespace

PanexFieldRow PanexFieldRow::of(const PanexField& field, const std::string& value) {
    PanexFieldRow row;
    row.name = field.name;
    row.label = field.label();
    row.needed = field.required;
    row.value = value;
    row.note = field.note.value_or("");
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, PanexField::Choice>) {
                row.control = "choice";
                // This entry stands for the empty text, so an unfilled optional choice matches it
                // at index 0, while a required one stays at -1 until its text equals an option.
                if (!field.required)
                    row.entries.emplace_back(panexChoice, "");
                for (const std::string& option : kind.values)
                    row.entries.emplace_back(option, option);
            } else if constexpr (std::is_same_v<Kind, PanexField::Json>) {
                row.control = "json";
            } else if constexpr (std::is_same_v<Kind, PanexField::Toggle>) {
                row.control = "toggle";
            } else if constexpr (std::is_same_v<Kind, PanexField::List>) {
                row.control = "list";
                row.placeholder = "one per line, or separated by commas";
            } else if constexpr (std::is_same_v<Kind, PanexField::Integer> ||
                                 std::is_same_v<Kind, PanexField::Number>) {
                row.control = "number";
                row.placeholder = field.required ? "a number" : panexChoice;
            } else {
                row.control = "text";
                row.placeholder = field.required ? "" : panexChoice;
            }
        },
        field.kind);
    // The first match wins: with options a and b and the value b, an optional field gives 2 and a
    // required one 1. Other kinds have no entries and keep -1.
    for (std::size_t i = 0; i < row.entries.size(); ++i)
        if (row.entries[i].second == value) {
            row.entry = static_cast<int>(i);
            break;
        }
    row.on = value == "true";
    return row;
}

std::string panexConfirmNote(const std::string& title, const std::string& machine) {
    // Taking a whole grapheme keeps a first character of several bytes in one piece, and its byte
    // length tells where the rest begins: "Close pane" becomes "close pane".
    const std::string first = text::graphemePrefix(title, 1);
    return "Press Confirm to " + text::lowercased(first) + title.substr(first.size()) + " on " +
           machine + ". This can't be undone from Tolvan.";
}

PanexCommandFormFace PanexCommandFormFace::of(const PanexCommandSession& session) {
    const PanexCommandRequest& request = session.request();
    PanexCommandFormFace face;
    face.title = request.spec.title;
    face.subtitle = "panex on " + request.machine + " · " + request.spec.method;
    face.runLabel = session.confirming() ? "Confirm" : "Run";
    face.runDestructive = request.spec.needsConfirmation;
    face.running = session.running();
    if (session.confirming())
        face.confirmNote = panexConfirmNote(request.spec.title, request.machine);
    face.nothingToFill = request.spec.fields.empty();
    for (const PanexField& field : request.spec.fields) {
        auto value = session.values().find(field.name);
        face.rows.push_back(
            PanexFieldRow::of(field, value == session.values().end() ? "" : value->second));
    }
    face.answer = session.answer();
    return face;
}

std::string panexFailureText(const std::string& description,
                             const std::optional<std::string>& code) {
    if (description.empty())
        return code.value_or("");
    const std::string lead = "panex ";
    // In "panex not_found: no such pane" the colon is at 15, so the code is the 9 characters from
    // 6 and the text starts at 17.
    const std::size_t colon = description.find(": ", lead.size());
    if (description.rfind(lead, 0) != 0 || colon == std::string::npos || colon == lead.size())
        return description;
    // The code: letters of any script and underscores.
    if (!text::isLettersOr(std::string_view(description).substr(lead.size(), colon - lead.size()),
                           "_"))
        return description;
    return description.substr(colon + 2);
}

bool PanexAnswerFollow::changedToValue(const std::optional<FormAnswer>& answer) {
    if (answer == seen_)
        return false;
    // An empty answer is stored too, so the same refusal counts as a change again once a clear was
    // seen here.
    seen_ = answer;
    return answer.has_value();
}

} // namespace tolvan
