#include "panexkit/PanexDecoding.hpp"

#include "panexkit/PanexTape.hpp"

#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace panex {
namespace {

const char* reasonText(PanexDecodingError::Reason reason) {
    switch (reason) {
    case PanexDecodingError::Reason::missingKey:
        return "missing key";
    case PanexDecodingError::Reason::null:
        return "null";
    case PanexDecodingError::Reason::wrongKind:
        return "wrong kind";
    case PanexDecodingError::Reason::numberNotRepresentable:
        return "number not representable";
    }
    return "decoding error";
}

const char* kindText(JSONRef json) {
    switch (json.kind()) {
    case PanexJSON::Kind::boolean:
        return "a boolean";
    case PanexJSON::Kind::number:
        return "a number";
    case PanexJSON::Kind::string:
        return "a string";
    case PanexJSON::Kind::array:
        return "an array";
    case PanexJSON::Kind::object:
        return "an object";
    case PanexJSON::Kind::null:
        return "null";
    }
    return "a value";
}

[[noreturn]] void failKind(JSONRef json, std::string_view expected) {
    if (json.isNull())
        throw PanexDecodingError(PanexDecodingError::Reason::null, std::string(expected),
                                 "found null where a value is required");
    throw PanexDecodingError(PanexDecodingError::Reason::wrongKind, std::string(expected),
                             std::string("found ") + kindText(json));
}

thread_local int recursiveDepth = 0;

template <typename Word> inline Word bytesAt(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The bytes as a number that orders like the bytes themselves (the first byte most significant).
template <typename Word> inline Word orderedBytesAt(const char* bytes) {
    const Word word = bytesAt<Word>(bytes);
    if constexpr (std::endian::native == std::endian::big)
        return word;
    else if constexpr (sizeof(Word) == 8)
        return __builtin_bswap64(word);
    else if constexpr (sizeof(Word) == 4)
        return __builtin_bswap32(word);
    else
        return __builtin_bswap16(word);
}

using tape::after;
using tape::closing;
using tape::scopeCount;
using tape::typeOf;

inline std::string_view keyAt(const ParsedTape& tape, const std::uint64_t* word) {
    return tape::stringAt(tape, word);
}

} // namespace

struct JSONRefAccess {
    static bool isText(const JSONRef& ref) { return ref.tape_ != nullptr; }
    static const PanexJSON* node(const JSONRef& ref) { return ref.node(); }
    static const ParsedTape& tape(const JSONRef& ref) { return *ref.tape_; }
    static const std::uint64_t* word(const JSONRef& ref) { return ref.word(); }
};

namespace {

PanexJSON materialize(const ParsedTape& tape, const std::uint64_t* word) {
    const JSONRef ref(&tape, word);
    switch (typeOf(word)) {
    case 't':
    case 'f':
        return *ref.boolean();
    case 'l':
    case 'u':
    case 'd':
        return *ref.number();
    case '"':
        return std::string(*ref.string());
    case '[': {
        PanexJSON::Array items;
        items.reserve(scopeCount(word));
        const std::uint64_t* end = closing(tape, word);
        for (const std::uint64_t* item = word + 1; item < end; item = after(tape, item))
            items.push_back(materialize(tape, item));
        return items;
    }
    case '{': {
        PanexJSON::Object members;
        const std::uint64_t* end = closing(tape, word);
        for (const std::uint64_t* key = word + 1; key < end; key = after(tape, key + 1))
            members.insert_or_assign(std::string(keyAt(tape, key)), materialize(tape, key + 1));
        return members;
    }
    default:
        return nullptr;
    }
}

} // namespace

PanexJSON JSONRef::materialized() const {
    if (tape_)
        return materialize(*tape_, word());
    if (at_)
        return *node();
    return PanexJSON();
}

struct PanexParsedText::Parser {
    simdjson::dom::parser parser;
};

PanexParsedText::PanexParsedText() : parser_(std::make_unique<Parser>()) {}
PanexParsedText::~PanexParsedText() = default;

namespace {

JSONRef parseInto(simdjson::dom::parser& parser, ParsedTape& tape, std::string_view text,
                  bool padded) {
    simdjson::dom::element root;
    simdjson::error_code error = parser.parse(text.data(), text.size(), !padded).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        // Perhaps an integer beyond 64 bits: read as PanexJSON::parse reads it.
        const std::string rewritten = integersAsFractions(text);
        if (parser.parse(rewritten).get(root) == simdjson::SUCCESS)
            error = simdjson::SUCCESS;
    }
    if (error)
        throw PanexJSONSyntaxError(std::string("invalid JSON: ") + simdjson::error_message(error));
    // The document's tape and strings are read directly: the root is the word after the
    // document's own opening word.
    tape.words = parser.doc.tape.get();
    tape.strings = parser.doc.string_buf.get();
    return JSONRef(&tape, tape.words + 1);
}

} // namespace

