// The multiplexer model's readers of outside objects: agent, tab, workspace and layout objects
// as the multiplexer sends them, with the layout geometry run over whatever cells they hold (the
// cell arithmetic must neither overflow nor divide by zero), and the updates snapshot text.
// What the lenient readers accept must round-trip through the system's own forms.

#include "core/panex/PanexAgent.hpp"
#include "core/panex/PanexTab.hpp"
#include "core/panex/PanexUpdates.hpp"
#include "core/panex/PanexWorkspace.hpp"
#include "core/panex/TabLayout.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <typename T> void roundTrip(const T& value) {
    if (!(T::decode(value.encode()) == value))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvan;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        projectUpdatesSnapshot(text);
    } catch (const JSONError&) {
    }
    std::optional<JSON> value = JSON::parse(text, std::nothrow);
    if (!value)
        return 0;
    if (auto agent = PanexAgent::fromJSON(*value)) {
        roundTrip(*agent);
        (void)agent->title();
        (void)agent->effectiveDisplayName();
    }
    if (auto tab = PanexTab::fromJSON(*value))
        roundTrip(*tab);
    if (auto workspace = PanexWorkspace::fromJSON(*value)) {
        roundTrip(*workspace);
        (void)workspace->attentionState();
    }
    if (auto layout = TabLayout::fromJSON(*value)) {
        roundTrip(*layout);
        (void)layout->unitFrames();
        for (const UnitDivider& divider : layout->unitDividers())
            (void)divider.ratio(0.5);
        if (layout->splits)
            for (const LayoutSplit& split : *layout->splits) {
                (void)layout->path(split);
                (void)layout->settingSplit(split.id, 0.3);
            }
    }
    return 0;
}
