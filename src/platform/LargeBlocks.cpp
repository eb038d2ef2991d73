/*
 * Sets glibc's mmap threshold to 1 MiB (1 << 20 bytes), which also stops its automatic adjustment.
 */
#include "platform/LargeBlocks.hpp"

#include <malloc.h>

namespace tolvan {

void mapLargeBlocksApart() {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

} // namespace tolvan
