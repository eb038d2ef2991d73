#pragma once

#include <string>

namespace tolvan {

/// What a form that sends one request (a multiplexer command, a new task) shows once it is
/// answered: the outcome as text, or why it was refused.
struct FormAnswer {
    enum class Kind { done, refused };
    Kind kind;
    std::string text;
    bool operator==(const FormAnswer&) const = default;
};

} // namespace tolvan