JSONRef PanexParsedText::parse(std::string_view text) {
    return parseInto(parser_->parser, tape_, text, false);
}

JSONRef PanexParsedText::parse(const std::string& text) {
    // What simdjson itself does for a std::string: the bytes of its capacity beyond the text are
    // allocated, and the parser may read them whatever they hold.
    return parseInto(parser_->parser, tape_, text,
                     text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING);
}

PanexDecodingError::PanexDecodingError(Reason reason, std::string expected, std::string description)
    : reason(reason), expected(std::move(expected)), description(std::move(description)) {}

std::string PanexDecodingError::pathText() const {
    std::string text = "$";
    for (const std::string& part : path) {
        if (!part.empty() && part.front() == '[') {
            text += part;
        } else {
            text += '.';
            text += part;
        }
    }
    return text;
}

const char* PanexDecodingError::what() const noexcept {
    try {
        message_ = std::string("cannot decode a multiplexer message: ") + reasonText(reason) +
                   " at " + pathText();
        if (reason == Reason::missingKey)
            message_ += " (key \"" + missingKey + "\")";
        message_ += ", expected " + expected;
        if (!description.empty())
            message_ += ": " + description;
        return message_.c_str();
    } catch (...) {
        return "cannot decode a multiplexer message";
    }
}

PanexDecodingError PanexDecodingError::missingKeyAt(std::string_view key) {
    PanexDecodingError error(Reason::missingKey, "a member \"" + std::string(key) + "\"",
                             "the required key \"" + std::string(key) + "\" is missing");
    error.missingKey = std::string(key);
    return error;
}

PanexDecodingError PanexDecodingError::missingKeyInRecord(std::string_view key) {
    PanexDecodingError error = missingKeyAt(key);
    error.raisedForMissingKey_ = true;
    return error;
}

void PanexDecodingError::enterKey(std::string_view key) {
    if (raisedForMissingKey_) {
        raisedForMissingKey_ = false;
        return;
    }
    path.insert(path.begin(), std::string(key));
}

void PanexDecodingError::enterIndex(std::size_t index) {
    raisedForMissingKey_ = false;
    path.insert(path.begin(), "[" + std::to_string(index) + "]");
}

PanexJSON encode(const std::map<std::string, std::string>& value) {
    PanexJSON::Object object;
    for (const auto& [key, text] : value)
        object.emplace(key, PanexJSON(text));
    return PanexJSON(std::move(object));
}

PanexJSON encode(const std::map<std::string, std::optional<std::string>>& value) {
    PanexJSON::Object object;
    for (const auto& [key, text] : value)
        object.emplace(key, text ? PanexJSON(*text) : PanexJSON(nullptr));
    return PanexJSON(std::move(object));
}

PanexJSON encode(const PanexStringMap<PanexString>& value) {
    PanexJSON::Object object;
    object.reserve(value.size());
    for (const auto& [key, text] : value)
        object.emplace_hint(object.end(), key.view(), PanexJSON(text.view()));
    return PanexJSON(std::move(object));
}

