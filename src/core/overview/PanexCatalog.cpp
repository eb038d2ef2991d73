/*
 * Builds the list of panex commands, with the form fields for their parameters, out of the JSON
 * schema bundled with panexkit. Loading parses the schema, makes one spec per request variant and
 * sorts the result; each parameter is followed through its references and turned into a kind of
 * input field. Fixed tables keyed by method add what the schema does not say: titles, groups, and
 * which methods only read or need confirmation. A separate path takes JSON text from a form and
 * puts the current selection into its empty members. The command list is built once, on first use,
 * and then shared.
 */
#include "core/overview/PanexCatalog.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "panexkit/PanexSchema.hpp"

namespace tolvan {
namespace {

using panex::PanexMethod;

// A "$ref" chain longer than this is taken to loop; the schema is kept as reached.
constexpr int maxReferenceHops = 64;

// Turns the text keys of a table into method values. A text the method type does not know is
// dropped without a sign, so a table may name more methods than this client has. When a key
// appears twice, the first entry stays.
template <typename Value>
std::unordered_map<PanexMethod, Value>
byMethod(std::initializer_list<std::pair<std::string_view, Value>> entries) {
    std::unordered_map<PanexMethod, Value> out;
    for (const auto& [text, value] : entries)
        if (const auto method = panex::panexMethodFromRawValue(text))
            out.emplace(*method, value);
    return out;
}

// Drops unknown texts as byMethod does. For the confirmed methods this loses nothing, because
// specOf asks for confirmation on its own when it meets a method the type does not know.
std::unordered_set<PanexMethod> methodSet(std::initializer_list<std::string_view> texts) {
    std::unordered_set<PanexMethod> out;
    for (const auto text : texts)
        if (const auto method = panex::panexMethodFromRawValue(text))
            out.insert(*method);
    return out;
}

// The type names of a schema: its "type" string, or the strings of its "type" array.
std::vector<std::string> typeNames(const JSON& schema) {
    // Entries of a "type" array that are not strings are skipped, and a missing "type" gives an
    // empty list.
    std::vector<std::string> out;
    const JSON* type = schema.member("type");
    if (!type)
        return out;
    if (const auto* name = type->asString())
        out.push_back(*name);
    else if (const auto* names = type->asArray())
        for (const auto& entry : *names)
            if (const auto* name = entry.asString())
                out.push_back(*name);
    return out;
}

// Looks past "null" to find the type that matters for input: ["null", "integer"] gives "integer".
// A schema with no type, or with "null" alone, gives nothing, and comparisons with a type name are
// then false.
std::optional<std::string> firstNonNullType(const JSON& schema) {
    for (auto& name : typeNames(schema))
        if (name != "null")
            return name;
    return std::nullopt;
}

// Whether an alternative may stand for a value: its "type" is absent or anything but "null".
bool notNullAlternative(const JSON& alternative) {
    // The alternative is looked at as written, without following a "$ref". A bare reference has no
    // "type" of its own and so counts as usable.
    const JSON* type = alternative.member("type");
    return !type || !type->asString() || *type->asString() != "null";
}

// Takes the pointer straight from a member lookup: a null pointer or a value that is not an array
// gives an empty list, and elements that are not strings are left out.
std::vector<std::string> stringElements(const JSON* array) {
    std::vector<std::string> out;
    if (array)
        if (const auto* items = array->asArray())
            for (const auto& item : *items)
                if (const auto* text = item.asString())
                    out.push_back(*text);
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

// `indent` is the level of the line the value starts on, not of its children. The caller has
// already written that line's spaces, so the value begins at the current end of `out`. Children go
// one level deeper, at two spaces a level, and the closing bracket returns to `indent`.
void writePretty(std::string& out, const JSON& value, int indent) {
    const auto newline = [&](int level) {
        out += '\n';
        out.append(static_cast<std::size_t>(level) * 2, ' ');
    };
    if (const auto* array = value.asArray()) {
        // Without this case an empty array would be spread over two lines, as the closing bracket
        // gets a line of its own below.
        if (array->empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (i)
                out += ',';
            newline(indent + 1);
            writePretty(out, (*array)[i], indent + 1);
        }
        newline(indent);
        out += ']';
    } else if (const auto* object = value.asObject()) {
        if (object->empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, child] : *object) {
            if (!first)
                out += ',';
            first = false;
            newline(indent + 1);
            appendJSONString(out, key);
            out += ": ";
            writePretty(out, child, indent + 1);
        }
        newline(indent);
        out += '}';
    } else {
        // Strings, numbers, booleans and null take no layout and use the plain writer.
        value.write(out);
    }
}

// Fields with a fill first, required before optional, then by name.
bool fieldOrder(const PanexField& a, const PanexField& b) {
    // Each test decides only when the two fields differ in it, which keeps the order consistent
    // for sorting. With an optional "pane_id", an optional "cwd" and a required "label", the
    // result is cwd, pane_id, label: the first two have a fill, and the name settles their tie.
    if (a.fill.has_value() != b.fill.has_value())
        return a.fill.has_value();
    if (a.required != b.required)
        return a.required;
    return a.name < b.name;
}

// Uses the first non-empty part of the method name as the key: "pane.link.resolve" gives "pane"
// and so "Panes". A first part without an entry in the table falls under "panex", so a new kind of
// method still gets a group.
std::string groupOf(const std::string& method) {
    std::string key;
    std::size_t start = 0;
    while (start <= method.size()) {
        // A failed search returns the largest index, which the minimum brings down to the end of
        // the text. A name without a dot, such as "ping", is then one part, and the step below
        // moves `start` past the end and stops the loop.
        const std::size_t dot = std::min(method.find('.', start), method.size());
        if (dot > start) {
            key = method.substr(start, dot - start);
            break;
        }
        start = dot + 1;
    }
    // Reached when the name is empty or made up of dots.
    if (key.empty())
        key = method;
    const auto& groups = PanexCatalog::groups();
    const auto found = groups.find(key);
    return std::string(found == groups.end() ? std::string_view("panex") : found->second);
}

// Reads the description and the default from the property as written, before any reference is
// followed. Resolving keeps only the target, so text placed beside a "$ref" would be lost if it
// were read afterwards.
PanexField fieldOf(const std::string& name, const JSON& property, const JSON& defs,
                   const std::unordered_set<std::string>& required,
                   std::optional<PanexMethod> method) {
    PanexField field;
    field.name = name;
    field.required = required.contains(name);
    // The note has to be set before the kind is worked out, because PanexCatalog::kind may add the
    // allowed values of a list to it.
    if (const JSON* description = property.member("description"))
        if (const auto* text = description->asString())
            field.note = *text;
    // A template wins over the schema: the field becomes JSON text and PanexCatalog::kind is not
    // asked. Templates are looked up by method, so a command with an unknown method has none.
    std::optional<JSON> templ;
    if (method)
        templ = PanexCatalog::templateFor(*method, name);
    if (templ)
        field.kind = PanexField::Json{PanexCatalog::pretty(*templ)};
    else
        field.kind = PanexCatalog::kind(property, defs, field.note);
    if (const JSON* fallback = property.member("default"))
        field.defaultValue = *fallback;
    field.fill = PanexCatalog::fill(name);
    return field;
}

// A variant becomes a command only if its "method" property has a constant string. Nothing is
// returned for others, or for the methods in notCommands, and load skips them.
std::optional<PanexCommandSpec> specOf(const JSON& variant, const JSON& defs) {
    const JSON* properties = variant.member("properties");
    const JSON* methodSchema = properties ? properties->member("method") : nullptr;
    const JSON* constant = methodSchema ? methodSchema->member("const") : nullptr;
    if (!constant || !constant->asString())
        return std::nullopt;
    PanexCommandSpec spec;
    spec.method = *constant->asString();
    const auto method = panex::panexMethodFromRawValue(spec.method);
    if (method && PanexCatalog::notCommands().contains(*method))
        return std::nullopt;

    const JSON* paramsSchema = properties ? properties->member("params") : nullptr;
    // The parameters may sit behind a reference, so they are resolved first. A variant without
    // "params" gets an empty object, in which the lookups below find nothing, and the command ends
    // up with no fields.
    const JSON params = paramsSchema ? PanexCatalog::resolve(*paramsSchema, defs) : JSON::Object{};
    std::unordered_set<std::string> required;
    for (auto& name : stringElements(params.member("required")))
        required.insert(std::move(name));
    if (const JSON* fields = params.member("properties"))
        if (const auto* object = fields->asObject())
            for (const auto& [name, property] : *object)
                spec.fields.push_back(fieldOf(name, property, defs, required, method));
    std::stable_sort(spec.fields.begin(), spec.fields.end(), fieldOrder);

    spec.group = groupOf(spec.method);
    // Both flags come from the tables, so a known method listed in neither is shown as one that
    // changes things but is sent without asking. A new method that destroys something has to be
    // added to confirmedMethods.
    if (method) {
        const auto& titles = PanexCatalog::titles();
        const auto title = titles.find(*method);
        // A known method without a title shows its raw name.
        spec.title = title == titles.end() ? spec.method : std::string(title->second);
        spec.readsOnly = PanexCatalog::readingMethods().contains(*method);
        spec.needsConfirmation = PanexCatalog::confirmedMethods().contains(*method);
    } else {
        // A method this client does not know may do anything: ask before sending it.
        spec.title = spec.method;
        spec.needsConfirmation = true;
    }
    return spec;
}

// Fills every empty-string member whose name takes a counting selection value.
JSON filled(const JSON& value, const PanexSelection& selection, int depth) {
    // JSON::parse stops far below this; the guard keeps the walk bounded on its own.
    if (depth > 512)
        return value;
    // Array elements have no member name to go by, so a string directly in an array stays as it
    // is; objects inside the array are still searched.
    if (const auto* array = value.asArray()) {
        JSON::Array out;
        out.reserve(array->size());
        for (const auto& element : *array)
            out.push_back(filled(element, selection, depth + 1));
        return out;
    }
    const auto* object = value.asObject();
    if (!object)
        return value;
    JSON::Object out;
    for (const auto& [name, child] : *object) {
        const auto* text = child.asString();
        // Only empty text is replaced, so a value the user typed is kept even when the selection
        // differs.
        if (text && text->empty())
            if (const auto fill = PanexCatalog::fill(name)) {
                // Points into the selection instead of copying from it. The last branch stands for
                // Fill::cwd, so a further fill value would need its own test before it.
                const std::optional<std::string>* chosen =
                    *fill == PanexField::Fill::pane    ? &selection.pane
                    : *fill == PanexField::Fill::tab   ? &selection.tab
                    : *fill == PanexField::Fill::space ? &selection.space
                                                       : &selection.cwd;
                // When nothing is selected for this name, control goes on to the general case
                // below, which copies the empty text unchanged.
                if (*chosen && !(*chosen)->empty()) {
                    out.insert_or_assign(name, **chosen);
                    continue;
                }
            }
        out.insert_or_assign(name, filled(child, selection, depth + 1));
    }
    return out;
}

} // namespace

// The local static is built on the first call, once even with several threads, and is not changed
// afterwards. References to the list and pointers to its specs therefore stay valid while the
// program runs.
const std::vector<PanexCommandSpec>& PanexCatalog::commands() {
    static const std::vector<PanexCommandSpec> all = load();
    return all;
}

// Searches in display order by the exact method name. The pointer leads into the shared list and
// must not be freed; it is null for a name that has no spec, including the methods specOf leaves
// out.
const PanexCommandSpec* PanexCatalog::command(std::string_view method) {
    for (const auto& spec : commands())
        if (spec.method == method)
            return &spec;
    return nullptr;
}

std::vector<PanexCommandSpec> PanexCatalog::load() {
    return load(panex::PanexSchema::bundledData());
}

// A missing document, text that does not parse, or a schema without the expected members gives an
// empty list and no error. A caller sees that case only as a catalog without commands.
std::vector<PanexCommandSpec> PanexCatalog::load(std::optional<std::string_view> document) {
    std::vector<PanexCommandSpec> out;
    if (!document)
        return out;
    const auto root = JSON::parse(*document, std::nothrow);
    if (!root)
        return out;
    const JSON* schemas = root->member("schemas");
    const JSON* request = schemas ? schemas->member("request") : nullptr;
    const JSON* defs = request ? request->member("$defs") : nullptr;
    // The definitions have to be an object because references are looked up in them by name.
    if (!defs || !defs->asObject())
        return out;
    if (const JSON* variants = request->member("oneOf"))
        if (const auto* list = variants->asArray())
            for (const auto& variant : *list)
                if (auto spec = specOf(variant, *defs))
                    out.push_back(std::move(*spec));
    // Groups are compared byte by byte, where capitals come before small letters. "Worktrees"
    // therefore precedes "panex", and the two panex groups close the list.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.group != b.group)
            return a.group < b.group;
        return a.title < b.title;
    });
    return out;
}

