#include "core/daemon/client/SnapshotLineReader.hpp"

#include "core/panex/ModelCoding.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

namespace tolvan {

namespace {

/// The deepest level at which the whole parse takes a value: the line's own object is at level
/// 1 and a value inside a container one level below it (JSON::parse's limit, which the reader's
/// tests hold it to).
constexpr std::size_t deepestParsed = 512;

/// Finds where the values of a JSON text begin and end by its brackets and quotes alone. Whether
/// what it finds is JSON is for the parse of each value: a value that does not parse, or bytes
/// between values that are not the punctuation of an object or array, and the line is read as
/// a whole instead.
class Scanner {
public:
    /// `level` is that of the text's own value within the line; values found in it are a level
    /// below.
    explicit Scanner(std::string_view text, std::size_t level = 1)
        : at_(text.data()), end_(text.data() + text.size()), level_(level), deepest_(level) {}

    bool take(char c) {
        space();
        if (at_ == end_ || *at_ != c)
            return false;
        ++at_;
        return true;
    }
    bool atEnd() {
        space();
        return at_ == end_;
    }
    const char* position() const { return at_; }
    /// The deepest level of the line any value scanned so far reaches. Each value alone is
    /// parsed from its own bytes, where its levels count from itself: the line's limit is kept
    /// here.
    std::size_t deepest() const { return deepest_; }

    /// A member's key as written between its quotes, and whether it is printable ASCII without
    /// escapes (its bytes are then its text).
    std::optional<std::pair<std::string_view, bool>> key() {
        space();
        if (at_ == end_ || *at_ != '"')
            return std::nullopt;
        const char* from = ++at_;
        bool plain = true;
        for (; at_ != end_ && *at_ != '"'; ++at_) {
            auto c = static_cast<unsigned char>(*at_);
            if (c < 0x20 || c >= 0x7f || c == '\\')
                plain = false;
            if (c == '\\' && ++at_ == end_)
                return std::nullopt;
        }
        if (at_ == end_)
            return std::nullopt;
        return std::pair(std::string_view(from, static_cast<std::size_t>(at_++ - from)), plain);
    }

    /// One value's bytes: up to the comma, colon or closing bracket outside it.
    std::optional<std::string_view> value() {
        space();
        const char* from = at_;
        std::size_t depth = 0;
        const std::size_t level = level_ + 1;
        while (at_ != end_) {
            char c = *at_;
            // Anything but space or a closing bracket here begins a value at this level, or is
            // a key or comma beside one (a key's value is at the same level as the key).
            if (c != '}' && c != ']' && !isSpace(c))
                deepest_ = std::max(deepest_, level + depth);
            if (c == '"') {
                for (++at_; at_ != end_ && *at_ != '"'; ++at_)
                    if (*at_ == '\\' && ++at_ == end_)
                        return std::nullopt;
                if (at_ == end_)
                    return std::nullopt;
                ++at_;
                // A text that is the value itself ends it: what follows is punctuation or not
                // JSON, as the caller's next take finds (a text alone parses with bytes after it).
                if (depth == 0)
                    break;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break;
                // A container that is the value itself ends it, as a text does.
                ++at_;
                if (--depth == 0)
                    break;
                continue;
            } else if (depth == 0 && (c == ',' || c == ':' || isSpace(c))) {
                break;
            }
            ++at_;
        }
        if (depth != 0 || at_ == from)
            return std::nullopt;
        return std::string_view(from, static_cast<std::size_t>(at_ - from));
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void space() {
        while (at_ != end_ && isSpace(*at_))
            ++at_;
    }

    const char* at_;
    const char* end_;
    std::size_t level_;
    std::size_t deepest_;
};

/// Thrown inside a read when bytes the scanner passed do not parse: the line goes to the whole
/// parse, which refuses it as it refuses any line that is not JSON.
struct NotJSON {};

JSON parsed(std::string_view text) {
    std::optional<JSON> value = JSON::parse(text, std::nothrow);
    if (!value)
        throw NotJSON{};
    return std::move(*value);
}

struct Member {
    std::string key;
    std::string_view value;
    /// The member's bytes from its key's opening quote to the end of its value.
    std::string_view whole;
};

/// The members of an object's text in the order written; nothing when it is no object the
/// scanner takes. `deepest`, when given, is set to the deepest level of the line reached by the
/// object, itself at level 1.
std::optional<std::vector<Member>> members(std::string_view text, std::size_t* deepest = nullptr) {
    Scanner scan(text);
    std::vector<Member> out;
    if (!scan.take('{'))
        return std::nullopt;
    if (scan.take('}'))
        return scan.atEnd() ? std::optional(std::move(out)) : std::nullopt;
    do {
        auto key = scan.key();
        if (!key || !scan.take(':'))
            return std::nullopt;
        std::optional<std::string_view> value = scan.value();
        if (!value)
            return std::nullopt;
        const char* from = key->first.data() - 1;
        Member member{std::string(key->first), *value,
                      std::string_view(from, static_cast<std::size_t>(scan.position() - from))};
        if (!key->second) {
            const JSON quoted = parsed(std::string_view(from, key->first.size() + 2));
            const SharedString* text = quoted.asString();
            if (text == nullptr)
                throw NotJSON{};
            member.key = text->str();
        }
        out.push_back(std::move(member));
    } while (scan.take(','));
    if (!scan.take('}') || !scan.atEnd())
        return std::nullopt;
    if (deepest != nullptr)
        *deepest = scan.deepest();
    return out;
}

/// The same, nothing also for a key that is not JSON.
std::optional<std::vector<Member>> membersOf(std::string_view text,
                                             std::size_t* deepest = nullptr) {
    try {
        return members(text, deepest);
    } catch (const NotJSON&) {
        return std::nullopt;
    }
}

/// The elements of an array's text in order; nothing when it is no array the scanner takes.
std::optional<std::vector<std::string_view>> elements(std::string_view text) {
    Scanner scan(text);
    std::vector<std::string_view> out;
    if (!scan.take('['))
        return std::nullopt;
    if (scan.take(']'))
        return scan.atEnd() ? std::optional(std::move(out)) : std::nullopt;
    do {
        std::optional<std::string_view> value = scan.value();
        if (!value)
            return std::nullopt;
        out.push_back(*value);
    } while (scan.take(','));
    if (!scan.take(']') || !scan.atEnd())
        return std::nullopt;
    return out;
}

} // namespace

/// One list of the snapshot: each element the last snapshot's where its bytes are the same,
/// else parsed and decoded.
template <typename T> struct SnapshotListReading {
    using Kept = SnapshotLineReader::Kept<T>;

    template <typename Decode>
    static Kept read(const std::vector<std::string_view>& texts, const Kept& last,
                     std::size_t& decoded, Decode decode) {
        Kept made;
        made.texts = texts;
        made.values.reserve(texts.size());
        // Found by place first (a status change leaves every other element where it was), by
        // bytes once an element is not (an agent come or gone moves the rest).
        std::unordered_map<std::string_view, std::size_t> byText;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i < last.texts.size() && last.texts[i] == texts[i]) {
                made.values.push_back(last.values[i]);
                continue;
            }
            if (byText.empty())
                for (std::size_t j = 0; j < last.texts.size(); ++j)
                    byText.emplace(last.texts[j], j);
            if (auto found = byText.find(texts[i]); found != byText.end()) {
                made.values.push_back(last.values[found->second]);
                continue;
            }
            // Made as a T: a list that holds it alone may change it in place.
            made.values.push_back(std::make_shared<T>(decode(texts[i])));
            made.fresh.push_back(i);
            ++decoded;
        }
        return made;
    }

