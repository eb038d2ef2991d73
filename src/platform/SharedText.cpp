#include "platform/SharedText.hpp"

#include <fmt/format.h>

#include <new>
#include <ostream>

namespace tolvan {
namespace {

// A chunk starts with this many references held for it, so that strings taken from it and freed
// while it is still being filled never bring the count to zero; sealing gives back what was not
// handed out.
constexpr std::int64_t chunkBias = std::int64_t(1) << 48;
// Strings at least this long get a block of their own rather than a chunk's tail.
constexpr std::size_t ownBlockSize = 2048;
constexpr std::size_t largestChunk = 256 * 1024;
constexpr std::size_t smallestChunk = 256;

void flushPendingRelease() noexcept {
    PendingTextRelease& pending = pendingTextRelease;
    if (!pending.block)
        return;
    SharedTextBlock* given = pending.block;
    const std::int64_t n = pending.count;
    pending.block = nullptr;
    pending.count = 0;
    if (given->references.fetch_sub(n, std::memory_order_acq_rel) == n)
        SharedTextBlock::destroy(given);
}

// Gives back what is pending when the thread ends.
struct PendingReleaseFlusher {
    bool armed = false;
    ~PendingReleaseFlusher() {
        flushPendingRelease();
        pendingTextRelease.ended = true;
    }
};
thread_local PendingReleaseFlusher pendingReleaseFlusher;

} // namespace

SharedTextBlock* SharedTextBlock::create(std::size_t capacity, std::int64_t references) {
    void* memory = ::operator new(sizeof(SharedTextBlock) + capacity);
    auto* block = new (memory) SharedTextBlock;
    block->references.store(references, std::memory_order_relaxed);
    return block;
}

void SharedTextBlock::destroy(SharedTextBlock* block) noexcept {
    block->~SharedTextBlock();
    ::operator delete(static_cast<void*>(block));
}

void SharedTextBlock::releaseSlow(SharedTextBlock* block) noexcept {
    if (!block->chunk) {
        if (block->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(block);
        return;
    }
    PendingTextRelease& pending = pendingTextRelease;
    if (pending.ended) {
        if (block->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(block);
        return;
    }
    flushPendingRelease();
    pendingReleaseFlusher.armed = true; // makes sure the flusher runs at the thread's end
    pending.block = block;
    pending.count = 1;
}

SharedString::SharedString(std::string_view text) {
    if (text.empty())
        return;
    SharedTextBlock* block = SharedTextBlock::create(text.size() + 1, 1);
    char* bytes = block->bytes();
    std::char_traits<char>::copy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    data_ = bytes;
    size_ = text.size();
    block_ = block;
}

std::ostream& operator<<(std::ostream& out, const SharedString& text) {
    return out << text.view();
}

void PrintTo(const SharedString& text, std::ostream* out) {
    *out << '"' << text.view() << '"';
}

TextArena::TextArena(std::size_t firstChunkBytes)
    : nextCapacity_(std::clamp(firstChunkBytes, smallestChunk, largestChunk)) {}

void TextArena::seal() noexcept {
    if (!block_)
        return;
    SharedTextBlock* block = block_;
    block_ = nullptr;
    at_ = end_ = nullptr;
    const std::int64_t unused = chunkBias - handedOut_;
    handedOut_ = 0;
    if (block->references.fetch_sub(unused, std::memory_order_acq_rel) == unused)
        SharedTextBlock::destroy(block); // every string taken from it is gone already
}

void TextArena::startChunk(std::size_t need) {
    seal();
    // A small first chunk may be smaller than what is asked; the alignment slack is counted.
    const std::size_t capacity = std::max(nextCapacity_, need + 8);
    nextCapacity_ = std::min(nextCapacity_ * 2, largestChunk);
    block_ = SharedTextBlock::create(capacity, chunkBias);
    block_->chunk = true;
    at_ = block_->bytes();
    end_ = at_ + capacity;
}

SharedString TextArena::keepSlow(std::string_view text) {
    if (text.size() + 1 >= ownBlockSize)
        return SharedString(text);
    startChunk(text.size() + 1);
    return place(text);
}

void* TextArena::allocateSlow(std::size_t bytes) {
    const std::size_t need = bytes + sizeof(SharedTextBlock*);
    if (need >= ownBlockSize)
        return nullptr;
    startChunk(need); // a chunk's bytes start aligned to 16
    return placeStorage(at_, need);
}

namespace detail {

void* heapAllocate(std::size_t bytes) {
    auto* header = static_cast<SharedTextBlock**>(::operator new(bytes + sizeof(SharedTextBlock*)));
    *header = nullptr;
    return header + 1;
}

void heapDeallocate(SharedTextBlock** header) noexcept {
    ::operator delete(static_cast<void*>(header));
}

} // namespace detail

TextScope::TextScope() {
    if (currentTextArena)
        return;
    arena_ = new TextArena;
    currentTextArena = arena_;
}

TextScope::TextScope(std::size_t firstChunkBytes) {
    if (currentTextArena)
        return;
    arena_ = new TextArena(firstChunkBytes);
    currentTextArena = arena_;
}

TextScope::~TextScope() {
    if (!arena_)
        return;
    currentTextArena = nullptr;
    delete arena_;
}

} // namespace tolvan

fmt::format_context::iterator
fmt::formatter<tolvan::SharedString>::format(const tolvan::SharedString& text,
                                             fmt::format_context& context) const {
    return fmt::formatter<fmt::string_view>::format(fmt::string_view(text.data(), text.size()),
                                                    context);
}
