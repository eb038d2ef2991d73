#include "panexkit/PanexJSON.hpp"

#include "panexkit/PanexTape.hpp"

#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>

namespace panex {

// Arrays of values and objects' members are walked a lot: a value stays four words.
static_assert(sizeof(PanexJSON) <= 32);

namespace {

bool keyLess(const PanexJSONObject::value_type& member, std::string_view key) {
    return std::string_view(member.first) < key;
}

/// Whether key `a` sorts before key `b` (bytes as unsigned, as std::string compares them). Keys
/// are short and mostly differ early: a plain loop beats a call to compare them.
inline bool memberKeyBefore(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

/// Sorts members by key and keeps the last of each run of equal keys (JSON allows repeated
/// keys; the last one wins, as most decoders do).
void sortMembers(PanexJSONObject::Storage& members) {
    auto byKey = [](const PanexJSONObject::value_type& a, const PanexJSONObject::value_type& b) {
        return a.first < b.first;
    };
    std::stable_sort(members.begin(), members.end(), byKey);
    auto out = members.begin();
    for (auto it = members.begin(); it != members.end(); ++it) {
        auto next = std::next(it);
        if (next != members.end() && next->first == it->first)
            continue;
        if (out != it)
            *out = std::move(*it);
        ++out;
    }
    members.erase(out, members.end());
}

} // namespace

/// Builds values straight from the parser's tape, each in its final place: returning values
/// up the recursion would move every string and member once more. Strings and storage come from
/// the arena `texts_`. Scalars are read inline in the loops over elements and members; only
/// arrays and objects cost a call.
class PanexJSONReader {
public:
    PanexJSONReader(const ParsedTape& tape, tolvan::TextArena& texts)
        : tape_(tape), texts_(texts) {}

    /// Fills `out`, which holds null, with the value at `word`; returns the word after it.
    [[gnu::always_inline]] const std::uint64_t* read(const std::uint64_t* word, PanexJSON& out) {
        switch (tape::typeOf(word)) {
        case '"':
            new (&out.string_) PanexString(texts_.keep(tape::stringAt(tape_, word)));
            out.kind_ = PanexJSON::Kind::string;
            return word + 1;
        case 'l':
            out.number_ = static_cast<double>(static_cast<std::int64_t>(word[1]));
            out.kind_ = PanexJSON::Kind::number;
            return word + 2;
        case 'u':
            out.number_ = static_cast<double>(word[1]);
            out.kind_ = PanexJSON::Kind::number;
            return word + 2;
        case 'd':
            std::memcpy(&out.number_, word + 1, sizeof out.number_);
            out.kind_ = PanexJSON::Kind::number;
            return word + 2;
        case 't':
            out.boolean_ = true;
            out.kind_ = PanexJSON::Kind::boolean;
            return word + 1;
        case 'f':
            out.boolean_ = false;
            out.kind_ = PanexJSON::Kind::boolean;
            return word + 1;
        case '[':
            readArray(word, out);
            return tape::after(tape_, word);
        case '{':
            readObject(word, out);
            return tape::after(tape_, word);
        default:
            return word + 1;
        }
    }

private:
    [[gnu::noinline]] void readArray(const std::uint64_t* word, PanexJSON& out) {
        auto& items = *new (&out.array_) PanexJSON::Array();
        out.kind_ = PanexJSON::Kind::array;
        items.reserve(tape::scopeCount(word));
        const std::uint64_t* end = tape::closing(tape_, word);
        for (const std::uint64_t* item = word + 1; item < end;)
            item = read(item, items.emplace_back());
    }