PanexJSON encode(const PanexStringMap<std::optional<PanexString>>& value) {
    PanexJSON::Object object;
    object.reserve(value.size());
    for (const auto& [key, text] : value)
        object.emplace_hint(object.end(), key.view(),
                            text ? PanexJSON(text->view()) : PanexJSON(nullptr));
    return PanexJSON(std::move(object));
}

void decode(JSONRef json, std::string& out) {
    const std::string_view text = decoding::string(json, "string");
    out.assign(text.data(), text.size());
}

void decode(JSONRef json, PanexString& out) {
    out = decoding::keepText(decoding::string(json, "string"));
}

void decode(JSONRef json, std::int64_t& out) {
    decodeFresh(json, out);
}

void decoding::decodeInteger(JSONRef json, std::int64_t& out) {
    const std::optional<double> number = json.number();
    if (!number)
        failKind(json, "integer");
    const std::optional<std::int64_t> whole = tolvan::exactInteger<std::int64_t>(*number);
    if (!whole)
        throw PanexDecodingError(PanexDecodingError::Reason::numberNotRepresentable, "integer",
                                 "the number " + PanexJSON(*number).serialized() +
                                     " is not a whole number within 64 bits");
    out = *whole;
}

void decode(JSONRef json, double& out) {
    const std::optional<double> number = json.number();
    if (!number)
        failKind(json, "number");
    out = *number;
}

void decode(JSONRef json, bool& out) {
    const std::optional<bool> value = json.boolean();
    if (!value)
        failKind(json, "boolean");
    out = *value;
}

void decode(JSONRef json, PanexJSON& out) {
    out = json.materialized();
}

namespace {

// Calls each(key, value) for every member of an object view, or fails naming `typeName`.
template <typename Each> void forEachMember(JSONRef json, std::string_view typeName, Each each) {
    if (JSONRefAccess::isText(json)) {
        const std::uint64_t* word = JSONRefAccess::word(json);
        if (typeOf(word) != '{')
            failKind(json, typeName);
        const ParsedTape& tape = JSONRefAccess::tape(json);
        const std::uint64_t* end = closing(tape, word);
        for (const std::uint64_t* key = word + 1; key < end; key = after(tape, key + 1))
            each(keyAt(tape, key), JSONRef(&tape, key + 1));
        return;
    }
    const PanexJSON* node = JSONRefAccess::node(json);
    const PanexJSON::Object* object = node ? node->asObject() : nullptr;
    if (!object)
        failKind(json, typeName);
    for (const auto& [key, value] : *object)
        each(std::string_view(key), JSONRef(value));
}

// Calls each(key, value) for the members of an object in ascending key order, a repeated key once
// with its last value: how a PanexJSON object holds them, so both roads see the same members and
// report the same first failure.
template <typename Each>
void forEachMemberInKeyOrder(JSONRef json, std::string_view typeName, Each each) {
    if (!JSONRefAccess::isText(json)) {
        forEachMember(json, typeName, each);
        return;
    }
    // Most texts already list their keys in order, once each: then the members go straight through.
    bool ordered = true;
    std::string_view previous;
    bool first = true;
    forEachMember(json, typeName, [&](std::string_view key, JSONRef) {
        if (!first && !(previous < key))
            ordered = false;
        previous = key;
        first = false;
    });
    if (ordered) {
        forEachMember(json, typeName, each);
        return;
    }
    std::vector<std::pair<std::string_view, JSONRef>> members;
    forEachMember(json, typeName,
                  [&](std::string_view key, JSONRef value) { members.emplace_back(key, value); });
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first)
            continue;
        each(members[i].first, members[i].second);
    }
}

} // namespace

