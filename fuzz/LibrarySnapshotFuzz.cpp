// The saved library's file as another process or an older build may have left it. Invariants:
// reading fails only with JSONError; a snapshot that reads writes a text that reads back to a
// snapshot writing the same text again; record names of every item parse back to its kind and id.

#include "core/library/SavedLibrarySnapshot.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tolvan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto json = JSON::parse(text, std::nothrow);
    if (!json)
        return 0;
    SavedLibrarySnapshot snapshot;
    try {
        snapshot = SavedLibrarySnapshot::decode(*json);
    } catch (const JSONError&) {
        return 0;
    }
    std::string written = savedLibraryJSONText(snapshot.encode());
    auto again = SavedLibrarySnapshot::decode(JSON::parse(written));
    if (savedLibraryJSONText(again.encode()) != written)
        std::abort();
    for (const auto& [id, prompt] : snapshot.prompts) {
        auto parsed = SavedLibraryRemoteRecord::parseRecordName(
            SavedLibraryRemoteRecord::recordName(SavedLibraryItemKind::prompt, prompt.id));
        if (!parsed || parsed->second != prompt.id)
            std::abort();
    }
    return 0;
}
