#pragma once
// The multiplexer client reads simdjson's parsed document through the system's tape reading
// (platform/ParsedTape.hpp), under its own namespace.

#include "platform/ParsedTape.hpp"

namespace panex {

using tolvan::ParsedTape;
namespace tape = tolvan::tape;

} // namespace panex
