// Local files that agents link to in their conversations, attached to the entries that link
// them.

#include "core/attention/AttentionEngine.hpp"

namespace tolvan {

Transcript AttentionEngine::artifactLinked(Transcript transcript, const std::string&) const {
    return transcript;
}

} // namespace tolvan
