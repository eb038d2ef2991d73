/*
 * Decodes newline-separated JSON records from memory or from files, skipping lines that do not
 * parse, and prepares the dates and user texts found in them. The file part opens regular files,
 * fills a padded, reference-counted buffer with positioned reads and finds line boundaries around
 * a file position. Decoding complete lines reports how many bytes were consumed, so that a caller
 * can drop those and append more behind an unfinished line. The one-shot reader instead takes a
 * whole file, or just its head and tail when it is too large.
 */
#include "agentkit/RecordLines.hpp"

#include "agentkit/JSONParsing.hpp"
#include "agentkit/RecordFile.hpp"
#include "agentkit/Strings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan {
namespace {

// Shared by prefixWindow and splitAndDecode, which must agree on it: the decoder keeps this many
// bytes before the end of the last line unaltered, so that a window taken from the buffer
// afterwards still equals the file's bytes.
constexpr std::size_t windowBytes = 4096;

// A negative size counts as 0. The modification time becomes one count: 2 s and 5 ns give
// 2000000005.
FileStat statOf(const struct stat& st) {
    FileStat s;
    s.identity.device = static_cast<std::uint64_t>(st.st_dev);
    s.identity.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    s.modifiedNanoseconds =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

// Decodes the segments of `bytes` (which starts at `data`, with `readable` bytes readable from
// there) that end with a newline. `room` names the block they lie in when a long text may be
// unescaped where it lies (see completeLinesInPlace).
CompleteLines splitAndDecode(const char* data, std::size_t size, std::size_t readable,
                             detail::ReadBuffer* room = nullptr) {
    TextScope scope; // every line's texts and containers share the scope's few chunks
    std::optional<detail::TextsUnescapedInBlock> inBlock;
    if (room != nullptr && room->block() != nullptr && size > 0) {
        // The check window is taken of the windowBytes before the end of the last line: those
        // stay as read.
        const void* last = ::memrchr(data, '\n', size);
        if (last != nullptr) {
            const char* end = static_cast<const char*>(last) + 1;
            // With 10000 bytes up to and including the last newline, keepFrom lies 5904 bytes in;
            // with 3000 it is `data` itself, so the whole stretch is kept as read.
            const char* keepFrom = end - std::min<std::size_t>(windowBytes, end - data);
            char* begin = room->writableData() + (data - room->data());
            inBlock.emplace(room->block(), begin, end, keepFrom, room->capacity() / 2);
        }
    }
    CompleteLines out;
    std::size_t start = 0;
    while (start < size) {
        const void* hit = std::memchr(data + start, '\n', size - start);
        if (!hit)
            break;
        // Reached only when a newline was found. Whatever follows the last newline is an
        // unfinished line and stays out of `consumed`: for the bytes {} newline [1 the result is
        // one value and consumed = 3.
        const std::size_t end = static_cast<const char*>(hit) - data;
        if (end > start) {
            const std::size_t length = end - start;
            // The in-place parser needs jsonReadPadding readable bytes behind the line. A plain
            // string view promises none past its end, so lines too close to that end take the
            // ordinary parser.
            std::optional<JSON> value =
                readable - start >= length + detail::jsonReadPadding
                    ? detail::parseInPlace(data + start, length, readable - start)
                    : JSON::parse(std::string_view(data + start, length), std::nothrow);
            if (value)
                out.lines.push_back(std::move(*value));
        }
        // Empty lines and lines that fail to parse are consumed too, so a broken line is passed
        // over once and does not hold up those behind it.
        start = end + 1;
        out.consumed = start;
    }
    return out;
}

// The non-empty line-feed-separated segments of a piece, decoded; `skipLast` leaves out the
// piece's last segment.
void decodePiece(std::string_view piece, bool skipLast, std::vector<JSON>& out) {
    // Unlike splitAndDecode, this also decodes the text after the last newline, since a finished
    // file may lack the final one. The segments are collected first so that the last can be left
    // out before parsing.
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= piece.size()) {
        std::size_t end = piece.find('\n', start);
        if (end == std::string_view::npos)
            end = piece.size();
        if (end > start)
            segments.push_back(piece.substr(start, end - start));
        start = end + 1;
    }
    if (skipLast && !segments.empty())
        segments.pop_back();
    for (std::string_view segment : segments)
        if (auto value = JSON::parse(segment, std::nothrow))
            out.push_back(std::move(*value));
}

// A negative limit means that nothing is read from that end of the file.
std::size_t clampCount(std::int64_t value) {
    return value < 0 ? 0 : static_cast<std::size_t>(value);
}

} // namespace

