#include "panexkit/PanexSchemaString.hpp"

#include <fmt/format.h>

#include <new>
#include <ostream>
#include <stdexcept>

namespace panex {
namespace {

// A chunk starts with this many references held for it, so that strings taken from it and freed
// while it is still being filled never bring the count to zero; sealing gives back what was not
// handed out.
constexpr std::int64_t chunkBias = std::int64_t(1) << 48;
// Strings at least this long get a block of their own rather than a chunk's tail.
constexpr std::size_t ownBlockSize = 2048;
constexpr std::size_t largestChunk = 256 * 1024;

// The references this thread has given back to one chunk and not yet counted in it. Plain data,
// so that it stays usable while the thread's other objects are destroyed at its end.
struct PendingRelease {
    PanexTextBlock* block;
    std::int64_t count;
    bool ended; // the thread is ending: references are given back one by one again
};
thread_local PendingRelease pendingRelease{nullptr, 0, false};

void flushPendingRelease() noexcept {
    PendingRelease& pending = pendingRelease;
    if (!pending.block)
        return;
    PanexTextBlock* given = pending.block;
    const std::int64_t n = pending.count;
    pending.block = nullptr;
    pending.count = 0;
    if (given->references.fetch_sub(n, std::memory_order_acq_rel) == n)
        PanexTextBlock::destroy(given);
}

// Gives back what is pending when the thread ends.
struct PendingReleaseFlusher {
    bool armed = false;
    ~PendingReleaseFlusher() {
        flushPendingRelease();
        pendingRelease.ended = true;
    }
};
thread_local PendingReleaseFlusher pendingReleaseFlusher;

} // namespace

PanexTextBlock* PanexTextBlock::create(std::size_t capacity, std::int64_t references) {
    void* memory = ::operator new(sizeof(PanexTextBlock) + capacity);
    auto* block = new (memory) PanexTextBlock;
    block->references.store(references, std::memory_order_relaxed);
    return block;
}

void PanexTextBlock::destroy(PanexTextBlock* block) noexcept {
    block->~PanexTextBlock();
    ::operator delete(static_cast<void*>(block));
}

void PanexTextBlock::release(PanexTextBlock* block) noexcept {
    if (!block->chunk) {
        if (block->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(block);
        return;
    }
    PendingRelease& pending = pendingRelease;
    if (pending.block == block) {
        ++pending.count;
        return;
    }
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

PanexString::PanexString(std::string_view text) {
    if (text.empty())
        return;
    PanexTextBlock* block = PanexTextBlock::create(text.size() + 1, 1);
    char* bytes = block->bytes();
    std::char_traits<char>::copy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    data_ = bytes;
    size_ = text.size();
    block_ = block;
}

std::ostream& operator<<(std::ostream& out, const PanexString& text) {
    return out << text.view();
}

void PrintTo(const PanexString& text, std::ostream* out) {
    *out << '"' << text.view() << '"';
}

void throwMissingMapKey(std::string_view key) {
    throw std::out_of_range("no member " + std::string(key));
}

namespace decoding {

void TextArena::seal() noexcept {
    if (!block_)
        return;
    PanexTextBlock* block = block_;
    block_ = nullptr;
    at_ = end_ = nullptr;
    const std::int64_t unused = chunkBias - handedOut_;
    handedOut_ = 0;
    if (block->references.fetch_sub(unused, std::memory_order_acq_rel) == unused)
        PanexTextBlock::destroy(block); // every string taken from it is gone already
}

PanexString TextArena::keepSlow(std::string_view text) {
    if (text.size() + 1 >= ownBlockSize)
        return PanexString(text);
    seal();
    const std::size_t capacity = nextCapacity_;
    nextCapacity_ = std::min(nextCapacity_ * 2, largestChunk);
    block_ = PanexTextBlock::create(capacity, chunkBias);
    block_->chunk = true;
    at_ = block_->bytes();
    end_ = at_ + capacity;
    return place(text);
}

TextScope::TextScope() {
    if (currentTextArena)
        return;
    arena_ = new TextArena;
    currentTextArena = arena_;
}

TextScope::~TextScope() {
    if (!arena_)
        return;
    currentTextArena = nullptr;
    delete arena_;
}

} // namespace decoding
} // namespace panex

fmt::format_context::iterator
fmt::formatter<panex::PanexString>::format(const panex::PanexString& text,
                                           fmt::format_context& context) const {
    return fmt::formatter<fmt::string_view>::format(fmt::string_view(text.data(), text.size()),
                                                    context);
}
