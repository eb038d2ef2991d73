#include "agentkit/JSON.hpp"

#include "agentkit/JSONParsing.hpp"
#include "platform/Numbers.hpp"
#include "platform/ParsedTape.hpp"
#include "platform/Text.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tolvan {

static_assert(detail::jsonReadPadding >= simdjson::SIMDJSON_PADDING);

// ---------------------------------------------------------------- JSONObject

JSONObject::JSONObject(std::initializer_list<value_type> members)
    : JSONObject(fromUnsorted(std::vector<value_type>(members))) {}

JSONObject JSONObject::fromUnsorted(std::vector<value_type> members) {
    return fromUnsorted(std::span<value_type>(members));
}

namespace {

// Byte order of keys. Keys are short and most differ in their first bytes: a loop that stops at
// the first difference beats a call to compare whole keys.
bool keyLess(std::string_view x, std::string_view y) {
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
    return x.size() < y.size();
}

bool sameKey(std::string_view x, std::string_view y) {
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

} // namespace

JSONObject JSONObject::fromUnsorted(std::span<value_type> members) {
    const std::size_t n = members.size();
    JSONObject object;
    object.members_.reserve(n);
    // Sort positions, not the pairs: each pair then moves once, into its final place. The sort is
    // stable, so among equal keys the later pair comes last and is the one kept. Parsed objects
    // are small: their positions are sorted on the stack, by insertion (which also makes an
    // already sorted object cost one comparison per member).
    std::uint32_t small[32];
    std::vector<std::uint32_t> large;
    std::uint32_t* order = small;
    if (n > 32) {
        large.resize(n);
        order = large.data();
    }
    for (std::size_t i = 0; i < n; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    auto byKey = [&](std::uint32_t a, std::uint32_t b) {
        return keyLess(members[a].first, members[b].first);
    };
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            std::uint32_t moving = order[i];
            std::size_t j = i;
            for (; j > 0 && byKey(moving, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = moving;
        }
    } else {
        std::stable_sort(order, order + n, byKey);
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (k + 1 < n && sameKey(members[order[k + 1]].first, members[order[k]].first))
            continue;
        object.members_.push_back(std::move(members[order[k]]));
    }
    return object;
}

const JSON* JSONObject::find(std::string_view key) const {
    // Halving reads about log2(n) members where a scan reads half of them, or all when the key is
    // missing, which parsers ask for often. Parsed records are usually cold when their parsers
    // read them, and each member read is a cache line, so the fewer the better.
    const std::size_t i = lowerBound(key);
    if (i < members_.size() && sameKey(members_[i].first, key))
        return &members_[i].second;
    return nullptr;
}

std::size_t JSONObject::lowerBound(std::string_view key) const {
    const value_type* members = members_.data();
    std::size_t lo = 0, hi = members_.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (keyLess(members[mid].first, key))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

JSON& JSONObject::operator[](std::string_view key) {
    std::size_t i = lowerBound(key);
    if (i < members_.size() && members_[i].first == key)
        return members_[i].second;
    return members_.insert(members_.begin() + i, value_type(std::string(key), JSON()))->second;
}

void JSONObject::insert_or_assign(std::string key, JSON value) {
    std::size_t i = lowerBound(key);
    if (i < members_.size() && members_[i].first == key)
        members_[i].second = std::move(value);
    else
        members_.insert(members_.begin() + i, value_type(std::move(key), std::move(value)));
}

bool JSONObject::erase(std::string_view key) {
    std::size_t i = lowerBound(key);
    if (i >= members_.size() || members_[i].first != key)
        return false;
    members_.erase(members_.begin() + i);
    return true;
}

bool JSONObject::operator==(const JSONObject& other) const {
    if (members_.size() != other.members_.size())
        return false;
    for (std::size_t i = 0; i < members_.size(); ++i)
        if (members_[i].first != other.members_[i].first ||
            !(members_[i].second == other.members_[i].second))
            return false;
    return true;
}

// ---------------------------------------------------------------- value

JSON::JSON(const JSON& other) : kind_(other.kind_), integral_(other.integral_) {
    switch (kind_) {
    case Kind::boolean:
        payload_.boolean = other.payload_.boolean;
        break;
    case Kind::number:
        if (integral_)
            payload_.integer = other.payload_.integer;
        else
            payload_.number = other.payload_.number;
        break;
    case Kind::string:
        new (&payload_.string) SharedString(other.payload_.string);
        break;
    case Kind::array:
        new (&payload_.array) Array(other.payload_.array);
        break;
    case Kind::object:
        new (&payload_.object) Object(other.payload_.object);
        break;
    case Kind::null:
        break;
    }
}

JSON& JSON::operator=(const JSON& other) {
    if (this != &other) {
        JSON copy(other); // made first: `other` may be a part of this value
        destroy();
        take(copy);
    }
    return *this;
}

void JSON::destroyContainer() noexcept {
    if (kind_ == Kind::array)
        payload_.array.~Array();
    else
        payload_.object.~Object();
}

const JSON* JSON::member(std::string_view key) const {
    const Object* object = asObject();
    return object ? object->find(key) : nullptr;
}

const JSON* JSON::element(std::int64_t index) const {
    const Array* array = asArray();
    if (!array || index < 0 || static_cast<std::uint64_t>(index) >= array->size())
        return nullptr;
    return &(*array)[static_cast<std::size_t>(index)];
}

std::optional<bool> JSON::asBool() const {
    if (kind_ == Kind::boolean)
        return payload_.boolean;
    return std::nullopt;
}

std::optional<double> JSON::asDouble() const {
    if (kind_ == Kind::number)
        return integral_ ? static_cast<double>(payload_.integer) : payload_.number;
    return std::nullopt;
}

std::optional<std::int64_t> JSON::asInt() const {
    if (kind_ == Kind::number && integral_)
        return payload_.integer;
    if (kind_ != Kind::number || !std::isfinite(payload_.number))
        return std::nullopt;
    return exactInteger<std::int64_t>(std::trunc(payload_.number));
}

const SharedString* JSON::stringMember(std::string_view key) const {
    const JSON* m = member(key);
    return m ? m->asString() : nullptr;
}
const JSON::Array* JSON::arrayMember(std::string_view key) const {
    const JSON* m = member(key);
    return m ? m->asArray() : nullptr;
}
const JSON::Object* JSON::objectMember(std::string_view key) const {
    const JSON* m = member(key);
    return m ? m->asObject() : nullptr;
}
std::optional<bool> JSON::boolMember(std::string_view key) const {
    const JSON* m = member(key);
    return m ? m->asBool() : std::nullopt;
}
std::optional<double> JSON::doubleMember(std::string_view key) const {
    const JSON* m = member(key);
    return m ? m->asDouble() : std::nullopt;
}
std::optional<std::int64_t> JSON::intMember(std::string_view key) const {
    const JSON* m = member(key);
    return m ? m->asInt() : std::nullopt;
}

// ---------------------------------------------------------------- parsing

namespace {

namespace od = simdjson::ondemand;

constexpr int maxDepth = 512;

simdjson::error_code build(od::value value, JSON& out, int depth);

/// An integer literal that fits 64 bits is kept exactly; any other number as a double.
template <typename Source> simdjson::error_code buildNumber(Source& source, JSON& out) {
    od::number n;
    if (source.get_number().get(n) == simdjson::SUCCESS) {
        switch (n.get_number_type()) {
        case od::number_type::signed_integer:
            out = JSON(n.get_int64());
            return simdjson::SUCCESS;
        case od::number_type::unsigned_integer:
            out = JSON(n.get_uint64());
            return simdjson::SUCCESS;
        default:
            out = JSON(n.get_double());
            return simdjson::SUCCESS;
        }
    }
    double d;
    if (auto error = source.get_double().get(d))
        return error;
    out = JSON(d);
    return simdjson::SUCCESS;
}

// Members and elements are gathered in per-depth scratch lists that keep their capacity between
// lines, so each finished object or array is allocated once at its exact size.
struct Scratch {
    std::vector<std::vector<JSONObject::value_type>> members =
        std::vector<std::vector<JSONObject::value_type>>(maxDepth + 2);
    std::vector<std::vector<JSON>> items = std::vector<std::vector<JSON>>(maxDepth + 2);
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

simdjson::error_code buildArray(od::array array, JSON& out, int depth) {
    std::vector<JSON>& items = scratch().items[static_cast<std::size_t>(depth)];
    items.clear();
    for (auto item : array) {
        od::value element;
        if (auto error = item.get(element))
            return error;
        items.emplace_back();
        if (auto error = build(element, items.back(), depth + 1))
            return error;
    }
    out = JSON(
        JSON::Array(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())));
    items.clear();
    return simdjson::SUCCESS;
}

simdjson::error_code buildObject(od::object object, JSON& out, int depth) {
    std::vector<JSONObject::value_type>& members =
        scratch().members[static_cast<std::size_t>(depth)];
    members.clear();
    for (auto result : object) {
        od::field field;
        if (auto error = std::move(result).get(field))
            return error;
        // A key without escapes is taken where it lies (stage one guarantees its closing quote);
        // only a key with a backslash is unescaped.
        const char* raw = field.key().raw();
        const char* stop = raw;
        while (*stop != '"' && *stop != '\\')
            ++stop;
        std::string_view key(raw, static_cast<std::size_t>(stop - raw));
        if (*stop == '\\') {
            if (auto error = field.unescaped_key().get(key))
                return error;
        }
        od::value element = field.value();
        members.emplace_back(std::string(key), JSON());
        if (auto error = build(element, members.back().second, depth + 1))
            return error;
    }
    out = JSON(JSONObject::fromUnsorted(std::span<JSONObject::value_type>(members)));
    members.clear();
    return simdjson::SUCCESS;
}

/// Texts longer than this (as written) are read as the empty text; see LongTextsLeftOut.
thread_local std::size_t longestText = std::numeric_limits<std::size_t>::max();

/// Texts with escapes at least this long (as written) are unescaped straight into the block that
/// keeps them. The parser's own unescaping writes into its string buffer, which the text is then
/// copied out of: a reply of 50 MB was held three times at once while its line was read (the
/// line, the buffer and the copy).
constexpr std::size_t unescapedWhereKept = 64 * 1024;

/// The four hex digits at `at` as a number; -1 when they are not four hex digits.
long hexQuad(std::string_view body, std::size_t at) {
    if (at > body.size() || body.size() - at < 4)
        return -1;
    long value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hexDigitValue(static_cast<unsigned char>(body[at + i]));
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

/// Unescapes a string's body (what stands between its quotes, whose UTF-8 the parser checked)
/// into `out`, which has room for body.size() bytes: no escape writes more than it reads, so `out`
/// may be the body itself (each byte is written only once every byte before it was read). The
/// bytes written, or nothing for an escape this leaves to the parser to judge (one it refuses:
/// an unknown letter, bad hex digits, a lone surrogate). Without `Write` it only counts them.
template <bool Write> std::optional<std::size_t> unescapeInto(std::string_view body, char* out) {
    std::size_t at = 0, written = 0;
    auto put = [&](char c) {
        if constexpr (Write)
            out[written] = c;
        ++written;
    };
    while (at < body.size()) {
        const void* hit = std::memchr(body.data() + at, '\\', body.size() - at);
        const std::size_t plain =
            (hit ? static_cast<const char*>(hit) - body.data() : body.size()) - at;
        if constexpr (Write)
            std::memmove(out + written, body.data() + at, plain);
        written += plain;
        at += plain;
        if (!hit)
            break;
        if (at + 1 >= body.size())
            return std::nullopt;
        const char letter = body[at + 1];
        at += 2;
        char single = 0;
        switch (letter) {
        case '"':
            single = '"';
            break;
        case '\\':
            single = '\\';
            break;
        case '/':
            single = '/';
            break;
        case 'b':
            single = '\b';
            break;
        case 'f':
            single = '\f';
            break;
        case 'n':
            single = '\n';
            break;
        case 'r':
            single = '\r';
            break;
        case 't':
            single = '\t';
            break;
        case 'u':
            break;
        default:
            return std::nullopt;
        }
        if (letter != 'u') {
            put(single);
            continue;
        }
        long point = hexQuad(body, at);
        if (point < 0 || (point >= 0xDC00 && point <= 0xDFFF))
            return std::nullopt;
        at += 4;
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (at + 1 >= body.size() || body[at] != '\\' || body[at + 1] != 'u')
                return std::nullopt;
            const long low = hexQuad(body, at + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            at += 6;
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        }
        const auto code = static_cast<std::uint32_t>(point);
        if (code < 0x80) {
            put(static_cast<char>(code));
        } else if (code < 0x800) {
            put(static_cast<char>(0xC0 | (code >> 6)));
            put(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            put(static_cast<char>(0xE0 | (code >> 12)));
            put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | (code >> 18)));
            put(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return written;
}

/// A long escaped body unescaped where it is kept; nothing when unescapeInto leaves it to the
/// parser.
std::optional<SharedString> unescapedText(std::string_view body) {
    bool refused = false;
    SharedString text = SharedString::written(body.size(), [&](char* bytes) -> std::size_t {
        const std::optional<std::size_t> size = unescapeInto<true>(body, bytes);
        refused = !size;
        return size.value_or(0);
    });
    if (refused)
        return std::nullopt;
    return text;
}

/// Where this thread's parse may unescape a long text where it lies (TextsUnescapedInBlock).
struct InBlockRoom {
    SharedTextBlock* block = nullptr;
    char* begin = nullptr;
    const char* end = nullptr;
    const char* keepFrom = nullptr;
    std::size_t least = 0;
};
thread_local InBlockRoom inBlockRoom;

/// A long escaped body unescaped where it lies, in the block its line was read into; nothing
/// when it does not lie in this thread's room, would write into the bytes kept, or has an escape
/// the parser is left to judge (checked before a byte is written, as the body is then gone).
std::optional<SharedString> unescapedInBlock(std::string_view body) {
    const InBlockRoom& room = inBlockRoom;
    if (room.block == nullptr || body.size() < room.least || body.data() < room.begin ||
        body.data() + body.size() > room.end)
        return std::nullopt;
    const std::optional<std::size_t> size = unescapeInto<false>(body, nullptr);
    // The body holds an escape, so the text ends before it does and its NUL fits in it.
    if (!size || *size >= body.size() || body.data() + *size + 1 > room.keepFrom)
        return std::nullopt;
    char* out = room.begin + (body.data() - room.begin);
    unescapeInto<true>(body, out);
    out[*size] = '\0';
    return SharedString::inBlock(room.block, out, *size);
}

simdjson::error_code build(od::value value, JSON& out, int depth) {
    if (depth > maxDepth)
        return simdjson::DEPTH_ERROR;
    od::json_type type;
    if (auto error = value.type().get(type))
        return error;
    switch (type) {
    case od::json_type::object: {
        od::object object;
        if (auto error = value.get_object().get(object))
            return error;
        return buildObject(object, out, depth);
    }
    case od::json_type::array: {
        od::array array;
        if (auto error = value.get_array().get(array))
            return error;
        return buildArray(array, out, depth);
    }
    case od::json_type::number: {
        return buildNumber(value, out);
    }
    case od::json_type::string: {
        // Most texts hold no escape: copy them straight from the line instead of unescaping
        // them into the parser's buffer first. The token runs up to the next structural
        // character, so trailing white space is cut before the closing quote.
        std::string_view token = value.raw_json_token();
        if (token.size() > longestText) {
            out = JSON(SharedString());
            return simdjson::SUCCESS;
        }
        std::size_t end = token.size();
        while (end > 0 && (token[end - 1] == ' ' || token[end - 1] == '\n' ||
                           token[end - 1] == '\r' || token[end - 1] == '\t'))
            --end;
        if (end >= 2 && token[0] == '"' && token[end - 1] == '"') {
            std::string_view inner = token.substr(1, end - 2);
            if (std::memchr(inner.data(), '\\', inner.size()) == nullptr) {
                out = JSON(inner);
                return simdjson::SUCCESS;
            }
            if (inner.size() >= unescapedWhereKept) {
                std::optional<SharedString> text = unescapedInBlock(inner);
                if (!text)
                    text = unescapedText(inner);
                if (text) {
                    out = JSON(std::move(*text));
                    return simdjson::SUCCESS;
                }
            }
        }
        std::string_view s;
        if (auto error = value.get_string().get(s))
            return error;
        out = JSON(s);
        return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
        bool b;
        if (auto error = value.get_bool().get(b))
            return error;
        out = JSON(b);
        return simdjson::SUCCESS;
    }
    case od::json_type::null: {
        bool isNull;
        if (auto error = value.is_null().get(isNull))
            return error;
        if (!isNull)
            return simdjson::N_ATOM_ERROR;
        out = JSON();
        return simdjson::SUCCESS;
    }
    }
    return simdjson::INCORRECT_TYPE;
}

simdjson::error_code buildDocument(od::document& doc, JSON& out) {
    od::json_type type;
    if (auto error = doc.type().get(type))
        return error;
    switch (type) {
    case od::json_type::object:
    case od::json_type::array: {
        od::value value;
        if (auto error = doc.get_value().get(value))
            return error;
        if (auto error = build(value, out, 1))
            return error;
        // Anything after the closing bracket (a second value, stray text) spoils the line.
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            return simdjson::TRAILING_CONTENT;
        return simdjson::SUCCESS;
    }
    case od::json_type::number: {
        if (auto error = buildNumber(doc, out))
            return error;
        break;
    }
    case od::json_type::string: {
        std::string_view s;
        if (auto error = doc.get_string().get(s))
            return error;
        out = JSON(s);
        break;
    }
    case od::json_type::boolean: {
        bool b;
        if (auto error = doc.get_bool().get(b))
            return error;
        out = JSON(b);
        break;
    }
    case od::json_type::null: {
        bool isNull;
        if (auto error = doc.is_null().get(isNull))
            return error;
        if (!isNull)
            return simdjson::N_ATOM_ERROR;
        out = JSON();
        break;
    }
    }
    return simdjson::SUCCESS; // the root scalar getters refuse trailing content themselves
}

} // namespace

/// Builds a value from simdjson's parsed document (see platform/ParsedTape.hpp). Knowing each
/// container's size up front, every member and element is built once, in its final place: the
/// general reader gathers them first and moves each into place after.
class JSONTapeReader {
public:
    JSONTapeReader(const ParsedTape& tape, TextArena& texts) : tape_(tape), texts_(texts) {}

    /// Fills `out`, which holds null, with the value at `word` at nesting `depth`; false when a
    /// value nests deeper than the general reader allows.
    bool read(const std::uint64_t* word, JSON& out, int depth) {
        if (depth > maxDepth)
            return false;
        switch (tape::typeOf(word)) {
        case '"':
            new (&out.payload_.string) SharedString(texts_.keep(tape::stringAt(tape_, word)));
            out.kind_ = JSON::Kind::string;
            return true;
        case 'l':
            out = JSON(static_cast<std::int64_t>(word[1]));
            return true;
        case 'u':
            out = JSON(static_cast<std::uint64_t>(word[1]));
            return true;
        case 'd':
            std::memcpy(&out.payload_.number, word + 1, sizeof(double));
            out.kind_ = JSON::Kind::number;
            return true;
        case 't':
        case 'f':
            out.payload_.boolean = tape::typeOf(word) == 't';
            out.kind_ = JSON::Kind::boolean;
            return true;
        case '[':
            return readArray(word, out, depth);
        case '{':
            return readObject(word, out, depth);
        default: // 'n'
            return true;
        }
    }

private:
    /// A member as found on the tape: its key and the word of its value.
    struct Found {
        std::string_view key;
        const std::uint64_t* value;
    };

    [[gnu::noinline]] bool readArray(const std::uint64_t* word, JSON& out, int depth) {
        auto& items = *new (&out.payload_.array) JSON::Array();
        out.kind_ = JSON::Kind::array;
        items.reserve(tape::scopeCount(word));
        const std::uint64_t* end = tape::closing(tape_, word);
        for (const std::uint64_t* item = word + 1; item < end; item = tape::after(tape_, item))
            if (!read(item, items.emplace_back(), depth + 1))
                return false;
        return true;
    }

    [[gnu::noinline]] bool readObject(const std::uint64_t* word, JSON& out, int depth) {
        auto& members = (new (&out.payload_.object) JSONObject())->members_;
        out.kind_ = JSON::Kind::object;
        // The members are found and put in key order first, so that each is then built once.
        // Among equal keys the sort is stable and the last one is kept, as the general reader
        // does. A deeper object reuses the positions' scratch list only after this one is done
        // with it: the values are read after the order is settled.
        std::vector<Found>& found = scratch(depth);
        found.clear();
        const std::uint64_t* end = tape::closing(tape_, word);
        bool ordered = true;
        for (const std::uint64_t* key = word + 1; key < end;) {
            Found member{tape::stringAt(tape_, key), key + 1};
            if (!found.empty())
                ordered = ordered && keyLess(found.back().key, member.key);
            found.push_back(member);
            key = tape::after(tape_, key + 1);
        }
        if (!ordered)
            sortFound(found);
        members.reserve(found.size());
        for (std::size_t k = 0; k < found.size(); ++k) {
            if (k + 1 < found.size() && sameKey(found[k + 1].key, found[k].key))
                continue;
            auto& member =
                members.emplace_back(std::piecewise_construct, std::forward_as_tuple(found[k].key),
                                     std::forward_as_tuple());
            if (!read(found[k].value, member.second, depth + 1))
                return false;
        }
        return true;
    }

    /// Stable: among equal keys the later member stays later. Objects are small: sorted in
    /// place by insertion, without the buffer std::stable_sort allocates on every call.
    static void sortFound(std::vector<Found>& found) {
        auto before = [](const Found& a, const Found& b) { return keyLess(a.key, b.key); };
        if (found.size() > 32) {
            std::stable_sort(found.begin(), found.end(), before);
            return;
        }
        for (std::size_t i = 1; i < found.size(); ++i) {
            const Found moving = found[i];
            std::size_t j = i;
            for (; j > 0 && before(moving, found[j - 1]); --j)
                found[j] = found[j - 1];
            found[j] = moving;
        }
    }

    /// The scratch list of member positions of an object at `depth` (at most maxDepth); lists
    /// keep their capacity between lines, and the list of lists never moves.
    static std::vector<Found>& scratch(int depth) {
        thread_local std::vector<std::vector<Found>> lists(maxDepth + 1);
        return lists[static_cast<std::size_t>(depth)];
    }

    const ParsedTape& tape_;
    TextArena& texts_;
};

namespace {

/// Lines up to this size are parsed into simdjson's document and built from its tape; longer
/// ones by the general reader, whose parser keeps a few bytes per byte of the longest line a
/// thread read where the document's tape keeps eight.
constexpr std::size_t tapeLineLimit = 64 * 1024;

/// Reads the text through simdjson's document; false when it did not build a value (the text
/// is then read again by the general reader, which decides what is wrong with it).
bool parseThroughTape(const char* data, std::size_t length, JSON& out) {
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(reinterpret_cast<const std::uint8_t*>(data), length, false).get(root))
        return false;
    const ParsedTape tape{parser.doc.tape.get(), parser.doc.string_buf.get()};
    JSONTapeReader reader(tape, *currentTextArena);
    // The root value is the word after the document's own opening word.
    if (reader.read(tape.words + 1, out, 1))
        return true;
    out = JSON();
    return false;
}

/// The longest line whose parser buffers a thread keeps.
constexpr std::size_t keptParserCapacity = 16u << 20;

od::parser& threadParser() {
    // One parser per thread: it keeps its buffers between lines, which matters on hot paths.
    thread_local od::parser parser;
    return parser;
}

simdjson::error_code parseInto(const char* data, std::size_t length, std::size_t readable,
                               JSON& out) {
    // The value's texts and containers come from the thread's arena; a reader decoding many
    // lines holds one scope around them all, and this one then shares it. A lone small text gets
    // a first chunk near its own size, since a kept value keeps its chunk alive.
    TextScope scope(2 * length + 256);
    if (length <= tapeLineLimit && parseThroughTape(data, length, out))
        return simdjson::SUCCESS;
    simdjson::error_code result;
    {
        od::document doc;
        result = threadParser().iterate(data, length, readable).get(doc);
        if (result == simdjson::SUCCESS)
            result = buildDocument(doc, out);
    }
    // The parser keeps its buffers for the next line, a few bytes for every byte of the longest
    // line its thread read: after a line of megabytes they are let go, not held beside the value
    // made of it (and beside every later step of reading it).
    if (threadParser().capacity() > keptParserCapacity)
        threadParser() = od::parser();
    return result;
}

simdjson::error_code parseCopy(std::string_view text, JSON& out) {
    thread_local std::string buffer;
    // Room for the padding first: reserving it behind a copy of a long text would move the
    // copy into a block twice its size, holding both meanwhile.
    buffer.clear();
    buffer.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    buffer.assign(text);
    simdjson::error_code error = parseInto(buffer.data(), text.size(), buffer.capacity(), out);
    // Do not let one huge text pin its buffer to the thread for ever.
    if (buffer.capacity() > (1u << 20))
        std::string().swap(buffer);
    return error;
}

} // namespace

detail::TextsUnescapedInBlock::TextsUnescapedInBlock(SharedTextBlock* block, char* begin,
                                                     const char* end, const char* keepFrom,
                                                     std::size_t least) {
    inBlockRoom = InBlockRoom{block, begin, end, keepFrom, std::max(least, unescapedWhereKept)};
}

detail::TextsUnescapedInBlock::~TextsUnescapedInBlock() {
    inBlockRoom = InBlockRoom{};
}

detail::LongTextsLeftOut::LongTextsLeftOut(std::size_t bytes) : previous_(longestText) {
    longestText = bytes;
}

detail::LongTextsLeftOut::~LongTextsLeftOut() {
    longestText = previous_;
}

std::optional<JSON> detail::parseInPlace(const char* data, std::size_t length,
                                         std::size_t readable) noexcept {
    try {
        JSON out;
        if (parseInto(data, length, readable, out) != simdjson::SUCCESS)
            return std::nullopt;
        return out;
    } catch (const std::exception&) {
        return std::nullopt; // allocation failure on an absurd line: treat it as unreadable
    }
}

JSON JSON::parse(std::string_view text) {
    JSON out;
    if (auto error = parseCopy(text, out))
        throw JSONError(std::string("invalid JSON: ") + simdjson::error_message(error));
    return out;
}

std::optional<JSON> JSON::parse(std::string_view line, std::nothrow_t) noexcept {
    try {
        JSON out;
        if (parseCopy(line, out) != simdjson::SUCCESS)
            return std::nullopt;
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- writing

namespace {

// For each byte below 0x80: 0 = written as is, 'u' = \u00XX, otherwise the escape letter.
constexpr auto escapeTable = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

// Whether any of the eight bytes of `word` needs an escape: a control below 0x20, a quote or a
// backslash (bytes from 0x80 up never do). Exact when none does.
bool anyEscaped(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const auto below = [&](std::uint64_t v, std::uint64_t limit) {
        return (v - ones * limit) & ~v;
    };
    return ((below(word, 0x20) | below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1)) &
            highs) != 0;
}

// Texts of whole files pass here (an attachment in one line), so the scan reads through plain
// pointers, eight plain bytes at a time: a checked index costs a call per byte in an
// unoptimised build.
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const char* escapes = escapeTable.data();
    const std::size_t size = text.size();
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < size; ++i) {
        for (std::uint64_t word = 0; i + 8 <= size; i += 8) {
            std::memcpy(&word, bytes + i, 8);
            if (anyEscaped(word))
                break;
        }
        if (i >= size)
            break;
        const unsigned char c = bytes[i];
        if (c >= 0x80 || escapes[c] == 0)
            continue;
        out.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        const char e = escapes[c];
        out.push_back('\\');
        if (e == 'u') {
            out += "u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        } else {
            out.push_back(e);
        }
    }
    out.append(text.data() + runStart, text.size() - runStart);
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is ill-formed.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        if (i + k >= s.size())
            return false;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return b >= lo && b <= hi;
    };
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if (b0 == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 >= 0xE1 && b0 <= 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

} // namespace

void appendJSONString(std::string& out, std::string_view text) {
    out.push_back('"');
    appendJSONStringBody(out, text);
    out.push_back('"');
}

void appendJSONStringBody(std::string& out, std::string_view text) {
    if (simdjson::validate_utf8(text.data(), text.size())) {
        appendEscaped(out, text);
    } else {
        // Texts made from raw file bytes may be ill-formed; the output must stay valid JSON.
        std::string repaired;
        repaired.reserve(text.size() + 8);
        for (std::size_t i = 0; i < text.size();) {
            std::size_t n = utf8SequenceLength(text, i);
            if (n == 0) {
                repaired += "\xEF\xBF\xBD";
                ++i;
            } else {
                repaired.append(text.data() + i, n);
                i += n;
            }
        }
        appendEscaped(out, repaired);
    }
}

namespace {
// Writes a finite number into `buffer` (at least 32 bytes); the length, or 0 when not finite.
std::size_t numberText(double value, char* buffer) {
    if (!std::isfinite(value))
        return 0;
    std::to_chars_result result;
    constexpr double twoTo53 = 9007199254740992.0;
    if (std::trunc(value) == value && std::fabs(value) < twoTo53)
        result = std::to_chars(buffer, buffer + 32, static_cast<std::int64_t>(value));
    else
        result = std::to_chars(buffer, buffer + 32, value);
    return static_cast<std::size_t>(result.ptr - buffer);
}
} // namespace

namespace {
std::size_t integerText(std::int64_t value, char* buffer) {
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + 32, value).ptr - buffer);
}
} // namespace

bool appendJSONNumber(std::string& out, double value) {
    char buffer[32];
    std::size_t length = numberText(value, buffer);
    if (length == 0)
        return false;
    out.append(buffer, length);
    return true;
}

bool JSON::write(std::string& out) const {
    switch (kind_) {
    case Kind::null:
        out += "null";
        return true;
    case Kind::boolean:
        out += payload_.boolean ? "true" : "false";
        return true;
    case Kind::number:
        if (integral_) {
            char buffer[32];
            out.append(buffer, integerText(payload_.integer, buffer));
            return true;
        }
        return appendJSONNumber(out, payload_.number);
    case Kind::string:
        appendJSONString(out, payload_.string.view());
        return true;
    case Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const JSON& item : payload_.array) {
            if (!first)
                out.push_back(',');
            first = false;
            if (!item.write(out))
                return false;
        }
        out.push_back(']');
        return true;
    }
    case Kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : payload_.object) {
            if (!first)
                out.push_back(',');
            first = false;
            appendJSONString(out, key);
            out.push_back(':');
            if (!member.write(out))
                return false;
        }
        out.push_back('}');
        return true;
    }
    }
    return true;
}