// ---------------------------------------------------------------- files

namespace detail {

void ReadBuffer::reserve(std::size_t needed) {
    // Enough room is not sufficient: a block that a decoded text holds must not be written to, so
    // a shared one is replaced even when it is large enough.
    if (capacity_ >= needed + jsonReadPadding && !shared())
        return;
    // An unshared buffer grows by at least half, which keeps repeated appends from copying
    // everything each time: capacity 1000 and needed 1100 give 1500 plus the padding. A
    // replacement for a shared block gets just what is needed.
    const std::size_t capacity =
        shared() ? needed + jsonReadPadding
                 : std::max(needed, capacity_ + capacity_ / 2) + jsonReadPadding;
    moveTo(0, size_, capacity);
}

// The copy has to come before letGo(), which may free the old block. With `count` 0 there may be
// no old block at all, as on the first read. The padding is not written here; the callers do that.
void ReadBuffer::moveTo(std::size_t from, std::size_t count, std::size_t capacity) {
    SharedTextBlock* moved = SharedTextBlock::create(capacity, 1);
    if (count > 0)
        std::memcpy(moved->bytes(), block_->bytes() + from, count);
    letGo();
    block_ = moved;
    capacity_ = capacity;
    size_ = count;
}

// Gives up this buffer's reference only, so a block kept by a decoded text lives on. `size_` is
// left as it is, and callers that go on using the buffer set it themselves.
void ReadBuffer::letGo() noexcept {
    if (block_ != nullptr)
        SharedTextBlock::release(block_);
    block_ = nullptr;
    capacity_ = 0;
}

bool ReadBuffer::readFrom(int fd, std::uint64_t offset, std::size_t count) {
    // Emptied first, so that growing copies no old bytes and the new ones land at the front. After
    // a failed read the buffer is therefore empty.
    size_ = 0;
    return appendFrom(fd, offset, count);
}

bool ReadBuffer::appendFrom(int fd, std::uint64_t offset, std::size_t count) {
    const std::size_t start = size_;
    reserve(start + count);
    char* data = block_->bytes();
    std::size_t got = 0;
    while (got < count) {
        // A read may deliver fewer bytes than asked, so the loop goes on until `count` is reached
        // or the file ends. The descriptor's own position is neither used nor moved.
        ssize_t n = ::pread(fd, data + start + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // `size_` has not been raised, so the bytes of this attempt are forgotten; they may
            // have overwritten the old padding, which is why it is written again.
            std::memset(data + start, ' ', jsonReadPadding);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    size_ = start + got;
    std::memset(data + size_, ' ', jsonReadPadding);
    return true;
}

// Takes one of three ways: a shared block is left untouched and the rest copied out, a large and
// nearly empty one is exchanged for a small one, and otherwise the rest slides to the front. With
// 12 MiB of capacity, 2 MiB left is under the quarter of 3 MiB and is moved, while 4 MiB left
// stays in place.
void ReadBuffer::dropFront(std::size_t count) {
    const std::size_t left = count >= size_ ? 0 : size_ - count;
    if (shared()) {
        // A text decoded where it lies keeps the block: what is left moves out of its way.
        if (left == 0) {
            letGo();
            size_ = 0;
            return;
        }
        moveTo(count, left, left + jsonReadPadding);
    } else if (capacity_ > shrinkAbove && left < capacity_ / 4) {
        // A long line taken out of a large buffer leaves it nearly empty: the room is given back,
        // so that the line's bytes are not held while the value made of it is read.
        moveTo(count, left, left + jsonReadPadding);
    } else {
        // Source and target overlap when more bytes stay than are dropped, hence memmove.
        if (left > 0)
            std::memmove(block_->bytes(), block_->bytes() + count, left);
        size_ = left;
    }
    // The end of the bytes has moved, so the padding behind it must be written anew. There is no
    // block when nothing was read yet.
    if (block_)
        std::memset(block_->bytes() + size_, ' ', jsonReadPadding);
}

// The held descriptor is closed before the new one is stored, so `fd` must not be the one already
// held. Passing -1 leaves the handle empty.
void FileHandle::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

OpenResult openRegularFile(const std::string& path, FileHandle& handle, FileStat& stat) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for ever. Regular
    // files ignore the flag, so reads below behave as usual.
    handle.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!handle.valid())
        return OpenResult::failed;
    // The type is checked on the open descriptor, not on the path, so the file checked is the file
    // read even if the path is replaced meanwhile. On failure the handle ends up empty and `stat`
    // unchanged.
    struct stat st;
    if (::fstat(handle.get(), &st) != 0) {
        handle.reset(-1);
        return OpenResult::failed;
    }
    if (!S_ISREG(st.st_mode)) {
        handle.reset(-1);
        return OpenResult::notRegular;
    }
    stat = statOf(st);
    return OpenResult::opened;
}

std::optional<FileStat> statRegularFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return statOf(st);
}

