#pragma once
// The default question markers the configuration's schema offers. The attention values this
// module needs (AttentionKind, QueueOptions, the content hash) live with the attention engine in
// header-only files, core/attention/AttentionKind.hpp and core/attention/QueueOptions.hpp.

#include <string>
#include <vector>

namespace tolvan {

/// The screen phrases that mark an agent's question screen by default, in order.
const std::vector<std::string>& defaultQuestionMarkers();

} // namespace tolvan