    [[gnu::noinline, gnu::flatten]] void readObject(const std::uint64_t* word, PanexJSON& out) {
        auto& object = *new (&out.object_) PanexJSONObject();
        out.kind_ = PanexJSON::Kind::object;
        auto& members = object.members_;
        members.reserve(tape::scopeCount(word));
        const std::uint64_t* end = tape::closing(tape_, word);
        // Replies we produce ourselves arrive sorted with unique keys: one comparison per
        // member proves it, and the members are then taken as they are.
        bool ordered = true;
        std::string_view previous;
        for (const std::uint64_t* key = word + 1; key < end;) {
            const std::string_view name = tape::stringAt(tape_, key);
            if (!members.empty())
                ordered = ordered && memberKeyBefore(previous, name);
            previous = name;
            auto& member = members.emplace_back(
                std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
            key = read(key + 1, member.second);
        }
        if (!ordered)
            sortMembers(members);
    }

    const ParsedTape& tape_;
    tolvan::TextArena& texts_;
};

void PanexJSONKey::makeLong(std::string_view text) {
    char* block = static_cast<char*>(::operator new(sizeof(size_type) + text.size() + 1));
    const size_type size = text.size();
    std::memcpy(block, &size, sizeof size);
    std::memcpy(block + sizeof size, text.data(), size);
    block[sizeof size + size] = '\0';
    std::memcpy(bytes_, &block, sizeof block);
    bytes_[inlineCapacity] = static_cast<char>(longTag);
}

void PanexJSONKey::freeLong() noexcept {
    ::operator delete(const_cast<char*>(longBlock()));
}

std::ostream& operator<<(std::ostream& out, const PanexJSONKey& key) {
    return out << key.view();
}

void PrintTo(const PanexJSONKey& key, std::ostream* out) {
    *out << '"' << key.view() << '"';
}

PanexJSONObject::PanexJSONObject(
    std::initializer_list<std::pair<const std::string, PanexJSON>> members) {
    members_.reserve(members.size());
    for (const auto& [key, value] : members)
        emplace(key, value);
}

PanexJSONObject PanexJSONObject::fromUnsorted(Storage members) {
    PanexJSONObject object;
    bool ordered = true;
    for (std::size_t i = 1; i < members.size() && ordered; ++i)
        ordered = memberKeyBefore(members[i - 1].first, members[i].first);
    if (!ordered)
        sortMembers(members);
    object.members_ = std::move(members);
    return object;
}

PanexJSONObject::iterator PanexJSONObject::lowerBound(std::string_view key) {
    return std::lower_bound(members_.begin(), members_.end(), key, keyLess);
}

PanexJSONObject::const_iterator PanexJSONObject::lowerBound(std::string_view key) const {
    return std::lower_bound(members_.begin(), members_.end(), key, keyLess);
}

PanexJSONObject::iterator PanexJSONObject::find(std::string_view key) {
    auto position = lowerBound(key);
    return position != members_.end() && position->first == key ? position : members_.end();
}

PanexJSONObject::const_iterator PanexJSONObject::find(std::string_view key) const {
    auto position = lowerBound(key);
    return position != members_.end() && position->first == key ? position : members_.end();
}

PanexJSONObject::size_type PanexJSONObject::count(std::string_view key) const {
    return contains(key) ? 1 : 0;
}

bool PanexJSONObject::contains(std::string_view key) const {
    return find(key) != members_.end();
}

PanexJSON& PanexJSONObject::at(std::string_view key) {
    auto position = find(key);
    if (position == members_.end())
        throw std::out_of_range("no member " + std::string(key));
    return position->second;
}

const PanexJSON& PanexJSONObject::at(std::string_view key) const {
    auto position = find(key);
    if (position == members_.end())
        throw std::out_of_range("no member " + std::string(key));
    return position->second;
}

PanexJSON& PanexJSONObject::operator[](std::string_view key) {
    return emplace(key).first->second;
}

std::pair<PanexJSONObject::iterator, bool> PanexJSONObject::insert(value_type member) {
    auto position = lowerBound(member.first);
    if (position != members_.end() && position->first == member.first)
        return {position, false};
    return {members_.insert(position, std::move(member)), true};
}

PanexJSONObject::size_type PanexJSONObject::erase(std::string_view key) {
    auto position = find(key);
    if (position == members_.end())
        return 0;
    members_.erase(position);
    return 1;
}

bool PanexJSONObject::operator==(const PanexJSONObject& other) const {
    return members_ == other.members_;
}

PanexJSON::PanexJSON(const PanexJSON& other) {
    copyFrom(other);
}

PanexJSON& PanexJSON::operator=(const PanexJSON& other) {
    if (this != &other) {
        // Copied first: `other` may be a part of this value.
        PanexJSON copy(other);
        destroy();
        kind_ = Kind::null;
        moveFrom(copy);
    }
    return *this;
}

void PanexJSON::copyFrom(const PanexJSON& other) {
    switch (other.kind_) {
    case Kind::string:
        new (&string_) PanexString(other.string_);
        break;
    case Kind::array:
        new (&array_) Array(other.array_);
        break;
    case Kind::object:
        new (&object_) Object(other.object_);
        break;
    default:
        std::memcpy(&number_, &other.number_, sizeof number_);
        break;
    }
    kind_ = other.kind_;
}

void PanexJSON::moveOwned(PanexJSON& other) noexcept {
    switch (other.kind_) {
    case Kind::string:
        new (&string_) PanexString(std::move(other.string_));
        break;
    case Kind::array:
        new (&array_) Array(std::move(other.array_));
        break;
    default:
        new (&object_) Object(std::move(other.object_));
        break;
    }
    // What is left in `other` owns nothing: it is dropped without its destructor.
    kind_ = other.kind_;
    other.kind_ = Kind::null;
}

void PanexJSON::destroyContainer() noexcept {
    if (kind_ == Kind::array)
        array_.~Array();
    else
        object_.~Object();
}

const PanexJSON* PanexJSON::member(std::string_view key) const {
    const Object* object = asObject();
    if (!object)
        return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

const PanexJSON* PanexJSON::element(std::int64_t index) const {
    const Array* array = asArray();
    if (!array || index < 0 || static_cast<std::uint64_t>(index) >= array->size())
        return nullptr;
    return &(*array)[static_cast<std::size_t>(index)];
}

std::optional<bool> PanexJSON::asBool() const {
    if (kind_ == Kind::boolean)
        return boolean_;
    return std::nullopt;
}

std::optional<double> PanexJSON::asDouble() const {
    if (kind_ == Kind::number)
        return number_;
    return std::nullopt;
}

std::optional<std::int64_t> PanexJSON::asInt() const {
    if (kind_ == Kind::number)
        return tolvan::clampToInteger<std::int64_t>(number_);
    return std::nullopt;
}

std::string integersAsFractions(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size()) {
                out.push_back(text[i + 1]);
                i += 2;
                continue;
            }
            inString = c != '"';
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i + 1;
            bool whole = true;
            while (end < text.size()) {
                const char d = text[end];
                if (d == '.' || d == 'e' || d == 'E')
                    whole = false;
                else if (!(d >= '0' && d <= '9') && d != '+' && d != '-')
                    break;
                ++end;
            }
            out.append(text.data() + i, end - i);
            if (whole)
                out += ".0";
            i = end;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

PanexJSON PanexJSON::parse(std::string_view text) {
    // One parser per thread: it keeps its buffers between calls, which matters on hot paths.
    thread_local simdjson::dom::parser parser;
    // The parser needs readable padding after the text, so the text is copied into a buffer the
    // thread keeps: a fresh buffer per parse would cost page faults on every large reply.
    thread_local std::string padded;
    constexpr std::size_t keptCapacity = 4u << 20;
    std::string local;
    std::string& buffer = text.size() + simdjson::SIMDJSON_PADDING <= keptCapacity ? padded : local;
    if (buffer.size() < text.size() + simdjson::SIMDJSON_PADDING)
        buffer.resize(text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(buffer.data(), text.data(), text.size());
    std::memset(buffer.data() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    simdjson::dom::element root;
    auto error = parser.parse(buffer.data(), text.size(), false).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        // Perhaps an integer too long for 64 bits: read the integers as fractions instead. A
        // number that is wrong in itself fails again, with the same error.
        const std::string rewritten = integersAsFractions(text);
        if (parser.parse(rewritten).get(root) == simdjson::SUCCESS)
            error = simdjson::SUCCESS;
    }
    if (error)
        throw PanexJSONSyntaxError(std::string("invalid JSON: ") + simdjson::error_message(error));
    const ParsedTape tape{parser.doc.tape.get(), parser.doc.string_buf.get()};
    PanexJSON result;
    // The value's strings and storage come from a few chunks of the thread's arena (an outer
    // decode's, when one is active).
    tolvan::TextScope scope;
    PanexJSONReader reader(tape, *tolvan::currentTextArena);
    // The root value is the word after the document's own opening word.
    (void)reader.read(tape.words + 1, result);
    return result;
}

namespace {

/// True for the bytes a JSON string cannot hold as they are: controls, quote and backslash.
constexpr std::array<bool, 256> escapeTable = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

/// True when any of the eight bytes needs escaping (SWAR: a control byte, '"' or '\\').
inline bool wordNeedsEscape(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto hasZero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    std::uint64_t below20 = (word - ones * 0x20) & ~word & highs;
    return (below20 | hasZero(word ^ (ones * '"')) | hasZero(word ^ (ones * '\\'))) != 0;
}

} // namespace

/// Writes compact JSON into a string used as a raw buffer: capacity is made once per token and
/// bytes go in through a pointer, without the per-character checks of push_back.
class PanexJSONWriter {
public:
    /// Appends to `out` (its current content stays); finish() trims it to what was written.
    explicit PanexJSONWriter(std::string& out)
        : out_(out), at_(out.data() + out.size()), end_(at_) {}
    /// Writes over `buffer` from `start`, keeping its size as room to write in.
    PanexJSONWriter(std::string& buffer, std::size_t start)
        : out_(buffer), at_(buffer.data() + start), end_(buffer.data() + buffer.size()) {}

    void finish() { out_.resize(size()); }
    std::size_t size() const { return static_cast<std::size_t>(at_ - out_.data()); }

    bool value(const PanexJSON& json) {
        switch (json.kind_) {
        case PanexJSON::Kind::null:
            raw("null", 4);
            return true;
        case PanexJSON::Kind::boolean:
            json.boolean_ ? raw("true", 4) : raw("false", 5);
            return true;
        case PanexJSON::Kind::number:
            return number(json.number_);
        case PanexJSON::Kind::string:
            string(json.string_);
            return true;
        case PanexJSON::Kind::array: {
            const auto& items = json.array_;
            byte('[');
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i)
                    byte(',');
                if (!this->value(items[i]))
                    return false;
            }
            byte(']');
            return true;
        }
        default: {
            byte('{');
            bool first = true;
            for (const auto& [key, member] : json.object_) {
                // Room for the comma, the key as string() needs it, and the colon, made at once.
                reserve(key.size() * 6 + 12);
                if (!first)
                    *at_++ = ',';
                first = false;
                string(key);
                *at_++ = ':';
                if (!this->value(member))
                    return false;
            }
            byte('}');
            return true;
        }
        }
    }

    bool number(double value) {
        if (!std::isfinite(value))
            return false;
        reserve(32);
        char* at = at_;
        constexpr double twoTo53 = 9007199254740992.0;
        std::to_chars_result result =
            std::trunc(value) == value && std::fabs(value) < twoTo53
                ? std::to_chars(at, at + 32, static_cast<std::int64_t>(value))
                : std::to_chars(at, at + 32, value);
        at_ = result.ptr;
        return true;
    }

    void string(std::string_view text) {
        // Every byte escaped as \u00XX at worst; plain runs are stored as whole words, which may
        // write up to eight bytes past what they keep.
        reserve(text.size() * 6 + 2 + 8);
        char* out = at_;
        *out++ = '"';
        const char* data = text.data();
        const std::size_t size = text.size();
        if (size < 8) {
            // Most keys and many values: all bytes checked in one word, stored without a loop.
            if (!shortNeedsEscape(data, size)) {
                storeShort(out, data, size);
                out += size;
            } else {
                out = escaped(out, data, size);
            }
            *out++ = '"';
            at_ = out;
            return;
        }
        // Plain bytes are copied eight at a time while a whole word is plain, else one by one:
        // fixed-size copies stay inline, where a copy of each run's length would call memcpy.
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (!wordNeedsEscape(word)) {
                std::memcpy(out, &word, 8);
                out += 8;
            } else {
                out = escaped(out, data + i, 8);
            }
        }
        if (i < size) {
            // The last eight bytes, overlapping what was written: when they are all plain, the
            // overlapped ones were written as they are, just before `out`.
            std::uint64_t word;
            std::memcpy(&word, data + size - 8, 8);
            if (!wordNeedsEscape(word)) {
                std::memcpy(out - (8 - (size - i)), &word, 8);
                out += size - i;
            } else {
                out = escaped(out, data + i, size - i);
            }
        }
        *out++ = '"';
        at_ = out;
    }

private:
    [[gnu::always_inline]] void reserve(std::size_t extra) {
        if (static_cast<std::size_t>(end_ - at_) < extra)
            grow(extra);
    }
    [[gnu::noinline]] void grow(std::size_t extra) {
        std::size_t used = size();
        out_.resize(std::max(used + extra, out_.size() * 2 + 256));
        at_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }
    /// Whether any of the `size` (below eight) bytes at `data` needs escaping.
    static bool shortNeedsEscape(const char* data, std::size_t size) {
        std::uint64_t word;
        if (size >= 4) {
            std::uint32_t low, high; // overlapping: together they hold every byte
            std::memcpy(&low, data, 4);
            std::memcpy(&high, data + size - 4, 4);
            word = low | (std::uint64_t(high) << 32);
        } else if (size > 0) {
            // The bytes at 0, size/2 and size-1 are all of them; the rest is a plain filler.
            word = 0x6161616161000000ull | static_cast<unsigned char>(data[0]) |
                   (std::uint64_t(static_cast<unsigned char>(data[size / 2])) << 8) |
                   (std::uint64_t(static_cast<unsigned char>(data[size - 1])) << 16);
        } else {
            return false;
        }
        return wordNeedsEscape(word);
    }

