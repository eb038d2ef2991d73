#pragma once
// Copy-on-write across threads: whether a shared object may be written in place.

#include <memory>

namespace tolvan {

/// Whether `shared` is the only owner of its object, with every other owner's last use of it
/// ordered before what the caller does next, so the caller may write the object in place.
/// `use_count()` reads the count without ordering: an owner on another thread that read the
/// object and then let go would not be ordered before our writes. Taking a reference is an
/// acquire-release change of that same count, so it synchronises with the release of the owner
/// that let go last (an acquire fence would as well, but the race checker does not see fences).
template <typename T> bool soleOwner(const std::shared_ptr<T>& shared) {
    if (shared.use_count() != 1)
        return false;
    [[maybe_unused]] const std::shared_ptr<T> ordered = shared;
    return true;
}

} // namespace tolvan
