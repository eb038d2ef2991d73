#pragma once
// Reading record files safely: only regular files are read, opened without blocking so a FIFO or
// a device left under a record path can never hang a refresh, into buffers with room behind the
// bytes so lines are parsed where they lie.

#include "agentkit/RecordLines.hpp"
#include "platform/SharedText.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::detail {

/// Bytes read from a file, with jsonReadPadding readable bytes behind them. They lie in a shared
/// text block, so that a long text decoded where it was read can keep the block (see
/// completeLinesInPlace); the buffer then writes no more to it and reads on into a block of its
/// own.
class ReadBuffer {
public:
    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ~ReadBuffer() { letGo(); }

    std::string_view view() const { return {data(), size_}; }
    std::size_t size() const { return size_; }
    const char* data() const { return block_ ? block_->bytes() : nullptr; }
    /// Readable bytes from `offset` on (the bytes plus the padding behind them).
    std::size_t readableFrom(std::size_t offset) const { return capacity_ - offset; }

    /// Empties the buffer.
    void clear() { size_ = 0; }
    /// Replaces the contents with up to `count` bytes from `fd` at `offset` (fewer at the end of
    /// the file); false when reading fails.
    bool readFrom(int fd, std::uint64_t offset, std::size_t count);
    /// Adds up to `count` bytes from `fd` at `offset` behind the bytes held; false when reading
    /// fails (the bytes held stay).
    bool appendFrom(int fd, std::uint64_t offset, std::size_t count);
    /// Drops the first `count` bytes (all of them when fewer are held). A buffer of more than
    /// shrinkAbove bytes left less than a quarter full, or one a decoded text keeps, is moved into
    /// one that fits.
    void dropFront(std::size_t count);
    static constexpr std::size_t shrinkAbove = 8u << 20;
    std::size_t capacity() const { return capacity_; }

    /// The block the bytes lie in (nothing before the first read) and its writable bytes, for
    /// decoding a text where it lies.
    SharedTextBlock* block() const { return block_; }
    char* writableData() { return block_ ? block_->bytes() : nullptr; }

private:
    /// Makes room for `needed` bytes plus the padding in a block no text holds, keeping the bytes
    /// held.
    void reserve(std::size_t needed);
    /// Moves the `count` bytes at `from` into a new block of `capacity` bytes.
    void moveTo(std::size_t from, std::size_t count, std::size_t capacity);
    bool shared() const {
        return block_ != nullptr && block_->references.load(std::memory_order_acquire) != 1;
    }
    void letGo() noexcept;

    SharedTextBlock* block_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

/// A file descriptor that closes itself.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(-1); }
    /// Closes the descriptor held so far and holds `fd`.
    void reset(int fd);
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

enum class OpenResult { opened, notRegular, failed };

/// Opens `path` read-only without blocking and checks that it names a regular file; fills
/// `stat` from the open descriptor.
OpenResult openRegularFile(const std::string& path, FileHandle& handle, FileStat& stat);

/// One status query of `path` (following links); nothing when it fails or the path does not name
/// a regular file.
std::optional<FileStat> statRegularFile(const std::string& path);

/// The longest stretch a tail window reaches back for the start of the line it begins inside.
inline constexpr std::uint64_t lineReachBack = 64u << 20;

/// Where the line that holds file position `offset` begins: just past the last newline before
/// `offset`, or 0. Looks at most `reach` bytes back, in small reads; nothing when the start lies
/// further back or reading fails.
std::optional<std::uint64_t> lineStartBefore(int fd, std::uint64_t offset,
                                             std::uint64_t reach = lineReachBack);

/// The file position of the first line feed in [from, to) of `fd`, `to` when there is none (or
/// the file ends before it); nothing when reading fails. Read a small piece at a time.
std::optional<std::uint64_t> lineFeedAhead(int fd, std::uint64_t from, std::uint64_t to);

/// completeLines over a buffer that has readable padding behind each line, from `from` on.
/// Where `keepTexts`, a long text with escapes that is at least half the buffer is unescaped
/// where it lies and keeps the buffer's block (its line's bytes are not held beside it); the
/// bytes a check window may be taken from (the 4096 before the end of the last line) are left
/// as read. The buffer's bytes are then no longer the file's: only that window is read of them.
CompleteLines completeLinesInPlace(ReadBuffer& buffer, std::size_t from, bool keepTexts = false);

/// The monotonic clock in nanoseconds.
std::int64_t monotonicNanoseconds();

} // namespace tolvan::detail