    /// Stores the `size` (below eight) bytes at `data` without a call.
    static void storeShort(char* out, const char* data, std::size_t size) {
        if (size >= 4) {
            std::memcpy(out, data, 4);
            std::memcpy(out + size - 4, data + size - 4, 4);
        } else if (size > 0) {
            out[0] = data[0];
            out[size / 2] = data[size / 2];
            out[size - 1] = data[size - 1];
        }
    }

    /// Writes `size` bytes, escaping those that need it; returns where writing ended.
    [[gnu::noinline]] static char* escaped(char* out, const char* data, std::size_t size) {
        static constexpr char hex[] = "0123456789abcdef";
        for (std::size_t i = 0; i < size; ++i) {
            const auto c = static_cast<unsigned char>(data[i]);
            if (!escapeTable[c]) {
                *out++ = static_cast<char>(c);
                continue;
            }
            *out++ = '\\';
            switch (c) {
            case '"':
                *out++ = '"';
                break;
            case '\\':
                *out++ = '\\';
                break;
            case '\n':
                *out++ = 'n';
                break;
            case '\r':
                *out++ = 'r';
                break;
            case '\t':
                *out++ = 't';
                break;
            case '\b':
                *out++ = 'b';
                break;
            case '\f':
                *out++ = 'f';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hex[c >> 4];
                *out++ = hex[c & 0xF];
            }
        }
        return out;
    }