namespace {

// The number of members of an object view, for reserving room (0 for anything else).
std::size_t memberCount(JSONRef json) {
    if (JSONRefAccess::isText(json)) {
        const std::uint64_t* word = JSONRefAccess::word(json);
        return typeOf(word) == '{' ? scopeCount(word) : 0;
    }
    const PanexJSON* node = JSONRefAccess::node(json);
    const PanexJSON::Object* object = node ? node->asObject() : nullptr;
    return object ? object->size() : 0;
}

// How the bytes [from, common) of `x` and `y` order (-1, 0 or 1), read as two words of type
// Word that cover them: the first at `from`, the second ending at `common` (at least one word
// and at most two words long).
template <typename Word>
inline int tailOrder(const char* x, const char* y, std::size_t from, std::size_t common) {
    auto p = orderedBytesAt<Word>(x + from);
    auto q = orderedBytesAt<Word>(y + from);
    if (p == q) {
        p = orderedBytesAt<Word>(x + common - sizeof(Word));
        q = orderedBytesAt<Word>(y + common - sizeof(Word));
    }
    return p == q ? 0 : (p < q ? -1 : 1);
}

// Whether `a` sorts before `b` by bytes. Map keys are short and often share a prefix
// ("token_1", "token_2"): the common bytes are compared as words, the last few as words that
// overlap the ones before, which beats a call to compare and a loop over the bytes.
inline bool keyBefore(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    const char* x = a.data();
    const char* y = b.data();
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        const auto p = orderedBytesAt<std::uint64_t>(x + i);
        const auto q = orderedBytesAt<std::uint64_t>(y + i);
        if (p != q)
            return p < q;
    }
    // Fewer than eight bytes are left; a word that ends at the last common byte overlaps bytes
    // already found equal, so its order is the order of the rest.
    const std::size_t left = common - i;
    if (left >= 4) {
        if (const int order = tailOrder<std::uint32_t>(x, y, i, common))
            return order < 0;
    } else if (left >= 2) {
        if (const int order = tailOrder<std::uint16_t>(x, y, i, common))
            return order < 0;
    } else if (left == 1 && x[i] != y[i]) {
        return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
    }
    return a.size() < b.size();
}

// Reads a map of strings. `read` gives a member's value, or nothing when the member is of the
// wrong kind; `fail` throws the error for such a member. The common case (keys in order, each
// once, every value good) takes one pass; anything else is read again in key order with the last
// value of a repeated key, so the result and the first failure match a parsed object's.
template <typename Value, typename Read, typename Fail>
void decodeMap(JSONRef json, std::string_view typeName, std::map<std::string, Value>& out,
               Read read, Fail fail) {
    std::map<std::string, Value> values;
    bool straight = true;
    std::string_view previous;
    forEachMember(json, typeName, [&](std::string_view key, JSONRef member) {
        if (!straight)
            return;
        std::optional<Value> value = read(member);
        if (!value || (!values.empty() && !(previous < key))) {
            straight = false;
            return;
        }
        values.emplace_hint(values.end(), std::string(key), std::move(*value));
        previous = key;
    });
    if (!straight) {
        values.clear();
        forEachMemberInKeyOrder(json, typeName, [&](std::string_view key, JSONRef member) {
            std::optional<Value> value = read(member);
            if (!value)
                fail(key, member);
            values.emplace_hint(values.end(), std::string(key), std::move(*value));
        });
    }
    out = std::move(values);
}

// The same into a flat map, keys and texts copied into the decoding arena.
template <typename Value, typename Read, typename Fail>
void decodeMap(JSONRef json, std::string_view typeName, PanexStringMap<Value>& out, Read read,
               Fail fail) {
    typename PanexStringMap<Value>::Storage values;
    values.reserve(memberCount(json));
    bool straight = true;
    std::string_view previous;
    forEachMember(json, typeName, [&](std::string_view key, JSONRef member) {
        if (!straight)
            return;
        std::optional<Value> value = read(member);
        if (!value || (!values.empty() && !keyBefore(previous, key))) {
            straight = false;
            return;
        }
        values.emplace_back(decoding::keepText(key), std::move(*value));
        previous = key;
    });
    if (!straight) {
        values.clear();
        forEachMemberInKeyOrder(json, typeName, [&](std::string_view key, JSONRef member) {
            std::optional<Value> value = read(member);
            if (!value)
                fail(key, member);
            values.emplace_back(decoding::keepText(key), std::move(*value));
        });
    }
    out = PanexStringMap<Value>::fromSorted(std::move(values));
}