// Follows "$ref" from schema to schema and returns a copy of the last one reached. Only the
// target's own members remain, not those written beside the reference. A schema without a
// reference comes back as it is.
JSON PanexCatalog::resolve(const JSON& schema, const JSON& defs) {
    const JSON* current = &schema;
    for (int hop = 0; hop < maxReferenceHops; ++hop) {
        const JSON* ref = current->member("$ref");
        if (!ref || !ref->asString())
            break;
        const std::string& text = *ref->asString();
        std::string name;
        std::size_t start = 0;
        // Keeps overwriting `name`, so the last non-empty part remains: "#/$defs/PaneId" passes
        // through "#" and "$defs" and ends as "PaneId". The path before it is not checked.
        while (start <= text.size()) {
            const std::size_t slash = std::min(text.find('/', start), text.size());
            if (slash > start)
                name = text.substr(start, slash - start);
            start = slash + 1;
        }
        const JSON* target = defs.member(name);
        // An unknown name ends the walk, and the result is the schema that still holds the
        // reference.
        if (!target)
            break;
        current = target;
    }
    return *current;
}

// Has three outcomes that callers must keep apart. No value means the schema has no list of
// alternatives and stands for itself. A schema means exactly one alternative is not null, the
// usual form of an optional value. A JSON null means there were several such alternatives, or
// none, so no single input type fits.
std::optional<JSON> PanexCatalog::nonNull(const JSON& schema) {
    const JSON* alternatives = schema.member("anyOf");
    if (!alternatives || !alternatives->asArray())
        alternatives = schema.member("oneOf");
    if (!alternatives || !alternatives->asArray())
        return std::nullopt;
    const JSON* only = nullptr;
    int count = 0;
    for (const auto& alternative : *alternatives->asArray())
        if (notNullAlternative(alternative)) {
            only = &alternative;
            ++count;
        }
    if (count == 1)
        return *only;
    return JSON(nullptr);
}