    [[gnu::always_inline]] void byte(char c) {
        reserve(1);
        *at_++ = c;
    }
    void raw(const char* text, std::size_t n) {
        reserve(n);
        std::memcpy(at_, text, n);
        at_ += n;
    }

    // `out_` is used as a buffer: bytes go in at `at_`, and its size, up to `end_`, is the room.
    // Plain pointers spare reloading the string's fields after every byte stored.
    std::string& out_;
    char* at_;
    char* end_;
};

void appendJSONString(std::string& out, std::string_view text) {
    PanexJSONWriter writer(out);
    writer.string(text);
    writer.finish();
}

bool appendJSONNumber(std::string& out, double value) {
    PanexJSONWriter writer(out);
    bool written = writer.number(value);
    writer.finish();
    return written;
}

std::string PanexJSON::serialized() const {
    // Written into a buffer the thread keeps: a large value neither grows a fresh string through
    // several reallocations nor touches fresh pages. The result is one exact copy.
    thread_local std::string scratch;
    constexpr std::size_t keptCapacity = 4u << 20;
    PanexJSONWriter writer(scratch, 0);
    bool written = writer.value(*this);
    std::string out = written ? std::string(scratch.data(), writer.size()) : std::string("null");
    if (scratch.size() > keptCapacity)
        std::string().swap(scratch);
    return out;
}

std::string PanexJSON::serializedForSending() const {
    thread_local std::string scratch;
    PanexJSONWriter writer(scratch, 0);
    if (!writer.value(*this))
        throw PanexJSONEncodingError(
            "a number JSON cannot express (NaN or infinity) cannot be sent");
    std::string out(scratch.data(), writer.size());
    if (scratch.size() > (4u << 20))
        std::string().swap(scratch);
    return out;
}

PanexJSON::Object PanexJSON::objectFields(const PanexJSON& encoded) {
    if (const Object* object = encoded.asObject())
        return *object;
    return {};
}

bool PanexJSON::operator==(const PanexJSON& other) const {
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::null:
        return true;
    case Kind::boolean:
        return boolean_ == other.boolean_;
    case Kind::number:
        return number_ == other.number_;
    case Kind::string:
        return tolvan::text::canonicallyEqual(string_, other.string_);
    case Kind::array:
        return array_ == other.array_;
    default:
        return object_ == other.object_;
    }
}

} // namespace panex
