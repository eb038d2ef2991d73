#pragma once
// Reading a laid-out graph back from the JSON the kernel writes: boxes, points and the typed
// fields of a dictionary, with absent fields read as zero or empty.

#include "layoutkernel/core/Value.hpp"

#include <string>
#include <string_view>

namespace layout::testing {

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
};
struct Point {
    double x = 0, y = 0;
};

inline double number(const Dictionary& d, std::string_view key) {
    const Value* v = d.find(key);
    return v && v->doubleValue() ? *v->doubleValue() : 0;
}
inline std::string text(const Value* v) {
    return v && v->stringValue() ? *v->stringValue() : "";
}

} // namespace layout::testing