// Picks the input for a value, from the most specific to the most general. `note` is both read and
// changed: a list of strings with a fixed set of values gets them added to its help text.
PanexField::Kind PanexCatalog::kind(const JSON& schema, const JSON& defs,
                                    std::optional<std::string>& note) {
    // Unwrapping comes before resolving because the one remaining alternative is often itself a
    // reference. A JSON null from nonNull passes through, matches none of the types below and ends
    // as free JSON.
    const JSON working = resolve(nonNull(schema).value_or(schema), defs);
    // Tested before the type, since a schema with an "enum" may also say "string" and would
    // otherwise become a plain text field.
    if (auto choices = stringElements(working.member("enum")); !choices.empty())
        return PanexField::Choice{std::move(choices)};
    const auto type = firstNonNullType(working);
    if (type == "string")
        return PanexField::Text{};
    if (type == "integer")
        return PanexField::Integer{};
    if (type == "number")
        return PanexField::Number{};
    if (type == "boolean")
        return PanexField::Toggle{};
    if (type == "array") {
        const JSON* itemsSchema = working.member("items");
        const JSON items = itemsSchema ? resolve(*itemsSchema, defs) : JSON(nullptr);
        const JSON* itemType = items.member("type");
        // The list input handles strings alone. Arrays of anything else, or without a stated item
        // type, are edited as JSON that starts from an empty array.
        if (!itemType || !itemType->asString() || *itemType->asString() != "string")
            return PanexField::Json{pretty(JSON::Array{})};
        // With the note "Sources." and the values a and b, the note becomes "Sources. Any of: a,
        // b". Without a note, the added part stands alone.
        if (const auto allowed = stringElements(items.member("enum")); !allowed.empty()) {
            const std::string any = "Any of: " + joined(allowed, ", ");
            note = note ? *note + " " + any : any;
        }
        return PanexField::List{};
    }
    // Objects, mixed alternatives and schemas without a type end here, with a sample the user can
    // edit.
    return PanexField::Json{pretty(sample(working, defs, 0))};
}