    static SharedList<T> list(const Kept& kept) {
        SharedList<T> out;
        for (const std::shared_ptr<const T>& value : kept.values)
            out.push_back(value);
        return out;
    }
};

void SnapshotLineReader::reset() {
    *this = SnapshotLineReader();
}

SnapshotLineReader::Read SnapshotLineReader::read(std::string& line) {
    Read out;
    std::size_t deepest = 0;
    std::optional<std::vector<Member>> top = membersOf(line, &deepest);
    // Too deep for the whole parse, which refuses the line; its elements alone may not be.
    if (!top || top->size() != 2 || deepest > deepestParsed)
        return out;
    const Member* body = nullptr;
    bool isSnapshot = false;
    for (const Member& member : *top) {
        if (member.key == "event")
            isSnapshot = member.value == "\"snapshot\"";
        else if (member.key == "snapshot")
            body = &member;
    }
    if (!isSnapshot || body == nullptr)
        return out;
    std::optional<std::vector<Member>> fields = membersOf(body->value);
    if (!fields)
        return out;

    // The lists are read here; every other member, and a list member that is not a list, goes
    // to MachineSnapshot::decode beside empty lists in their place, so the snapshot is refused
    // or read as that decode reads it.
    struct Lists {
        std::optional<std::vector<std::string_view>> agents, queue, workspaces, tabs, layouts;
        std::optional<std::vector<Member>> statusLines;
    } lists;
    JSON::Object rest;
    Kept<PanexAgent> agents;
    Kept<AttentionItem> queue;
    Kept<PanexWorkspace> workspaces;
    Kept<PanexTab> tabs;
    Kept<TabLayout> layouts;
    Kept<StatusEntry> statusLines;
    try {
        for (const Member& field : *fields) {
            if (rest.contains(field.key))
                return out; // a key written twice: the whole parse says which one counts
            auto asList = [&](std::optional<std::vector<std::string_view>>& into) {
                if (!field.value.starts_with('['))
                    return false;
                into = elements(field.value);
                if (!into)
                    throw NotJSON{};
                rest.insert_or_assign(std::string(field.key), JSON::Array{});
                return true;
            };
            bool listed = false;
            if (field.key == "agents")
                listed = asList(lists.agents);
            else if (field.key == "queue")
                listed = asList(lists.queue);
            else if (field.key == "workspaces")
                listed = asList(lists.workspaces);
            else if (field.key == "tabs")
                listed = asList(lists.tabs);
            else if (field.key == "layouts")
                listed = asList(lists.layouts);
            else if (field.key == "statusLines" && field.value.starts_with('{')) {
                lists.statusLines = members(field.value);
                if (!lists.statusLines)
                    throw NotJSON{};
                for (std::size_t i = 1; i < lists.statusLines->size(); ++i)
                    if (!((*lists.statusLines)[i - 1].key < (*lists.statusLines)[i].key))
                        return out; // keys out of order or twice: the whole parse sorts them
                rest.insert_or_assign(std::string(field.key), JSON::Object{});
                listed = true;
            }
            if (!listed)
                rest.insert_or_assign(std::string(field.key), parsed(field.value));
        }

        // Each list's elements in one arena, as a whole line's parse would take them.
        TextScope scope;
        auto readList = [&](auto& made, const auto& texts, const auto& last, const char* name,
                            auto decode) {
            if (!texts)
                return;
            using T = std::decay_t<decltype(*made.values.front())>;
            made = modelcoding::at(name, [&] {
                return SnapshotListReading<T>::read(
                    *texts, last, out.decoded,
                    [&](std::string_view text) { return decode(parsed(text)); });
            });
        };
        readList(agents, lists.agents, agents_, "agents", PanexAgent::decode);
        readList(queue, lists.queue, queue_, "queue", AttentionItem::decode);
        readList(workspaces, lists.workspaces, workspaces_, "workspaces", PanexWorkspace::decode);
        readList(tabs, lists.tabs, tabs_, "tabs", PanexTab::decode);
        readList(layouts, lists.layouts, layouts_, "layouts", TabLayout::decode);
        if (lists.statusLines) {
            std::vector<std::string_view> wholes;
            std::unordered_map<std::string_view, const Member*> byWhole;
            for (const Member& member : *lists.statusLines) {
                wholes.push_back(member.whole);
                byWhole.emplace(member.whole, &member);
            }
            statusLines = modelcoding::at("statusLines", [&] {
                return SnapshotListReading<StatusEntry>::read(
                    wholes, statusLines_, out.decoded, [&](std::string_view whole) {
                        const Member& member = *byWhole.at(whole);
                        return StatusEntry(std::string(member.key),
                                           StatusLine::decode(parsed(member.value)));
                    });
            });
        }
    } catch (const NotJSON&) {
        return out;
    } catch (const std::exception&) {
        // Refused as MachineSnapshot::decode refuses it; the kept snapshot stays the last one.
        // The elements after the one refused were not parsed: a line that is no JSON at all is
        // still the whole parse's to refuse, as any such line is.
        if (!JSON::parse(line, std::nothrow))
            return out;
        out.taken = true;
        return out;
    }

    out.taken = true;
    MachineSnapshot snapshot;
    try {
        snapshot = MachineSnapshot::decode(JSON(std::move(rest)));
    } catch (const std::exception&) {
        return out;
    }
    if (lists.agents)
        snapshot.agents = SnapshotListReading<PanexAgent>::list(agents);
    if (lists.queue)
        snapshot.queue = SnapshotListReading<AttentionItem>::list(queue);
    if (lists.workspaces)
        snapshot.workspaces = SnapshotListReading<PanexWorkspace>::list(workspaces);
    if (lists.tabs)
        snapshot.tabs = SnapshotListReading<PanexTab>::list(tabs);
    if (lists.layouts)
        snapshot.layouts = SnapshotListReading<TabLayout>::list(layouts);
    std::optional<SharedMap<std::string, StatusLine>> statusMap;
    if (lists.statusLines) {
        // The last snapshot's map with what changed set in it: the lines as they were stay
        // shared with it.
        const auto& entries = statusLines.values;
        if (statusMap_ && !statusLines_.texts.empty()) {
            statusMap = *statusMap_;
            for (std::size_t i : statusLines.fresh)
                statusMap->insert_or_assign(entries[i]->first, entries[i]->second);
            if (statusMap->size() != entries.size()) {
                std::vector<std::string> gone;
                std::size_t at = 0;
                for (const auto& [key, kept] : *statusMap) {
                    while (at < entries.size() && entries[at]->first < key)
                        ++at;
                    if (at == entries.size() || entries[at]->first != key)
                        gone.push_back(key);
                }
                for (const std::string& key : gone)
                    statusMap->erase(key);
            }
        } else {
            std::map<std::string, StatusLine> made;
            for (const auto& entry : entries)
                made.emplace(entry->first, entry->second);
            statusMap.emplace(made);
        }
        snapshot.statusLines = statusMap;
    }
    out.snapshot = std::move(snapshot);

    // The views above point into `line`: moving a string keeps its bytes where they are (the
    // line is far past any short-string buffer, and a short one holds no list worth keeping).
    const char* before = line.data();
    line_ = std::move(line);
    line.clear();
    if (line_.data() != before) {
        reset();
        return out;
    }
    agents_ = std::move(agents);
    queue_ = std::move(queue);
    workspaces_ = std::move(workspaces);
    tabs_ = std::move(tabs);
    layouts_ = std::move(layouts);
    statusLines_ = std::move(statusLines);
    statusMap_ = std::move(statusMap);
    return out;
}

} // namespace tolvan