[[noreturn]] void failStringMember(std::string_view key, JSONRef member) {
    PanexDecodingError error =
        member.isNull() ? PanexDecodingError(PanexDecodingError::Reason::null, "string",
                                             "found null where a value is required")
                        : PanexDecodingError(PanexDecodingError::Reason::wrongKind, "string",
                                             std::string("found ") + kindText(member));
    error.enterKey(key);
    throw error;
}

[[noreturn]] void failOptionalStringMember(std::string_view key, JSONRef member) {
    PanexDecodingError error(PanexDecodingError::Reason::wrongKind, "string or null",
                             std::string("found ") + kindText(member));
    error.enterKey(key);
    throw error;
}

} // namespace

void decode(JSONRef json, std::map<std::string, std::string>& out) {
    decodeMap<std::string>(
        json, "object of strings", out,
        [](JSONRef member) -> std::optional<std::string> {
            if (const std::optional<std::string_view> text = member.string())
                return std::string(*text);
            return std::nullopt;
        },
        failStringMember);
}

void decode(JSONRef json, std::map<std::string, std::optional<std::string>>& out) {
    decodeMap<std::optional<std::string>>(
        json, "object of strings or nulls", out,
        [](JSONRef member) -> std::optional<std::optional<std::string>> {
            if (member.isNull())
                return std::optional<std::string>();
            if (const std::optional<std::string_view> text = member.string())
                return std::optional<std::string>(std::string(*text));
            return std::nullopt;
        },
        failOptionalStringMember);
}

namespace {

// A map of strings read from text in one pass when its keys arrive in order, each once, and every
// value is a string (what the multiplexer writes); false, with nothing written to `out`, for
// anything else.
bool decodeOrderedTextMap(JSONRef json, PanexStringMap<PanexString>& out) {
    const std::uint64_t* word = JSONRefAccess::word(json);
    if (typeOf(word) != '{')
        return false;
    const ParsedTape& tape = JSONRefAccess::tape(json);
    PanexStringMap<PanexString>::Storage values;
    values.reserve(scopeCount(word));
    const std::uint64_t* end = closing(tape, word);
    std::string_view previous;
    for (const std::uint64_t* key = word + 1; key < end; key += 2) {
        // A string value takes one word, so the next key is two words on.
        if (typeOf(key + 1) != '"')
            return false;
        const std::string_view name = keyAt(tape, key);
        if (!values.empty() && !keyBefore(previous, name))
            return false;
        values.emplace_back(decoding::keepText(name), decoding::keepText(keyAt(tape, key + 1)));
        previous = name;
    }
    out = PanexStringMap<PanexString>::fromSorted(std::move(values));
    return true;
}

} // namespace

void decode(JSONRef json, PanexStringMap<PanexString>& out) {
    if (JSONRefAccess::isText(json) && decodeOrderedTextMap(json, out))
        return;
    decodeMap<PanexString>(
        json, "object of strings", out,
        [](JSONRef member) -> std::optional<PanexString> {
            if (const std::optional<std::string_view> text = member.string())
                return decoding::keepText(*text);
            return std::nullopt;
        },
        failStringMember);
}

void decode(JSONRef json, PanexStringMap<std::optional<PanexString>>& out) {
    decodeMap<std::optional<PanexString>>(
        json, "object of strings or nulls", out,
        [](JSONRef member) -> std::optional<std::optional<PanexString>> {
            if (member.isNull())
                return std::optional<PanexString>();
            if (const std::optional<std::string_view> text = member.string())
                return std::optional<PanexString>(decoding::keepText(*text));
            return std::nullopt;
        },
        failOptionalStringMember);
}