// Builds a small starting value that follows the schema. A constant or the first "enum" value
// comes first, because a generic value of the right type might not be allowed there.
JSON PanexCatalog::sample(const JSON& schema, const JSON& defs, int depth) {
    const JSON resolved = resolve(schema, defs);
    // A schema may refer to itself, so the recursion needs an end. Depths 0 to 5 are built, and
    // anything deeper becomes null.
    if (depth > 5)
        return nullptr;
    if (const JSON* constant = resolved.member("const"))
        return *constant;
    if (const JSON* values = resolved.member("enum"))
        if (const auto* list = values->asArray(); list && !list->empty())
            return list->front();
    const JSON* alternatives = resolved.member("oneOf");
    if (!alternatives || !alternatives->asArray())
        alternatives = resolved.member("anyOf");
    // Takes the first alternative that is not null, where nonNull would give up on several: one
    // example is enough here. If all are null, the type below decides.
    if (alternatives && alternatives->asArray())
        for (const auto& alternative : *alternatives->asArray())
            if (notNullAlternative(alternative))
                return sample(alternative, defs, depth + 1);
    const auto type = firstNonNullType(resolved);
    if (type == "string")
        return "";
    if (type == "integer" || type == "number")
        return 0;
    if (type == "boolean")
        return false;
    if (type == "array")
        return JSON::Array{};
    JSON::Object out;
    const JSON* properties = resolved.member("properties");
    for (const auto& name : stringElements(resolved.member("required"))) {
        const JSON* property = properties ? properties->member(name) : nullptr;
        out.insert_or_assign(name, property ? sample(*property, defs, depth + 1) : JSON(nullptr));
    }
    return out;
}

