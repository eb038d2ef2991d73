#pragma once
// Strings that share reference-counted blocks. A large decoded document holds tens of thousands
// of strings; as std::string each longer one was a heap block to allocate while decoding and to
// free with the value, most of the decode's time. Decoded strings are copied into a few shared
// blocks instead (a TextArena's chunks), and each string keeps its block alive, so values and their
// strings can be copied, moved and kept apart as freely as before. Containers of decoded values
// take their storage from the same chunks through ArenaAllocator.
//
// SharedString reads like a constant std::string: it converts to std::string and
// std::string_view, compares with both and with literals, hashes, formats with fmt and prints in
// tests. Changing one means assigning a new value. A part of one (slice) shares its block, so a
// long text and the same text trimmed are held once.

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace tolvan {

class TextArena;

/// A shared, reference-counted block of text bytes: either one string's own, or an arena chunk
/// holding many decoded strings.
struct SharedTextBlock {
    std::atomic<std::int64_t> references;
    /// Whether this is an arena chunk, whose strings are given back in batches (see release()).
    bool chunk = false;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    static SharedTextBlock* create(std::size_t capacity, std::int64_t references);
    static void destroy(SharedTextBlock* block) noexcept;
    /// Gives back one reference. A decoded record's strings come from a few chunks, one after
    /// another, and an atomic decrement for each was most of the cost of freeing a record: the
    /// references given back to the same chunk in a row are counted on the thread and given back
    /// in one step when it moves on to another chunk or ends. A thread so keeps at most one
    /// chunk a little longer; a block of one string's own is given back at once.
    static void release(SharedTextBlock* block) noexcept;
    /// release() past its common case (another reference to the chunk given back last).
    static void releaseSlow(SharedTextBlock* block) noexcept;
};

/// The references a thread has given back to one chunk and not yet counted in it. Plain data,
/// so that it stays usable while the thread's other objects are destroyed at its end; visible
/// here so that release() is inline: freeing a decoded value calls it for every piece.
struct PendingTextRelease {
    SharedTextBlock* block;
    std::int64_t count;
    /// The chunk given back to before `block`: freeing a value alternates between the chunk of
    /// its texts and that of its containers.
    SharedTextBlock* previous;
    std::int64_t previousCount;
    bool ended; // the thread is ending: references are given back one by one again
};
inline constinit thread_local PendingTextRelease pendingTextRelease{nullptr, 0, nullptr, 0, false};

inline void SharedTextBlock::release(SharedTextBlock* block) noexcept {
    // Only a chunk is ever pending.
    PendingTextRelease& pending = pendingTextRelease;
    if (pending.block == block) {
        ++pending.count;
        return;
    }
    if (pending.previous == block) {
        ++pending.previousCount;
        return;
    }
    releaseSlow(block);
}

/// An immutable UTF-8 string whose bytes live in a shared block; NUL-terminated, except a slice
/// that ends before the text it was cut from (see slice()).
class SharedString {
public:
    using value_type = char;
    using size_type = std::size_t;
    using const_iterator = const char*;
    using iterator = const char*;
    static constexpr size_type npos = std::string_view::npos;

    SharedString() noexcept = default;
    SharedString(const char* text) : SharedString(std::string_view(text)) {}
    SharedString(const std::string& text) : SharedString(std::string_view(text)) {}
    SharedString(std::string_view text);
    SharedString(const SharedString& other) noexcept
        : data_(other.data_), size_(other.size_), block_(other.block_) {
        retain();
    }
    SharedString(SharedString&& other) noexcept
        : data_(other.data_), size_(other.size_), block_(other.block_) {
        other.data_ = empty_;
        other.size_ = 0;
        other.block_ = nullptr;
    }
    SharedString& operator=(const SharedString& other) noexcept {
        SharedString copy(other);
        swap(copy);
        return *this;
    }
    SharedString& operator=(SharedString&& other) noexcept {
        SharedString taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~SharedString() { release(); }

    void swap(SharedString& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(block_, other.block_);
    }

    /// A text of at most `capacity` bytes that `write(char* bytes)` writes where it is kept,
    /// returning how many bytes it wrote: a long decoded text is then made once, not in a buffer
    /// first and copied. Room past what was written is never touched, so a large block it was not
    /// written to stays unmapped.
    template <typename Write> static SharedString written(std::size_t capacity, Write&& write) {
        if (capacity == 0)
            return SharedString();
        SharedTextBlock* block = SharedTextBlock::create(capacity + 1, 1);
        SharedString out(block->bytes(), 0, block); // frees the block should `write` throw
        char* bytes = block->bytes();
        const std::size_t size = std::forward<Write>(write)(bytes);
        if (size == 0)
            return SharedString();
        bytes[size] = '\0';
        out.size_ = size;
        return out;
    }

    /// The `count` bytes from `from` (both clamped to the text), sharing this text's block: a
    /// long reply trimmed of its white space is held once, not copied. A slice that ends before
    /// this text does is not NUL-terminated there: its c_str() reads on to this text's end, so it
    /// is for texts read by their size (views, writers, comparisons).
    SharedString slice(size_type from, size_type count = npos) const noexcept {
        from = std::min(from, size_);
        count = std::min(count, size_ - from);
        if (count == 0)
            return SharedString();
        retain();
        return SharedString(data_ + from, count, block_);
    }

    /// The `size` bytes at `data`, which lie in `block`, taking a reference to it: a long text
    /// decoded where its bytes were read keeps the block it was read into rather than a copy.
    /// The caller makes sure the block is not written to while the text lives.
    static SharedString inBlock(SharedTextBlock* block, const char* data, size_type size) noexcept {
        if (size == 0)
            return SharedString();
        block->references.fetch_add(1, std::memory_order_relaxed);
        return SharedString(data, size, block);
    }

    /// This text to keep apart from the value it was decoded with: shared when its block is its
    /// own (a long text), copied when it lies in an arena chunk among the decode's other texts,
    /// which it would otherwise keep alive for as long as it is kept.
    SharedString kept() const {
        if (block_ == nullptr || !block_->chunk)
            return *this;
        return SharedString(view());
    }
    /// Whether `other` holds its bytes in this text's block (a copy or a slice of it).
    bool sharesBlockWith(const SharedString& other) const noexcept {
        return block_ != nullptr && block_ == other.block_;
    }

    const char* data() const noexcept { return data_; }
    /// The bytes, NUL-terminated but for a slice (see slice()).
    const char* c_str() const noexcept { return data_; }
    size_type size() const noexcept { return size_; }
    size_type length() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    const_iterator cbegin() const noexcept { return data_; }
    const_iterator cend() const noexcept { return data_ + size_; }
    char operator[](size_type i) const noexcept { return data_[i]; }
    char front() const noexcept { return data_[0]; }
    char back() const noexcept { return data_[size_ - 1]; }

    std::string_view view() const noexcept { return {data_, size_}; }
    std::string str() const { return std::string(data_, size_); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return str(); }

    size_type find(std::string_view text, size_type from = 0) const noexcept {
        return view().find(text, from);
    }
    size_type find(char c, size_type from = 0) const noexcept { return view().find(c, from); }
    size_type rfind(std::string_view text, size_type from = npos) const noexcept {
        return view().rfind(text, from);
    }
    size_type rfind(char c, size_type from = npos) const noexcept { return view().rfind(c, from); }
    size_type find_first_of(std::string_view chars, size_type from = 0) const noexcept {
        return view().find_first_of(chars, from);
    }
    size_type find_last_of(std::string_view chars, size_type from = npos) const noexcept {
        return view().find_last_of(chars, from);
    }
    bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }
    /// A std::string, as std::string::substr gives.
    std::string substr(size_type from = 0, size_type count = npos) const {
        return std::string(view().substr(from, count));
    }
    int compare(std::string_view other) const noexcept { return view().compare(other); }

    friend bool operator==(const SharedString& a, const SharedString& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const SharedString& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const SharedString& a, const std::string& b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend bool operator==(const SharedString& a, const char* b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const SharedString& a, const SharedString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const SharedString& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const SharedString& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const SharedString& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

    friend std::string operator+(const SharedString& a, std::string_view b) {
        std::string out(a.view());
        out.append(b);
        return out;
    }
    friend std::string operator+(std::string_view a, const SharedString& b) {
        std::string out(a);
        out.append(b.view());
        return out;
    }
    friend std::string operator+(const SharedString& a, const SharedString& b) {
        return a + b.view();
    }
    friend std::string operator+(const SharedString& a, const std::string& b) {
        return a + std::string_view(b);
    }
    friend std::string operator+(const std::string& a, const SharedString& b) {
        return std::string_view(a) + b;
    }
    friend std::string operator+(const SharedString& a, const char* b) {
        return a + std::string_view(b);
    }
    friend std::string operator+(const char* a, const SharedString& b) {
        return std::string_view(a) + b;
    }
    friend std::string operator+(const SharedString& a, char b) {
        std::string out(a.view());
        out.push_back(b);
        return out;
    }
    friend std::string operator+(char a, const SharedString& b) {
        std::string out(1, a);
        out.append(b.view());
        return out;
    }
    friend std::string& operator+=(std::string& out, const SharedString& text) {
        return out.append(text.data_, text.size_);
    }

private:
    friend class TextArena;
    static constexpr const char* empty_ = "";

    /// Takes a reference the caller already counted in `block`.
    SharedString(const char* data, std::size_t size, SharedTextBlock* block) noexcept
        : data_(data), size_(size), block_(block) {}

    void retain() const noexcept {
        if (block_)
            block_->references.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (block_)
            SharedTextBlock::release(block_);
    }

    const char* data_ = empty_;
    std::size_t size_ = 0;
    SharedTextBlock* block_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const SharedString& text);
/// How test failures print it: as text, not as a range of characters.
void PrintTo(const SharedString& text, std::ostream* out);

/// Where the strings of one decode are copied: chunks that every string taken from them keeps
/// alive. One is active per thread while a TextScope lives; without one each string gets a
/// block of its own.
///
/// A large decode keeps texts and container storage in chunks of their own: walking a decoded
/// value (to read it or to free it) reads its containers and seldom the bytes of its texts, and
/// with the texts between them the containers of a record of long texts were spread over
/// several times the cache lines. A small decode stays in one chunk.
class TextArena {
public:
    TextArena() = default;
    /// An arena whose first chunk holds about `firstChunkBytes` (within the usual chunk sizes): a
    /// small decode then takes about what it needs rather than a whole default chunk, which its
    /// values would keep alive.
    explicit TextArena(std::size_t firstChunkBytes);
    ~TextArena() { seal(); }
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    /// A string holding a copy of `text`.
    SharedString keep(std::string_view text) {
        const std::size_t need = text.size() + 1;
        if (text.empty())
            return SharedString();
        if (static_cast<std::size_t>(texts_.end - texts_.at) < need)
            return keepSlow(text);
        return place(text);
    }

    /// Storage for `bytes` bytes aligned to 8, right after a word naming its chunk (how
    /// ArenaAllocator tells where to give it back); nullptr when it is too large for a chunk.
    void* allocate(std::size_t bytes) {
        Run& run = storageRun();
        const std::size_t need = bytes + sizeof(SharedTextBlock*);
        const auto aligned = (reinterpret_cast<std::uintptr_t>(run.at) + 7) & ~std::uintptr_t(7);
        if (run.at == nullptr || reinterpret_cast<std::uintptr_t>(run.end) - aligned < need ||
            aligned > reinterpret_cast<std::uintptr_t>(run.end))
            return allocateSlow(bytes);
        return placeStorage(run, reinterpret_cast<char*>(aligned), need);
    }

    /// Counts the strings handed out of the current chunks into them; a chunk is freed once the
    /// last of them is. Called when a chunk is full and when the arena ends.
    void seal() noexcept;

private:
    /// The chunk being filled and what was handed out of it.
    struct Run {
        SharedTextBlock* block = nullptr;
        char* at = nullptr;
        char* end = nullptr;
        std::int64_t handedOut = 0;
    };

    Run& storageRun() { return split_ ? storage_ : texts_; }
    SharedString place(std::string_view text) {
        char* at = texts_.at;
        copyBytes(at, text.data(), text.size());
        at[text.size()] = '\0';
        texts_.at += text.size() + 1;
        ++texts_.handedOut;
        return SharedString(at, text.size(), texts_.block);
    }
    /// Most decoded texts are keys and short values: up to 16 bytes they are copied as two
    /// overlapping words, where a call to memcpy cost more than the copy.
    static void copyBytes(char* to, const char* from, std::size_t size) {
        if (size - 8 <= 8) {
            std::uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + size - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + size - 8, &tail, 8);
        } else if (size - 4 < 4) {
            std::uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + size - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + size - 4, &tail, 4);
        } else if (size > 16) {
            std::memcpy(to, from, size);
        } else {
            for (std::size_t i = 0; i < size; ++i)
                to[i] = from[i];
        }
    }
    SharedString keepSlow(std::string_view text);
    static void* placeStorage(Run& run, char* at, std::size_t need) {
        *reinterpret_cast<SharedTextBlock**>(at) = run.block;
        run.at = at + need;
        ++run.handedOut;
        return at + sizeof(SharedTextBlock*);
    }
    void* allocateSlow(std::size_t bytes);
    /// Replaces the chunk of `run` by a new one with room for at least `need` bytes.
    void startChunk(Run& run, std::size_t need);
    static void seal(Run& run) noexcept;

    Run texts_;   // texts, and storage too until the first chunk is full
    Run storage_; // container storage once split_
    bool split_ = false;
    std::size_t nextCapacity_ = 4096;
};

/// Makes a TextArena the thread's for its lifetime, unless one already is (nested decodes share
/// the outer one).
class TextScope {
public:
    TextScope();
    /// The same, with a first chunk of about `firstChunkBytes` when the scope makes the arena.
    explicit TextScope(std::size_t firstChunkBytes);
    ~TextScope();
    TextScope(const TextScope&) = delete;
    TextScope& operator=(const TextScope&) = delete;

private:
    TextArena* arena_ = nullptr;
};

/// The thread's current arena, if any (set by TextScope). Visible here so that keepText() is
/// inline: decoding calls it for every string.
inline constinit thread_local TextArena* currentTextArena = nullptr;

/// A string holding a copy of `text`, in the thread's current arena when there is one.
inline SharedString keepText(std::string_view text) {
    if (TextArena* arena = currentTextArena)
        return arena->keep(text);
    return SharedString(text);
}

namespace detail {
void* heapAllocate(std::size_t bytes);
void heapDeallocate(SharedTextBlock** header) noexcept;

inline void* arenaAllocate(std::size_t bytes) {
    if (TextArena* arena = currentTextArena)
        if (void* memory = arena->allocate(bytes))
            return memory;
    return heapAllocate(bytes);
}

inline void arenaDeallocate(void* memory) noexcept {
    auto* header = static_cast<SharedTextBlock**>(memory) - 1;
    if (SharedTextBlock* block = *header)
        SharedTextBlock::release(block);
    else
        heapDeallocate(header);
}
} // namespace detail

/// Takes storage from the thread's current TextArena while a TextScope is active (the storage
/// then keeps its chunk alive, like a string taken from it), from the heap otherwise. Stateless:
/// every allocation records where it came from, so any instance frees any storage, on any thread.
template <typename T> class ArenaAllocator {
public:
    using value_type = T;

    ArenaAllocator() noexcept = default;
    template <typename U> ArenaAllocator(const ArenaAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        // Checked here rather than in the class, so that a container of a type still being
        // declared (a value holding arrays of itself) can name the allocator.
        static_assert(alignof(T) <= 8, "arena storage is aligned to 8 bytes");
        if (n > std::size_t(-1) / 2 / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(detail::arenaAllocate(n * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t) noexcept { detail::arenaDeallocate(memory); }

    template <typename U> bool operator==(const ArenaAllocator<U>&) const noexcept { return true; }
};

} // namespace tolvan

template <> struct std::hash<tolvan::SharedString> {
    std::size_t operator()(const tolvan::SharedString& text) const noexcept {
        return std::hash<std::string_view>()(text.view());
    }
};

// Written as a string view, honouring width and alignment; defined out of line so that this
// header needs only fmt's core.
template <> struct fmt::formatter<tolvan::SharedString> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const tolvan::SharedString& text,
                                         fmt::format_context& context) const;
};