namespace decoding {

std::size_t forEachElement(JSONRef json, std::size_t (*count)(void*, std::size_t),
                           void (*each)(void*, std::size_t, JSONRef), void* context) {
    if (JSONRefAccess::isText(json)) {
        const std::uint64_t* word = JSONRefAccess::word(json);
        if (typeOf(word) != '[')
            failKind(json, "array");
        const ParsedTape& tape = JSONRefAccess::tape(json);
        count(context, scopeCount(word));
        const std::uint64_t* end = closing(tape, word);
        std::size_t index = 0;
        for (const std::uint64_t* item = word + 1; item < end; item = after(tape, item))
            each(context, index++, JSONRef(&tape, item));
        return index;
    }
    const PanexJSON* node = JSONRefAccess::node(json);
    const PanexJSON::Array* array = node ? node->asArray() : nullptr;
    if (!array)
        failKind(json, "array");
    count(context, array->size());
    for (std::size_t i = 0; i < array->size(); ++i)
        each(context, i, JSONRef((*array)[i]));
    return array->size();
}

DepthGuard::DepthGuard() {
    if (recursiveDepth >= maximumDepth)
        throw PanexDecodingError(PanexDecodingError::Reason::wrongKind,
                                 "at most " + std::to_string(maximumDepth) + " nested levels",
                                 "the value nests too deeply");
    ++recursiveDepth;
}

DepthGuard::~DepthGuard() {
    --recursiveDepth;
}

namespace {

// Key comparison for the member reader: lengths first, then the bytes as two words that overlap
// for keys shorter than twice a word, eight bytes at a time for longer ones. Keys are short, and
// a call into memcmp (or a loop over the bytes) for each candidate costs more than the comparison
// itself.
inline bool sameKey(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size())
        return false;
    const char* x = a.data();
    const char* y = b.data();
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 < size; i += 8)
            if (bytesAt<std::uint64_t>(x + i) != bytesAt<std::uint64_t>(y + i))
                return false;
        return bytesAt<std::uint64_t>(x + size - 8) == bytesAt<std::uint64_t>(y + size - 8);
    }
    if (size >= 4)
        return bytesAt<std::uint32_t>(x) == bytesAt<std::uint32_t>(y) &&
               bytesAt<std::uint32_t>(x + size - 4) == bytesAt<std::uint32_t>(y + size - 4);
    if (size >= 2)
        return bytesAt<std::uint16_t>(x) == bytesAt<std::uint16_t>(y) &&
               bytesAt<std::uint16_t>(x + size - 2) == bytesAt<std::uint16_t>(y + size - 2);
    return size == 0 || x[0] == y[0];
}

// Puts `value` into the slot of `key`. Members usually arrive in key order (PanexJSON objects
// always do), so the search starts after the previous match and mostly succeeds at once.
inline void placeMember(const std::string_view* keys, std::size_t count, JSONRef* slots,
                        std::size_t& next, std::string_view key, const JSONRef& value) {
    if (next < count && sameKey(keys[next], key)) {
        slots[next] = value;
        ++next;
        return;
    }
    for (std::size_t tried = 0; tried < count; ++tried) {
        const std::size_t i = next + tried < count ? next + tried : next + tried - count;
        if (sameKey(keys[i], key)) {
            slots[i] = value;
            next = i + 1 < count ? i + 1 : 0;
            return;
        }
    }
}

} // namespace