std::string PanexCatalog::pretty(const JSON& value) {
    // The check covers the whole value before any of it is written, so the result is never a
    // half-written text.
    if (!value.writable())
        return "{}";
    std::string out;
    writePretty(out, value, 0);
    return out;
}

// Goes by the member name alone, whatever the method. It serves both the form fields, where a fill
// also moves the field to the front, and the members inside JSON text, so a name added here
// changes both.
std::optional<PanexField::Fill> PanexCatalog::fill(std::string_view name) {
    if (name == "pane_id" || name == "target_pane_id" || name == "source_pane_id" ||
        name == "target")
        return PanexField::Fill::pane;
    if (name == "tab_id")
        return PanexField::Fill::tab;
    if (name == "workspace_id")
        return PanexField::Fill::space;
    if (name == "cwd")
        return PanexField::Fill::cwd;
    return std::nullopt;
}

// Text that does not parse comes back untouched, so half-typed input is not lost. Text that does
// parse is laid out anew, even when no member was filled.
std::string PanexCatalog::filling(std::string_view text, const PanexSelection& selection) {
    const auto value = JSON::parse(text, std::nothrow);
    if (!value)
        return std::string(text);
    return pretty(filled(*value, selection, 0));
}

// specOf looks only at the keys, to keep these methods out of the list; each value gives the
// reason in words.
const std::unordered_map<PanexMethod, std::string_view>& PanexCatalog::notCommands() {
    static const auto table = byMethod<std::string_view>({
        {"events.subscribe", "a stream of events held open by the daemon, not a one-off request"},
        {"server.ssh_agent.register",
         "a forwarded SSH agent held by its bridge connection, not a one-off request"},
    });
    return table;
}

// Decides a spec's readsOnly flag. A known method that is missing here counts as one that may
// change something.
const std::unordered_set<PanexMethod>& PanexCatalog::readingMethods() {
    static const auto table = methodSet({
        "agent.explain",
        "agent.get",
        "agent.list",
        "agent.read",
        "agent.wait",
        "events.wait",
        "integration.list",
        "layout.export",
        "pane.current",
        "pane.edges",
        "pane.get",
        "pane.layout",
        "pane.link.resolve",
        "pane.list",
        "pane.neighbor",
        "pane.process_info",
        "pane.read",
        "pane.selection.read",
        "pane.wait_for_output",
        "ping",
        "plugin.action.list",
        "plugin.list",
        "plugin.log.list",
        "server.agent_manifests",
        "session.snapshot",
        "tab.get",
        "tab.list",
        "workspace.get",
        "workspace.list",
        "worktree.list",
    });
    return table;
}