std::optional<std::uint64_t> lineFeedAhead(int fd, std::uint64_t from, std::uint64_t to) {
    char scratch[64 * 1024];
    while (from < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof scratch, to - from));
        const ssize_t n = ::pread(fd, scratch, want, static_cast<off_t>(from));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return to; // the file shrank: what is not there holds no line feed
        // The result is the position of the line feed itself: a hit at index 5 of a piece read
        // from 100 gives 105.
        if (const void* hit = std::memchr(scratch, '\n', static_cast<std::size_t>(n)))
            return from + static_cast<std::uint64_t>(static_cast<const char*>(hit) - scratch);
        from += static_cast<std::uint64_t>(n);
    }
    return to;
}

// `from` must not exceed the buffer's size, as the subtraction is unsigned. `consumed` in the
// result counts from `from`, not from the start of the buffer.
CompleteLines completeLinesInPlace(ReadBuffer& buffer, std::size_t from, bool keepTexts) {
    return splitAndDecode(buffer.data() + from, buffer.size() - from, buffer.readableFrom(from),
                          keepTexts ? &buffer : nullptr);
}

std::int64_t monotonicNanoseconds() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Searches backwards in pieces of up to 64 KiB. For the bytes ab newline cd and offset 4, the
// newline at 2 gives 3; offset 3 gives 3 as well, so a position that already begins a line is
// returned unchanged.
std::optional<std::uint64_t> lineStartBefore(int fd, std::uint64_t offset, std::uint64_t reach) {
    constexpr std::size_t piece = 64 * 1024;
    char bytes[piece];
    std::uint64_t end = offset;
    while (end > 0 && offset - end < reach) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>({piece, end, reach - (offset - end)}));
        const std::uint64_t from = end - want;
        std::size_t got = 0;
        while (got < want) {
            ssize_t n = ::pread(fd, bytes + got, want - got, static_cast<off_t>(from + got));
            if (n < 0 && errno == EINTR)
                continue;
            // The end of the file counts as a failure here, because `offset` is expected to lie
            // within it; a partly filled piece must not be searched.
            if (n <= 0)
                return std::nullopt;
            got += static_cast<std::size_t>(n);
        }
        const void* newline = ::memrchr(bytes, '\n', want);
        if (newline)
            return from + static_cast<std::uint64_t>(static_cast<const char*>(newline) - bytes) + 1;
        end = from;
    }
    // Position 0 begins a line without a newline before it. Otherwise the loop ended because
    // `reach` was used up.
    if (end == 0)
        return 0;
    return std::nullopt;
}

} // namespace detail

// Unlike detail::statRegularFile, this also answers for directories and other kinds of file.
std::optional<FileStat> FileStat::read(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return statOf(st);
}

CompleteLines completeLines(std::string_view bytes) {
    return splitAndDecode(bytes.data(), bytes.size(), bytes.size());
}

// `base` is the file position of the first byte of `data`. With base 1000 and offset 6000, r is
// 5000 and `from` 904, so the window holds the 4096 bytes at file positions 1904 to 5999. It is
// empty when `data` does not reach up to `offset`.
std::string prefixWindow(std::uint64_t offset, std::string_view data, std::uint64_t base) {
    if (offset <= base)
        return {};
    const std::uint64_t r = offset - base;
    if (data.size() < r)
        return {};
    const std::uint64_t from = r > windowBytes ? r - windowBytes : 0;
    return std::string(data.substr(from, r - from));
}

