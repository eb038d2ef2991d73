#pragma once
// What the daemon's mirroring of waiting counts into the multiplexer takes from the
// configuration. The daemon sits above this module and uses this value as its options.

namespace tolvan {

/// Which waiting-count mirrors the daemon keeps in the multiplexer.
struct PanexMirrorOptions {
    bool spaceTokens = false;  ///< a waiting-count token on each space
    bool windowTitle = false;  ///< the waiting count as the window title while any agent waits
    bool toastWatches = false; ///< a toast when an output watch fires
    bool operator==(const PanexMirrorOptions&) const = default;
};

} // namespace tolvan