// Decides whether a spec of a known method asks before it is sent. Unknown methods ask without
// being listed.
const std::unordered_set<PanexMethod>& PanexCatalog::confirmedMethods() {
    static const auto table = methodSet({
        "pane.close",
        "tab.close",
        "workspace.close",
        "worktree.remove",
        "server.stop",
        "server.live_handoff",
        "integration.uninstall",
        "plugin.unlink",
        "plugin.pane.close",
    });
    return table;
}

// The three waits are also in readingMethods, but "agent.start" is not: taking long and only
// reading are separate matters, so a method may need an entry in both tables.
const std::unordered_map<PanexMethod, std::int64_t>& PanexCatalog::waitingMethods() {
    static const auto table = byMethod<std::int64_t>({
        {"agent.wait", 60000},
        {"pane.wait_for_output", 60000},
        {"events.wait", 60000},
        {"agent.start", 30000},
    });
    return table;
}

// Both the method and the field must match. Every other pair gives nothing, and fieldOf then
// derives the input from the schema.
std::optional<JSON> PanexCatalog::templateFor(PanexMethod method, std::string_view field) {
    // Starts the form as a wait until the selected pane's agent is done.
    if (method == PanexMethod::eventsWait && field == "match_event")
        return JSON::object(
            {{"event", "pane_agent_status_changed"}, {"pane_id", ""}, {"agent_status", "done"}});
    return std::nullopt;
}

// Keyed by the first part of a method name, which ends at a dot and not at an underscore, so
// "client_shell" needs an entry beside "client". Several keys share one heading, and their
// commands are then sorted together as a single group.
const std::unordered_map<std::string_view, std::string_view>& PanexCatalog::groups() {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"agent", "Agents"},
        {"pane", "Panes"},
        {"tab", "Tabs"},
        {"workspace", "Spaces"},
        {"worktree", "Worktrees"},
        {"layout", "Layouts"},
        {"plugin", "Plugins"},
        {"integration", "Integrations"},
        {"server", "panex"},
        {"ping", "panex"},
        {"session", "panex"},
        {"events", "Events"},
        {"command", "panex"},
        {"notification", "panex window"},
        {"client", "panex window"},
        {"client_shell", "panex window"},
        {"popup", "panex window"},
        {"product_announcement", "panex window"},
        {"release_notes", "panex window"},
    };
    return table;
}

