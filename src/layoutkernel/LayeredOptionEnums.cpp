/*
 * Converts the layered option enums to and from their case names. Each enum has one name table,
 * read by caseName for number to text and by fromName for text to number. Both treat the array
 * index as the enum value, so a table must list its names in the declaration order of
 * LayeredOptionEnums.hpp.
 */
#include "layoutkernel/LayeredOptionEnums.hpp"

#include <array>

namespace layout {

namespace {
// A number outside the table is returned as decimal text instead of failing. With kWrapping, 2
// gives "MULTI_EDGE", while 3 gives "3" and -1 gives "-1". The sign is tested first because the
// cast would turn a negative into a huge index.
template <std::size_t N>
std::string caseName(const std::array<const char*, N>& names, std::int64_t raw) {
    if (raw < 0 || static_cast<std::size_t>(raw) >= N)
        return std::to_string(raw);
    return names[static_cast<std::size_t>(raw)];
}
// Linear search for an exact, case-sensitive match: "MULTI_EDGE" is found at index 2 of kWrapping
// and becomes that enum value, while "multi_edge" or an empty text gives nothing.
template <typename E, std::size_t N>
std::optional<E> fromName(const std::array<const char*, N>& names, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i])
            return static_cast<E>(i);
    return std::nullopt;
}
constexpr std::array<const char*, 4> kOrdering{"NONE", "NODES_AND_EDGES", "PREFER_EDGES",
                                               "PREFER_NODES"};
constexpr std::array<const char*, 6> kFixed{"NONE",     "LEFTUP",    "RIGHTUP",
                                            "LEFTDOWN", "RIGHTDOWN", "BALANCED"};
constexpr std::array<const char*, 6> kSide{"ALWAYS_UP",      "ALWAYS_DOWN", "DIRECTION_UP",
                                           "DIRECTION_DOWN", "SMART_UP",    "SMART_DOWN"};
constexpr std::array<const char*, 6> kCompaction{
    "NONE",       "LEFT", "RIGHT", "LEFT_RIGHT_CONSTRAINT_LOCKING", "LEFT_RIGHT_CONNECTION_LOCKING",
    "EDGE_LENGTH"};
constexpr std::array<const char*, 3> kWrapping{"OFF", "SINGLE_EDGE", "MULTI_EDGE"};
} // namespace

// Defines the type info that EnumTraits declares: the enum's own spelling as its name, and a
// formatter bound to its table. NAMES must be a namespace-scope constant, since the lambda
// captures nothing.
#define LAYOUT_DEFINE_ENUM(T, NAMES)                                                               \
    const EnumTypeInfo EnumTraits<T>::info{#T, [](std::int64_t r) { return caseName(NAMES, r); }};
LAYOUT_DEFINE_ENUM(OrderingStrategy, kOrdering)
LAYOUT_DEFINE_ENUM(FixedAlignment, kFixed)
LAYOUT_DEFINE_ENUM(EdgeLabelSideSelection, kSide)
LAYOUT_DEFINE_ENUM(GraphCompactionStrategy, kCompaction)
LAYOUT_DEFINE_ENUM(WrappingStrategy, kWrapping)

std::optional<OrderingStrategy> orderingStrategyFromName(std::string_view text) {
    return fromName<OrderingStrategy>(kOrdering, text);
}
std::optional<FixedAlignment> fixedAlignmentFromName(std::string_view text) {
    return fromName<FixedAlignment>(kFixed, text);
}
std::optional<EdgeLabelSideSelection> edgeLabelSideSelectionFromName(std::string_view text) {
    return fromName<EdgeLabelSideSelection>(kSide, text);
}
std::optional<GraphCompactionStrategy> graphCompactionStrategyFromName(std::string_view text) {
    return fromName<GraphCompactionStrategy>(kCompaction, text);
}
std::optional<WrappingStrategy> wrappingStrategyFromName(std::string_view text) {
    return fromName<WrappingStrategy>(kWrapping, text);
}

} // namespace layout
