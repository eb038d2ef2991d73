/*
 * Turns text into typed option values and builds the metadata records that describe layout
 * options. A record's type_ picks the parser in parseValue, and clazz_ supplies the lookup from
 * raw text to enumeration case that enumForString and enumSetForStringArray share. Text that can't
 * be read gives an absent value or nullopt, not an exception; only createDataInstance throws.
 * Records come either from the id constructor or from Builder::create, which copies the collected
 * settings into a new record.
 */
#include "layoutkernel/core/LayoutOptionData.hpp"

#include "layoutkernel/core/DAVError.hpp"
#include "layoutkernel/core/math/KVectorChain.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <limits>

namespace layout {

const OptionClass* OptionClass::kVector() {
    // The function-local static gives one object at one address for the whole process, which lets
    // createDataInstance recognise the class by comparing pointers.
    static const OptionClass c{"KVector", nullptr,
                               [] { return Value(std::make_shared<KVector>()); }};
    return &c;
}

const OptionClass* OptionClass::kVectorChain() {
    static const OptionClass c{"KVectorChain", nullptr,
                               [] { return Value(std::make_shared<KVectorChain>()); }};
    return &c;
}

namespace {
// The index of the matching name is cast straight to the enumerator, so each table below must list
// its names in the enum's declaration order. "INT" sits at index 2 and gives OptionType::INT.
// Matching is exact and case-sensitive.
template <typename E, std::size_t N>
std::optional<E> byName(const std::array<const char*, N>& names, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i])
            return static_cast<E>(i);
    return std::nullopt;
}
constexpr std::array<const char*, 8> kTypes{"UNDEFINED", "BOOLEAN", "INT",     "STRING",
                                            "DOUBLE",    "ENUM",    "ENUMSET", "OBJECT"};
constexpr std::array<const char*, 5> kTargets{"PARENTS", "NODES", "EDGES", "PORTS", "LABELS"};
constexpr std::array<const char*, 3> kVisibility{"VISIBLE", "ADVANCED", "HIDDEN"};

std::string lowered(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative arguments other than EOF, so each char passes through
    // unsigned char first.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Accepts one optional sign followed by decimal digits only, so "+7" gives 7, while "", "-",
// "+-7", " 7" and "7.0" give nothing. The plus sign is dropped because from_chars does not accept
// it.
std::optional<std::int64_t> parseInt64(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Parse with the sign attached so the most negative value is accepted.
    std::string signedText;
    if (negative)
        signedText.push_back('-');
    signedText.append(digits);
    std::int64_t value = 0;
    auto result = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // A number outside the 64-bit range, such as 9223372036854775808, sets ec and ends up here.
    if (result.ec != std::errc() || result.ptr != signedText.data() + signedText.size())
        return std::nullopt;
    return value;
}
} // namespace

LayoutOptionData::LayoutOptionData(std::string id) {
    // Assigned in the body because id_ is inherited, and a constructor's initialiser list can't
    // name a base class's member.
    id_ = PropertyId(id);
}

std::optional<LayoutOptionData::OptionType>
LayoutOptionData::optionTypeFromRawValue(std::string_view text) {
    return byName<OptionType>(kTypes, text);
}
std::optional<LayoutOptionData::Target>
LayoutOptionData::targetFromRawValue(std::string_view text) {
    return byName<Target>(kTargets, text);
}
std::optional<LayoutOptionData::Visibility>
LayoutOptionData::visibilityFromRawValue(std::string_view text) {
    return byName<Visibility>(kVisibility, text);
}

// Empty text and "null" mean absent for every type, STRING included. BOOLEAN ignores case, so
// "TRUE" gives true, but "1" or "yes" is absent. ENUMSET, OBJECT and UNDEFINED reach the default
// branch and are absent too; sets are read by enumSetForStringArray.
Value LayoutOptionData::parseValue(std::string_view text) const {
    if (text.empty() || text == "null")
        return {};
    switch (type_) {
    case OptionType::BOOLEAN: {
        std::string lower = lowered(text);
        if (lower == "true")
            return true;
        if (lower == "false")
            return false;
        return {};
    }
    case OptionType::INT: {
        auto v = parseInt64(text);
        return v ? Value(*v) : Value();
    }
    case OptionType::STRING:
        return std::string(text);
    case OptionType::DOUBLE: {
        auto v = parseDouble(text);
        return v ? Value(*v) : Value();
    }
    case OptionType::ENUM:
        return enumForString(text);
    default:
        return {};
    }
}

