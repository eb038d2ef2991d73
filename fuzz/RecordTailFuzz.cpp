// A JSON-lines record file through RecordTail with a simple accumulator: the bytes are written in
// two steps (a first read, then an append), then cut short and read again. For files small enough
// to be read whole, the incremental reading must equal a fresh full reading of the same bytes;
// after the cut, at any size, the re-read starts a new generation equal to a fresh reading.

#include "agentkit/RecordTail.hpp"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct Accumulator {
    tolvan::Transcript built;
    static Accumulator fresh(std::span<const tolvan::JSON>) { return {}; }
    void feed(const tolvan::JSON& line) {
        std::string text = line.serialized();
        if (const auto* role = line.stringMember("role"))
            built.entries.push_back(
                tolvan::TranscriptEntry(tolvan::entryRoleFromText(*role), text));
        else
            built.entries.push_back(tolvan::TranscriptEntry(tolvan::EntryRole::system, text));
    }
    tolvan::Transcript transcript() const { return built; }
    bool needsFullReset() const { return false; }
    void clearOpenCallsAtSeam() {}
    tolvan::TrimResult trimFront(std::int64_t maxEntries, std::int64_t maxBytes) {
        return tolvan::trimEntries(built.entries, maxEntries, maxBytes);
    }
};

std::string& recordFolder() {
    static std::string folder;
    return folder;
}

const std::string& recordPath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/fzXXXXXX";
        recordFolder() = ::mkdtemp(pattern);
        // The run ends by exit(); the file and its folder go with it.
        std::atexit([] {
            ::unlink((recordFolder() + "/record.jsonl").c_str());
            ::rmdir(recordFolder().c_str());
        });
        return recordFolder() + "/record.jsonl";
    }();
    return path;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size, bool append) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0)
        std::abort();
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
}

constexpr std::int64_t headBytes = 256, tailBytes = 1024, maxEntries = 64, maxBytes = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = recordPath();
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    ::unlink(path.c_str()); // a fresh inode each run
    writeFile(path, data, cut, false);
    tolvan::RecordTail<Accumulator> tail("F", headBytes, tailBytes, maxEntries, maxBytes);
    tail.read(path);
    writeFile(path, data + cut, size - cut, true);
    auto incremental = tail.read(path);
    if (size <= static_cast<std::size_t>(headBytes + tailBytes) && incremental.entryBase == 0 &&
        incremental.generation == "F#0") {
        tolvan::RecordTail<Accumulator> fresh("G", headBytes, tailBytes, maxEntries, maxBytes);
        if (!(fresh.read(path).transcript == incremental.transcript))
            std::abort();
    }
    // Cut short, the file is read afresh: a new generation whose reading equals a fresh tail's.
    if (size > 0 && ::truncate(path.c_str(), static_cast<off_t>(size / 2)) == 0) {
        auto reread = tail.read(path);
        if (reread.generation == incremental.generation)
            std::abort();
        tolvan::RecordTail<Accumulator> fresh("F", headBytes, tailBytes, maxEntries, maxBytes);
        auto expected = fresh.read(path);
        if (!(reread.transcript == expected.transcript && reread.entryBase == expected.entryBase &&
              reread.usersBeforeBase == expected.usersBeforeBase))
            std::abort();
    }
    return 0;
}
