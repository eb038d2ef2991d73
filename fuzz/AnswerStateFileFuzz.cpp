// Bytes found where tolvand keeps a machine's answer state file, read as tolvand reads it at
// start: whatever they are, the state comes up usable (answers are never refused for the file),
// a file that cannot be used is moved aside with every byte kept and the path left free, and a
// file that was used keeps what it held through a write and a second start.

#include "core/attention/AnswerState.hpp"
#include "platform/Files.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

using namespace tolvan;

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

/// A folder of this process's own, made once and emptied before every input; removed at exit
/// (the path is never freed, so the removal at exit can still read it).
const std::string& folder() {
    static const std::string* path = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tolvan-answer-state-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        auto* made = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return made;
    }();
    return *path;
}

void empty(const std::string& path) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string dir = folder();
    empty(dir);
    const std::string path = dir + "/" + AnswerState::fileName("m1");
    writeFileAtomically(path, bytes, 0600);

    std::optional<AnswerOutcome> before;
    {
        AnswerState state("m1", path);
        check(!state.loadError(), "a readable file never refuses answers");
        if (const std::optional<std::string> kept = state.damagedFileKept()) {
            check(readFile(*kept) == bytes, "the file set aside keeps every byte");
            check(!fileExists(path), "the path is free for a new file");
            check(!state.receipt("k1"), "nothing of a damaged file is used");
        } else {
            check(readFile(path) == bytes, "a file that was used is not written at start");
        }
        before = state.receipt("k1");
        state.complete(AnswerOutcome::applied("menu 1"), "fuzz-key");
        state.accept("q1", AnswerSession{"w1:p1", "claude", "s1"});
    }
    AnswerState reopened("m1", path);
    check(!reopened.loadError() && !reopened.damagedFileKept(), "what it wrote reads back");
    check(reopened.receipt("fuzz-key") == AnswerOutcome::applied("menu 1"), "the new receipt");
    check(reopened.receipt("k1") == before, "what the file held is kept through a write");
    check(reopened.acceptedSoFar(AnswerSession{"w1:p1", "claude", "s1"}).contains("q1"),
          "the new acceptance");
    return 0;
}