void members(JSONRef json, std::string_view typeName, const std::string_view* keys,
             std::size_t count, JSONRef* slots) {
    std::size_t next = 0;
    if (JSONRefAccess::isText(json)) {
        const std::uint64_t* word = JSONRefAccess::word(json);
        if (typeOf(word) != '{')
            failKind(json, typeName);
        const ParsedTape& tape = JSONRefAccess::tape(json);
        const std::uint64_t* end = closing(tape, word);
        for (const std::uint64_t* key = word + 1; key < end; key = after(tape, key + 1))
            placeMember(keys, count, slots, next, keyAt(tape, key), JSONRef(&tape, key + 1));
        return;
    }
    forEachMember(json, typeName, [&](std::string_view key, JSONRef value) {
        placeMember(keys, count, slots, next, key, value);
    });
}

void failMissingMember(std::string_view key) {
    throw PanexDecodingError::missingKeyInRecord(key);
}

void failString(JSONRef json, std::string_view typeName) {
    failKind(json, typeName);
}

std::string_view tag(JSONRef json, std::string_view tagKey, std::string_view typeName) {
    const std::string_view keys[] = {tagKey};
    JSONRef slot;
    members(json, typeName, keys, 1, &slot);
    if (slot.isAbsent())
        throw PanexDecodingError::missingKeyAt(tagKey);
    try {
        return string(slot, "string tag of " + std::string(typeName));
    } catch (PanexDecodingError& error) {
        error.enterKey(tagKey);
        throw;
    }
}

std::size_t find(const std::string_view* texts, std::size_t count, std::string_view text) {
    const std::string_view* end = texts + count;
    const std::string_view* found = std::lower_bound(texts, end, text);
    return found != end && *found == text ? static_cast<std::size_t>(found - texts) : count;
}

void put(PanexJSON::Object& object, std::string_view key, PanexJSON value) {
    object.emplace_hint(object.end(), std::string(key), std::move(value));
}

PanexJSON withTag(PanexJSON payload, std::string_view tagKey, std::string_view tagText) {
    if (PanexJSON::Object* members = payload.asObject()) {
        members->insert_or_assign(std::string(tagKey), PanexJSON(tagText));
        return payload;
    }
    // Records always write objects; anything else gets an object of its own.
    return PanexJSON(PanexJSON::Object{{std::string(tagKey), PanexJSON(tagText)}});
}

std::size_t enumerationHash(std::size_t position, bool catchAll, const std::string& text) {
    std::size_t hash = std::hash<std::size_t>()(position);
    if (catchAll)
        hash ^=
            tolvan::text::canonicalHash(text) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

bool equalStrings(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    return tolvan::text::canonicallyEqual(a, b);
}

namespace {

bool equalMapValues(std::string_view a, std::string_view b) {
    return equalStrings(a, b);
}
template <typename Text>
bool equalMapValues(const std::optional<Text>& a, const std::optional<Text>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || equalStrings(std::string_view(*a), std::string_view(*b));
}

template <typename Map> bool equalMaps(const Map& a, const Map& b) {
    if (a.size() != b.size())
        return false;
    for (const auto& [key, value] : a) {
        auto found = b.find(key);
        if (found == b.end()) {
            // Keys compare as strings too: look for a canonically equivalent spelling.
            bool matched = false;
            for (const auto& [otherKey, otherValue] : b) {
                if (equalStrings(key, otherKey) && equalMapValues(value, otherValue)) {
                    matched = true;
                    break;
                }
            }
            if (!matched)
                return false;
        } else if (!equalMapValues(value, found->second)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool equalValues(const std::map<std::string, std::string>& a,
                 const std::map<std::string, std::string>& b) {
    return equalMaps(a, b);
}

bool equalValues(const std::map<std::string, std::optional<std::string>>& a,
                 const std::map<std::string, std::optional<std::string>>& b) {
    return equalMaps(a, b);
}

bool equalValues(const PanexStringMap<PanexString>& a, const PanexStringMap<PanexString>& b) {
    return equalMaps(a, b);
}

bool equalValues(const PanexStringMap<std::optional<PanexString>>& a,
                 const PanexStringMap<std::optional<PanexString>>& b) {
    return equalMaps(a, b);
}

} // namespace decoding
} // namespace panex
