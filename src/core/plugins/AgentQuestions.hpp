#pragma once
// The questions of an agent's question tool call, read from its input, so every record parser
// can expose a pending question without knowing the shape itself.

#include "agentkit/JSON.hpp"
#include "agentkit/Pending.hpp"

#include <vector>

namespace tolvan::AgentQuestions {

/// One question per element of the input's "questions" array (any element, whatever its
/// type); members of the wrong type count as absent, never converted. Not an object, or no
/// array: no questions.
std::vector<Question> parse(const JSON& input);

} // namespace tolvan::AgentQuestions