Value LayoutOptionData::enumForString(std::string_view text) const {
    if (!clazz_ || !clazz_->caseForRawValue)
        return {};
    auto v = clazz_->caseForRawValue(text);
    return v ? *v : Value();
}

std::optional<std::vector<Value>>
LayoutOptionData::enumSetForStringArray(std::string_view text) const {
    std::vector<Value> result;
    std::size_t start = 0;
    auto isCut = [](char c) { return c == '[' || c == ']' || c == ' ' || c == ','; };
    // Runs one step past the end so that the last piece is closed without a trailing separator.
    // "[A, B]" is cut into "", "A", "", "B" and "", and the blank ones are skipped.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isCut(text[i]))
            continue;
        std::string_view piece = text.substr(start, i - start);
        start = i + 1;
        bool blank = true;
        for (char c : piece)
            if (!std::isspace(static_cast<unsigned char>(c)))
                blank = false;
        if (blank)
            continue;
        // One unknown name rejects the whole text, whereas text without names, such as "[]", gives
        // an empty set. Callers must therefore tell nullopt from an empty vector.
        Value v = enumForString(piece);
        if (v.isAbsent())
            return std::nullopt;
        // Drops repeats while keeping first-seen order: "B A B" gives B, A.
        if (std::find(result.begin(), result.end(), v) == result.end())
            result.push_back(v);
    }
    return result;
}

bool LayoutOptionData::canParseValue() const {
    return type_ != OptionType::UNDEFINED && (type_ != OptionType::OBJECT || clazz_ != nullptr);
}

Value LayoutOptionData::getDefaultDefault() const {
    switch (type_) {
    case OptionType::BOOLEAN:
        return false;
    case OptionType::INT:
        // Spelled as a 64-bit integer so the default has the same type as the values parseValue
        // yields for INT.
        return std::int64_t{0};
    case OptionType::STRING:
        return std::string();
    case OptionType::DOUBLE:
        return 0.0;
    default:
        return {};
    }
}

const std::vector<std::string>& LayoutOptionData::getChoices() const {
    // call_once lets several threads ask a const record at the same time. The list is fixed by the
    // type_ seen on the first call.
    std::call_once(choicesOnce_, [this] {
        if (type_ == OptionType::BOOLEAN)
            choices_ = {"false", "true"};
    });
    return choices_;
}

Value LayoutOptionData::createDataInstance() const {
    if (!clazz_)
        throw DAVError::runtimeError("IDataType class expected for layout option " + idText());
    // The name is compared as well as the address, so a separate OptionClass object called
    // "KVector" is accepted too.
    if (clazz_ == OptionClass::kVector() || clazz_->name == "KVector")
        return std::make_shared<KVector>();
    if (clazz_ == OptionClass::kVectorChain() || clazz_->name == "KVectorChain")
        return std::make_shared<KVectorChain>();
    throw DAVError::runtimeError("Couldn't create new instance of property '" + idText() +
                                 "'. Creating instances by reflection is not available.");
}

std::shared_ptr<LayoutOptionData> LayoutOptionData::Builder::create() const {
    // The default constructor is private, which make_shared can't reach; Builder can, as a friend.
    std::shared_ptr<LayoutOptionData> data(new LayoutOptionData());
    data->id_ = PropertyId(id_);
    data->defaultValue_ = default_;
    data->group_ = group_;
    data->legacyIds_ = legacyIds_;
    // Only the pointer is copied, so the OptionClass must outlive the record.
    data->clazz_ = clazz_;
    data->type_ = type_;
    data->name_ = name_;
    data->optionDescription_ = description_;
    // Targets never set on the builder become an empty set, so the record can't tell the two cases
    // apart.
    data->targets_ = targets_.value_or(std::set<Target>{});
    data->visibility_ = visibility_;
    data->lowerBound_ = lower_;
    data->upperBound_ = upper_;
    return data;
}

} // namespace layout
