#pragma once
// What the fleet's review requests hand back: the value a machine's daemon answered, or the text
// of the failure; and the failure of looking up a daemon that can review repositories.

#include "core/commands/Command.hpp"
#include "core/review/RepositoryReview.hpp"
#include "core/review/ReviewFeedback.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvan {

/// A machine that cannot take review requests now; `what()` is the whole message shown.
class ReviewClientFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};

/// The answer of one review request: the value, or the failure's text.
template <typename T> struct ReviewAnswer {
    std::optional<T> value;
    std::optional<std::string> error;
};

/// Runs on the main thread with the request's answer.
template <typename T> using ReviewDone = std::function<void(ReviewAnswer<T>)>;

} // namespace tolvan
