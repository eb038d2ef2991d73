/*
 * Implements the dynamically typed value, its insertion-ordered dictionary and the conversion
 * between doubles and text. Arrays and dictionaries sit behind shared pointers, so copying a Value
 * shares its container instead of duplicating it. The dictionary keeps its entries in a vector
 * and, once it is large enough, adds an index whose keys are views into the entries' own strings.
 * Whatever moves or copies those strings must therefore rebuild the index before the next lookup.
 */
#include "layoutkernel/core/Value.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace layout {

std::string Object::description() const {
    return "<object>";
}

Value::Value(Array v) : storage_(std::make_shared<Array>(std::move(v))) {}
Value::Value(Dictionary v) : storage_(std::make_shared<Dictionary>(std::move(v))) {}

const Array* Value::arrayValue() const {
    auto* v = std::get_if<std::shared_ptr<Array>>(&storage_);
    return v ? v->get() : nullptr;
}

const Dictionary* Value::dictionaryValue() const {
    auto* v = std::get_if<std::shared_ptr<Dictionary>>(&storage_);
    return v ? v->get() : nullptr;
}

// Nothing is copied before writing, so a change made through this pointer shows in every Value
// that shares the dictionary.
Dictionary* Value::mutableDictionary() {
    auto* v = std::get_if<std::shared_ptr<Dictionary>>(&storage_);
    return v ? v->get() : nullptr;
}

Array* Value::mutableArray() {
    auto* v = std::get_if<std::shared_ptr<Array>>(&storage_);
    return v ? v->get() : nullptr;
}

std::string Value::description() const {
    struct Describe {
        std::string operator()(std::monostate) const { return "nil"; }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return formatDouble(v); }
        // Text is not quoted, so the text 20 and the integer 20 read the same.
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(const EnumValue& v) const { return v.type->describe(v.raw); }
        std::string operator()(const std::shared_ptr<Array>& v) const {
            std::string out = "[";
            bool first = true;
            for (const Value& e : *v) {
                if (!first)
                    out += ", ";
                first = false;
                out += e.description();
            }
            return out + "]";
        }
        std::string operator()(const std::shared_ptr<Dictionary>& v) const {
            std::string out = "[";
            bool first = true;
            for (const auto& [k, e] : *v) {
                if (!first)
                    out += ", ";
                first = false;
                out += k + ": " + e.description();
            }
            // An empty dictionary gives "[:]", which keeps it apart from the empty array "[]".
            return out + (v->empty() ? ":]" : "]");
        }
        std::string operator()(const std::shared_ptr<Object>& v) const { return v->description(); }
    };
    return std::visit(Describe{}, storage_);
}

bool Value::operator==(const Value& other) const {
    // The kinds must match, so integer 1 and double 1.0 are unequal.
    if (storage_.index() != other.storage_.index())
        return false;
    // Comparing the variants directly would compare only addresses here. The pointer test comes
    // first as a shortcut, so a shared array equals itself even if it holds a NaN.
    if (auto* a = std::get_if<std::shared_ptr<Array>>(&storage_)) {
        auto& b = std::get<std::shared_ptr<Array>>(other.storage_);
        return *a == b || **a == *b;
    }
    if (auto* a = std::get_if<std::shared_ptr<Dictionary>>(&storage_)) {
        auto& b = std::get<std::shared_ptr<Dictionary>>(other.storage_);
        return *a == b || **a == *b;
    }
    return storage_ == other.storage_;
}

namespace {
constexpr std::size_t kIndexThreshold = 16;
}

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    // Going through set means a repeated key keeps its first position and takes its last value.
    for (const Entry& e : entries)
        set(e.first, e.second);
}

Dictionary::Dictionary(const Dictionary& other) : entries_(other.entries_) {
    // The index cannot be copied along, because its views would point into the other dictionary's
    // strings.
    rebuildIndex();
}

Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        entries_ = other.entries_;
        rebuildIndex();
    }
    return *this;
}

void Dictionary::rebuildIndex() {
    index_.clear();
    if (entries_.size() < kIndexThreshold)
        return;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        index_.emplace(entries_[i].first, i);
}

// Returns the number of entries when the key is missing, so callers test the result against the
// size.
std::size_t Dictionary::indexOf(std::string_view key) const {
    if (entries_.size() < kIndexThreshold) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key)
                return i;
        return entries_.size();
    }
    auto it = index_.find(key);
    return it == index_.end() ? entries_.size() : it->second;
}

const Value* Dictionary::find(std::string_view key) const {
    std::size_t i = indexOf(key);
    return i < entries_.size() ? &entries_[i].second : nullptr;
}

void Dictionary::set(std::string key, Value value) {
    std::size_t i = indexOf(key);
    if (i < entries_.size()) {
        entries_[i].second = std::move(value);
        return;
    }
    // Growing the vector may move the keys the index points into; the index is kept up to date
    // here, so reads never change the dictionary and may run on several threads at once.
    bool moves = entries_.size() == entries_.capacity();
    entries_.emplace_back(std::move(key), std::move(value));
    // At exactly the threshold the index is still empty and must be built in full. Beyond it, one
    // new view is enough unless the vector reallocated: with capacity 16, the 17th entry moves all
    // the keys.
    if (moves || entries_.size() == kIndexThreshold)
        rebuildIndex();
    else if (entries_.size() > kIndexThreshold)
        index_.emplace(entries_.back().first, entries_.size() - 1);
}

// Order does not matter. Keys are unique, so with equal sizes a one-way check is enough.
bool Dictionary::operator==(const Dictionary& other) const {
    if (entries_.size() != other.entries_.size())
        return false;
    for (const auto& [k, v] : entries_) {
        const Value* o = other.find(k);
        if (!o || !(*o == v))
            return false;
    }
    return true;
}

std::string formatDouble(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // A text with an exponent, such as "1e+300", already reads as a double, while "20" becomes
    // "20.0".
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

namespace {
// Created once on first use and kept for the life of the process.
locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
} // namespace

std::optional<double> parseDouble(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    unsigned char first = static_cast<unsigned char>(text.front());
    // strtod would skip leading white space silently, so it has to be refused beforehand.
    if (first == ' ' || (first >= '\t' && first <= '\r'))
        return std::nullopt;
    // A view need not end in a null character, which strtod requires.
    std::string copy(text);
    if (copy.size() != std::strlen(copy.c_str()))
        return std::nullopt;
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale());
    // For "12px" the end stops after the 2, and with no number at all it stays at the start; both
    // give nothing. The range is not checked, so "1e999" gives infinity.
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return value;
}

} // namespace layout
