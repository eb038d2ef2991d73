// A run of snapshot lines as a subscription receives them, read by the app's snapshot reader
// (which keeps each line's elements for the next and parses only those whose bytes changed).
// Invariant: every line the reader takes is what decoding the whole line gives, or refused
// where that decode refuses it; a line it does not take is left as it came, for the whole parse.
//
// The input is lines. A line beginning with '!' is not read itself: its bytes, in pairs, change
// the line read last, each change read as a line of its own, so that real snapshots (the seeds)
// come back with their elements moved, written twice, dropped, cut short and nested deep.

#include "core/daemon/client/SnapshotLineReader.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace tolvan;

namespace {

/// What the subscription made of a line before the reader: the whole line parsed, and its
/// snapshot decoded; nothing when either refuses it.
std::optional<MachineSnapshot> wholeDecode(const std::string& line, bool& parses) {
    std::optional<JSON> value = JSON::parse(line, std::nothrow);
    parses = value.has_value();
    if (!value || value->member("snapshot") == nullptr)
        return std::nullopt;
    try {
        return MachineSnapshot::decode(*value->member("snapshot"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void check(SnapshotLineReader& reader, const std::string& line) {
    std::string given = line;
    SnapshotLineReader::Read read = reader.read(given);
    if (!read.taken) {
        if (given != line)
            std::abort(); // left to the whole parse, which must see the line as it came
        return;
    }
    bool parses = false;
    std::optional<MachineSnapshot> whole = wholeDecode(line, parses);
    if (!parses)
        std::abort(); // taken, though the whole parse refuses the line
    if (read.snapshot.has_value() != whole.has_value())
        std::abort();
    if (read.snapshot && !(*read.snapshot == *whole))
        std::abort();
}

constexpr const char* lists[] = {"agents", "queue", "workspaces", "tabs", "layouts", "statusLines"};

/// An object's text with its members in order, written by hand: a map made of the changed
/// members may hold a key twice, as no JSON::Object can.
std::string objectText(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string text = "{";
    for (const auto& [key, value] : members) {
        if (text.size() > 1)
            text += ',';
        text += JSON(key).serialized() + ":" + value;
    }
    return text + "}";
}

/// The members of an object as texts, the one under `key` written as `text`.
std::vector<std::pair<std::string, std::string>>
membersWith(const JSON::Object& object, std::string_view key, const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, value] : object)
        out.emplace_back(name, name == key ? text : value.serialized());
    return out;
}

/// The line with one change made by `op` and `arg`; nothing when the change has nothing to work
/// on.
std::optional<std::string> changed(const std::string& line, std::uint8_t op, std::uint8_t arg) {
    if (op % 5 == 3) {
        if (line.empty())
            return std::nullopt;
        return line.substr(0, line.size() * arg / 256);
    }
    std::optional<JSON> whole = JSON::parse(line, std::nothrow);
    const JSON::Object* top = whole ? whole->asObject() : nullptr;
    const JSON* body = top == nullptr ? nullptr : top->find("snapshot");
    const JSON::Object* snapshot = body == nullptr ? nullptr : body->asObject();
    if (snapshot == nullptr)
        return std::nullopt;
    const char* name = lists[(op / 5) % std::size(lists)];
    const JSON* list = snapshot->find(name);
    if (list == nullptr)
        return std::nullopt;
    // A list's elements, or a map's members.
    std::vector<std::pair<std::string, JSON>> elements;
    const bool isMap = list->asObject() != nullptr;
    if (const JSON::Array* array = list->asArray()) {
        for (const JSON& element : *array)
            elements.emplace_back(std::string(), element);
    } else if (isMap) {
        for (const auto& member : *list->asObject())
            elements.push_back(member);
    }
    if (elements.empty())
        return std::nullopt;
    const std::size_t at = arg % elements.size();
    const auto place = elements.begin() + static_cast<std::ptrdiff_t>(at);
    switch (op % 5) {
    case 0: { // moved to the front
        auto moved = *place;
        elements.erase(place);
        elements.insert(elements.begin(), std::move(moved));
        break;
    }
    case 1: // written twice
        elements.insert(place, *place);
        break;
    case 2: // dropped
        elements.erase(place);
        break;
    default: { // nested about as deep as a line may hold, on both sides of it
        JSON::Object* element = place->second.asObject();
        if (element == nullptr)
            return std::nullopt;
        JSON nested(0);
        for (int level = 0; level < 502 + arg % 12; ++level)
            nested = JSON(JSON::Array{std::move(nested)});
        element->insert_or_assign("deep", std::move(nested));
        break;
    }
    }
    std::string text;
    if (isMap) {
        std::vector<std::pair<std::string, std::string>> members;
        for (const auto& [key, value] : elements)
            members.emplace_back(key, value.serialized());
        text = objectText(members);
    } else {
        text = "[";
        for (const auto& element : elements) {
            if (text.size() > 1)
                text += ',';
            text += element.second.serialized();
        }
        text += "]";
    }
    return objectText(
        membersWith(*top, "snapshot", objectText(membersWith(*snapshot, name, text))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    SnapshotLineReader reader;
    std::string last;
    std::size_t from = 0;
    while (from <= input.size()) {
        std::size_t end = input.find('\n', from);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string line(input.substr(from, end - from));
        from = end + 1;
        if (!line.starts_with('!')) {
            check(reader, line);
            last = line;
            continue;
        }
        for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
            std::optional<std::string> next = changed(last, static_cast<std::uint8_t>(line[i]),
                                                      static_cast<std::uint8_t>(line[i + 1]));
            if (!next)
                continue;
            check(reader, *next);
            last = std::move(*next);
        }
    }
    return 0;
}