std::vector<JSON> readJSONLines(const std::string& path, std::int64_t headBytes,
                                std::int64_t tailBytes) {
    // A file that cannot be opened or is not regular gives an empty list, just as an empty file
    // does.
    detail::FileHandle handle;
    FileStat stat;
    if (detail::openRegularFile(path, handle, stat) != detail::OpenResult::opened)
        return {};
    const std::size_t head = clampCount(headBytes), tail = clampCount(tailBytes);
    TextScope scope;
    std::vector<JSON> out;
    detail::ReadBuffer buffer;
    if (stat.size > head + tail) {
        if (buffer.readFrom(handle.get(), 0, head))
            decodePiece(buffer.view(), true, out);
        // A window that begins inside a line reads back to the line's start: the line cut there
        // may be the user's last prompt, long for a pasted image.
        const std::optional<std::uint64_t> start =
            detail::lineStartBefore(handle.get(), stat.size - tail);
        // With size 1000, tail 300 and the last newline before 700 at 649, reading starts at 650.
        // If the start was not found, it begins at 700 and the partial first line is cut off
        // below. A line reaching from the head into this window is decoded once, since the head
        // leaves out its last segment.
        const std::uint64_t from = start.value_or(stat.size - tail);
        if (buffer.readFrom(handle.get(), from, static_cast<std::size_t>(stat.size - from))) {
            std::string_view piece = buffer.view();
            std::size_t newline = piece.find('\n');
            if (!start && newline != std::string_view::npos)
                piece.remove_prefix(newline + 1);
            decodePiece(piece, false, out);
        }
    } else if (buffer.readFrom(handle.get(), 0, stat.size)) {
        decodePiece(buffer.view(), false, out);
    }
    return out;
}

// ---------------------------------------------------------------- dates

std::optional<Date> parseDate(std::string_view text) {
    return detail::parseInternetDate(text, true, false);
}

std::optional<Date> parseDate(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return parseDate(std::string_view(*text));
}

// ---------------------------------------------------------------- user text

std::string cleanUserText(std::string_view input) {
    // The order matters: injected blocks go first, so those inside a query or command are gone
    // before it is unwrapped.
    std::string text(input);
    for (std::string_view name : {"system-reminder", "local-command-stdout", "local-command-caveat",
                                  "command-message", "user_info", "rules", "environment_context",
                                  "git_status", "ide_selection", "ide_opened_file"}) {
        const std::string open = strings::concat({"<", name});
        const std::string close = strings::concat({"</", name, ">"});
        // Searches from the front again after each removal, as erasing shifts the text. An opening
        // tag that is never closed ends the loop and leaves the text behind it in place.
        while (true) {
            std::size_t start = text.find(open);
            if (start == std::string::npos)
                break;
            std::size_t end = text.find(close, start + open.size());
            if (end == std::string::npos)
                break;
            text.erase(start, end + close.size() - start);
        }
    }
    {
        std::size_t open = text.find("<user_query>");
        std::size_t close = text.find("</user_query>");
        // 12 is the length of the opening tag. Both tags are searched from the start of the text,
        // so the check rejects a closing tag that comes before the opening one ends.
        if (open != std::string::npos && close != std::string::npos && close >= open + 12)
            text = text.substr(open + 12, close - open - 12);
    }
    {
        std::size_t open = text.find("<command-name>");
        std::size_t close = text.find("</command-name>");
        if (open != std::string::npos && close != std::string::npos && close >= open + 14) {
            // Only the command and its arguments remain, and the text around them is dropped: the
            // name /goal with the arguments "ship it" gives "/goal ship it". Both opening tags are
            // 14 bytes long.
            std::string command = text.substr(open + 14, close - open - 14);
            std::string arguments;
            std::size_t argsOpen = text.find("<command-args>");
            std::size_t argsClose = text.find("</command-args>");
            if (argsOpen != std::string::npos && argsClose != std::string::npos &&
                argsClose >= argsOpen + 14)
                arguments = text.substr(argsOpen + 14, argsClose - argsOpen - 14);
            text = std::string(strings::trimSpacesAndTabs(command + " " + arguments));
        }
    }
    return std::string(strings::trimWhitespace(text));
}

} // namespace tolvan
