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

void giveBack(SharedTextBlock* block, std::int64_t n) noexcept {
    if (block->references.fetch_sub(n, std::memory_order_acq_rel) == n)
        SharedTextBlock::destroy(block);
}

void flushPendingRelease() noexcept {
    PendingTextRelease& pending = pendingTextRelease;
    SharedTextBlock* given = pending.block;
    SharedTextBlock* previous = pending.previous;
    const std::int64_t n = pending.count, m = pending.previousCount;
    pending.block = pending.previous = nullptr;
    pending.count = pending.previousCount = 0;
    if (given)
        giveBack(given, n);
    if (previous)
        giveBack(previous, m);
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
    pendingReleaseFlusher.armed = true; // makes sure the flusher runs at the thread's end
    if (SharedTextBlock* oldest = pending.previous)
        giveBack(oldest, pending.previousCount);
    pending.previous = pending.block;
    pending.previousCount = pending.count;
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
    seal(texts_);
    seal(storage_);
}

void TextArena::seal(Run& run) noexcept {
    if (!run.block)
        return;
    SharedTextBlock* block = run.block;
    const std::int64_t unused = chunkBias - run.handedOut;
    run = Run();
    if (block->references.fetch_sub(unused, std::memory_order_acq_rel) == unused)
        SharedTextBlock::destroy(block); // every string taken from it is gone already
}

void TextArena::startChunk(Run& run, std::size_t need) {
    seal(run);
    // A small first chunk may be smaller than what is asked; the alignment slack is counted.
    const std::size_t capacity = std::max(nextCapacity_, need + 8);
    nextCapacity_ = std::min(nextCapacity_ * 2, largestChunk);
    run.block = SharedTextBlock::create(capacity, chunkBias);
    run.block->chunk = true;
    run.at = run.block->bytes();
    run.end = run.at + capacity;
}

SharedString TextArena::keepSlow(std::string_view text) {
    if (text.size() + 1 >= ownBlockSize)
        return SharedString(text);
    // The first chunk filled up: this is a large decode, and its storage goes apart from here.
    split_ = split_ || texts_.block != nullptr;
    startChunk(texts_, text.size() + 1);
    return place(text);
}

void* TextArena::allocateSlow(std::size_t bytes) {
    const std::size_t need = bytes + sizeof(SharedTextBlock*);
    if (need >= ownBlockSize)
        return nullptr;
    split_ = split_ || texts_.block != nullptr;
    Run& run = storageRun();
    startChunk(run, need); // a chunk's bytes start aligned to 16
    return placeStorage(run, run.at, need);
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
