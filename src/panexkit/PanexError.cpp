#include "panexkit/PanexError.hpp"

namespace panex {

PanexError::PanexError(std::string code, std::string message)
    : code_(std::move(code)), message_(std::move(message)),
      text_("panex " + code_ + ": " + message_) {}

} // namespace panex