std::string JSON::serialized() const {
    // Measured first and written into room of its size: grown by doubling, a line of tens of
    // megabytes (a conversation holding a long reply) was held twice over at each step, and its
    // last step's room was nearly twice the line.
    std::string out;
    out.reserve(serializedSize());
    if (!write(out))
        return "null";
    return out;
}

namespace {

// The written length of a text, counted without writing it (the common case: valid UTF-8).
std::size_t stringSize(std::string_view text) {
    if (!simdjson::validate_utf8(text.data(), text.size())) {
        std::string written;
        appendJSONString(written, text);
        return written.size();
    }
    // Branch-free so the compiler can vectorise it: a quote or backslash adds 1, a control
    // character adds 5 (\u00XX) except the five with a short escape, which add 1. Summed in
    // blocks small enough for 16-bit sums (a byte adds at most 5), which vectorise four times
    // wider than one 64-bit sum; records' long texts are measured on every trim.
    constexpr std::size_t block = 8192;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t extra = 0;
    for (std::size_t at = 0; at < text.size(); at += block) {
        const std::size_t end = std::min(text.size(), at + block);
        std::uint16_t sum = 0;
        for (std::size_t i = at; i < end; ++i) {
            const unsigned char c = bytes[i];
            sum += static_cast<std::uint16_t>((c < 0x20) * 5u + (c == '"') + (c == '\\') -
                                              ((c >= 8) & (c <= 13) & (c != 11)) * 4u);
        }
        extra += sum;
    }
    return text.size() + 2 + extra;
}

// The written length of a value; false when a non-finite number makes it unwritable.
bool measure(const JSON& value, std::size_t& size) {
    switch (value.kind()) {
    case JSON::Kind::null:
        size += 4;
        return true;
    case JSON::Kind::boolean:
        size += *value.asBool() ? 4 : 5;
        return true;
    case JSON::Kind::number: {
        char buffer[32];
        std::size_t length = value.isInteger() ? integerText(*value.asInt(), buffer)
                                               : numberText(*value.asDouble(), buffer);
        size += length;
        return length != 0;
    }
    case JSON::Kind::string:
        size += stringSize(value.asString()->view());
        return true;
    case JSON::Kind::array: {
        const JSON::Array& items = *value.asArray();
        size += 2 + (items.empty() ? 0 : items.size() - 1);
        for (const JSON& item : items)
            if (!measure(item, size))
                return false;
        return true;
    }
    case JSON::Kind::object: {
        const JSON::Object& members = *value.asObject();
        size += 2 + (members.empty() ? 0 : members.size() - 1);
        for (const auto& [key, member] : members) {
            size += stringSize(key) + 1;
            if (!measure(member, size))
                return false;
        }
        return true;
    }
    }
    return true;
}

} // namespace

std::size_t JSON::serializedSize() const {
    std::size_t size = 0;
    return measure(*this, size) ? size : 4;
}

bool JSON::writable() const {
    switch (kind_) {
    case Kind::number:
        return integral_ || std::isfinite(payload_.number);
    case Kind::array:
        for (const JSON& item : payload_.array)
            if (!item.writable())
                return false;
        return true;
    case Kind::object:
        for (const auto& member : payload_.object)
            if (!member.second.writable())
                return false;
        return true;
    default:
        return true;
    }
}

bool JSON::operator==(const JSON& other) const {
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::null:
        return true;
    case Kind::boolean:
        return payload_.boolean == other.payload_.boolean;
    case Kind::number:
        if (integral_ && other.integral_)
            return payload_.integer == other.payload_.integer;
        return *asDouble() == *other.asDouble();
    case Kind::string:
        return text::canonicallyEqual(payload_.string.view(), other.payload_.string.view());
    case Kind::array:
        return payload_.array == other.payload_.array;
    case Kind::object:
        return payload_.object == other.payload_.object;
    }
    return false;
}

} // namespace tolvan