// The titles also set the order within a group, so rewording one can move its command. In "Tabs",
// "New tab" stands between "Move a tab" and "Rename a tab".
const std::unordered_map<PanexMethod, std::string_view>& PanexCatalog::titles() {
    static const auto table = byMethod<std::string_view>({
        {"agent.explain", "Explain how panex sees an agent"},
        {"agent.focus", "Focus an agent"},
        {"agent.get", "Show an agent"},
        {"agent.list", "List agents"},
        {"agent.prompt", "Prompt an agent"},
        {"agent.read", "Read an agent's screen"},
        {"agent.rename", "Rename an agent"},
        {"agent.send_keys", "Send keys to an agent"},
        {"agent.start", "Start an agent in a pane"},
        {"agent.view.clear", "Clear the agent view"},
        {"agent.view.set", "Set the agent view"},
        {"agent.wait", "Wait for an agent"},
        {"client.window_title.clear", "Clear panex's window title"},
        {"client.window_title.set", "Set panex's window title"},
        {"client_shell.surface.set", "Set panex's shell surface"},
        {"command.invoke", "Run a panex command"},
        {"events.wait", "Wait for an event"},
        {"integration.install", "Install an agent integration"},
        {"integration.list", "List agent integrations"},
        {"integration.uninstall", "Uninstall an agent integration"},
        {"layout.apply", "Apply a layout"},
        {"layout.export", "Export a layout"},
        {"layout.set_split_ratio", "Set a split ratio"},
        {"notification.show", "Show a notification in panex"},
        {"pane.clear_agent_authority", "Clear a pane's agent authority"},
        {"pane.clear", "Clear a pane"},
        {"pane.close", "Close a pane"},
        {"pane.copy_motion", "Move the copy cursor"},
        {"pane.copy_search", "Search a pane's scrollback"},
        {"pane.current", "Show the current pane"},
        {"pane.edges", "Show which pane edges touch the tab's edge"},
        {"pane.edit_scrollback", "Edit a pane's scrollback"},
        {"pane.focus", "Focus a pane"},
        {"pane.focus_direction", "Focus the next pane in a direction"},
        {"pane.get", "Show a pane"},
        {"pane.input.set", "Set a pane's input"},
        {"pane.layout", "Show a pane's place in its tab"},
        {"pane.link.activate", "Open a link in a pane"},
        {"pane.link.resolve", "Show links in a pane"},
        {"pane.list", "List panes"},
        {"pane.move", "Move a pane"},
        {"pane.neighbor", "Show a pane's neighbor"},
        {"pane.process_info", "Show what a pane is running"},
        {"pane.read", "Read a pane"},
        {"pane.release_agent", "Release a pane's agent"},
        {"pane.rename", "Rename a pane"},
        {"pane.report_agent", "Report the agent in a pane"},
        {"pane.report_agent_session", "Report an agent's session"},
        {"pane.report_metadata", "Report a pane's metadata"},
        {"pane.resize", "Resize a pane"},
        {"pane.scroll", "Scroll a pane"},
        {"pane.selection.read", "Read a pane's selection"},
        {"pane.send_input", "Send input to a pane"},
        {"pane.send_keys", "Send keys to a pane"},
        {"pane.send_text", "Send text to a pane"},
        {"pane.split", "Split a pane"},
        {"pane.swap", "Swap panes"},
        {"pane.wait_for_output", "Wait for a pane to print something"},
        {"pane.zoom", "Zoom a pane"},
        {"ping", "Ping panex"},
        {"plugin.action.invoke", "Run a plugin action"},
        {"plugin.action.list", "List plugin actions"},
        {"plugin.disable", "Disable a plugin"},
        {"plugin.enable", "Enable a plugin"},
        {"plugin.link", "Link a plugin folder"},
        {"plugin.list", "List plugins"},
        {"plugin.log.list", "Show plugin logs"},
        {"plugin.pane.close", "Close a plugin pane"},
        {"plugin.pane.focus", "Focus a plugin pane"},
        {"plugin.pane.open", "Open a plugin pane"},
        {"plugin.unlink", "Unlink a plugin"},
        {"popup.close", "Close panex's popup"},
        {"product_announcement.dismiss", "Dismiss panex's announcement"},
        {"release_notes.dismiss", "Dismiss panex's release notes"},
        {"server.agent_manifests", "Show agent detection manifests"},
        {"server.live_handoff", "Hand panex off to a new build"},
        {"server.reload_agent_manifests", "Reload agent detection manifests"},
        {"server.reload_config", "Reload panex's config"},
        {"server.ssh_agent.register", "Register an SSH agent"},
        {"server.stop", "Stop panex"},
        {"session.snapshot", "Show panex's whole session"},
        {"tab.close", "Close a tab"},
        {"tab.create", "New tab"},
        {"tab.focus", "Focus a tab"},
        {"tab.get", "Show a tab"},
        {"tab.list", "List tabs"},
        {"tab.move", "Move a tab"},
        {"tab.rename", "Rename a tab"},
        {"workspace.close", "Close a space"},
        {"workspace.create", "New space"},
        {"workspace.focus", "Focus a space"},
        {"workspace.get", "Show a space"},
        {"workspace.list", "List spaces"},
        {"workspace.move", "Move a space"},
        {"workspace.move_block", "Move a block of spaces"},
        {"workspace.rename", "Rename a space"},
        {"workspace.report_metadata", "Report a space's metadata"},
        {"worktree.create", "New worktree"},
        {"worktree.list", "List worktrees"},
        {"worktree.open", "Open a worktree"},
        {"worktree.remove", "Remove a worktree"},
    });
    return table;
}

} // namespace tolvan
