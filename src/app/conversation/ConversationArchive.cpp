/*
 * Turns conversations into JSON files, one for each pane, and back again. Saving builds each
 * record's text by hand, writes it under a hashed name and then removes the entries of the folder
 * that were neither handed in nor kept. Loading decodes the regular files and removes the entries
 * that do not read back. Decoding parses the same text twice, through JSON values for the members
 * and the transcript and through simdjson for the row heights, whose 64-bit keys must stay exact
 * integers.
 */
#include "app/conversation/ConversationArchive.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/config/AttentionKind.hpp"
#include "platform/Files.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

namespace tolvan {

namespace fs = std::filesystem;

namespace {

/// A height or width in a form the reader below takes back. simdjson's document refuses an integer
/// beyond 64 bits, and the shortest form writes a whole double from 2^64 (or below -2^63) up to
/// about 10^21 as one: such a number is written with an exponent.
bool appendNumber(std::string& out, double value) {
    if (!std::isfinite(value) || std::fabs(value) < 0x1p63)
        return appendJSONNumber(out, value);
    char buffer[32];
    // 2^64 becomes 1.8446744073709552e+19 here, which reads back as a double. The shortest
    // scientific form of a double has at most 24 characters, so the 32-byte buffer cannot run out
    // and the error in `result` needs no test.
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    out.append(buffer, result.ptr);
    return true;
}

/// The heights as written: [{"heights":[fingerprint,height,...],"style":{...}}, ...]. Written
/// and read here rather than through JSON values, whose numbers are doubles: a fingerprint
/// above 2^53 would come back as another fingerprint.
bool appendHeights(std::string& out, const std::vector<RowHeightStore::Saved>& heights) {
    // Heights of 20.5 for fingerprint 7 and 31.5 for 9 come out flat as [7,20.5,9,31.5]. A false
    // return leaves `out` half written, so the caller has to drop the whole text, as encode does.
    out += '[';
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const RowHeightStore::Saved& saved = heights[i];
        if (i > 0)
            out += ',';
        out += "{\"heights\":[";
        bool first = true;
        for (const auto& [fingerprint, height] : saved.heights) {
            if (!first)
                out += ',';
            first = false;
            out += fmt::format("{},", fingerprint);
            if (!appendNumber(out, height))
                return false;
        }
        out += "],\"style\":{\"layout\":";
        appendJSONString(out, saved.style.layout);
        out += saved.style.raw ? ",\"raw\":true,\"width\":" : ",\"raw\":false,\"width\":";
        if (!appendNumber(out, saved.style.width))
            return false;
        out += "}}";
    }
    out += ']';
    return true;
}

std::optional<std::vector<RowHeightStore::Saved>> readHeights(std::string_view text) {
    simdjson::dom::parser parser;
    // simdjson may read a little past the end of its input, hence the padded copy. The elements
    // and strings below point into the parser's memory, so it must outlive them and the layout is
    // copied out.
    simdjson::padded_string padded(text);
    simdjson::dom::element document;
    simdjson::dom::array list;
    if (parser.parse(padded).get(document) || document["heights"].get_array().get(list))
        return std::nullopt;
    std::vector<RowHeightStore::Saved> out;
    for (simdjson::dom::element item : list) {
        RowHeightStore::Saved saved;
        simdjson::dom::object style;
        std::string_view layout;
        simdjson::dom::array flat;
        // Each get yields an error code that counts as true on failure, so the first missing or
        // mistyped member ends the chain, and one bad item fails the whole list. Refusing an odd
        // number of elements is what lets the loop below take them two at a time.
        if (item["style"].get_object().get(style) ||
            style["width"].get_double().get(saved.style.width) ||
            style["layout"].get_string().get(layout) ||
            style["raw"].get_bool().get(saved.style.raw) || item["heights"].get_array().get(flat) ||
            flat.size() % 2 != 0)
            return std::nullopt;
        saved.style.layout = std::string(layout);
        for (auto it = flat.begin(); it != flat.end(); ++it) {
            std::uint64_t fingerprint = 0;
            double height = 0;
            if ((*it).get_uint64().get(fingerprint) || (*++it).get_double().get(height))
                return std::nullopt;
            // A fingerprint listed twice keeps its last height.
            saved.heights.insert_or_assign(fingerprint, height);
        }
        out.push_back(std::move(saved));
    }
    return out;
}

// Takes a folder with its contents too, and a link without its target. A failure is dropped and
// the entry stays until a later pass.
void removeEntry(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

std::optional<std::string> ConversationArchive::Saved::encode() const {
    JSON transcriptJSON = transcript.encode();
    if (!transcriptJSON.writable())
        return std::nullopt;
    // The members go out in alphabetical order by hand, so a new one has to be placed accordingly
    // and read in decode as well.
    std::string out = fmt::format("{{\"epoch\":{},\"heights\":", epoch);
    if (!appendHeights(out, heights))
        return std::nullopt;
    out += ",\"machine\":";
    appendJSONString(out, machine);
    out += ",\"pane\":";
    appendJSONString(out, pane);
    out += ",\"transcript\":";
    transcriptJSON.write(out);
    out += fmt::format(",\"version\":{}}}", version);
    return out;
}

std::optional<ConversationArchive::Saved>
ConversationArchive::Saved::decode(std::string_view text) {
    std::optional<JSON> json = JSON::parse(text, std::nothrow);
    if (!json)
        return std::nullopt;
    Saved saved;
    try {
        const JSON::Object& object = coding::object(*json, "conversation");
        saved.version = coding::requiredInt(object, "version");
        saved.machine = coding::requiredString(object, "machine");
        saved.pane = coding::requiredString(object, "pane");
        saved.epoch = coding::requiredInt(object, "epoch");
        saved.transcript = Transcript::decode(coding::required(object, "transcript"));
    } catch (const JSONError&) {
        return std::nullopt;
    }
    // Counters that only grow from 0 and stay exact in a JSON number: anything else is damage,
    // and would overflow once the log counts on from it.
    auto counter = [](std::optional<std::int64_t> value) {
        // 2^53 - 1 = 9007199254740991 passes, 2^53 and -1 do not. An absent value passes, as there
        // is nothing to count on from.
        return !value || (*value >= 0 && *value < (std::int64_t(1) << 53));
    };
    if (!counter(saved.epoch) || !counter(saved.transcript.entryStart) ||
        !counter(saved.transcript.userEntriesBefore))
        return std::nullopt;
    std::optional<std::vector<RowHeightStore::Saved>> heights = readHeights(text);
    if (!heights)
        return std::nullopt;
    saved.heights = std::move(*heights);
    return saved;
}

ConversationArchive ConversationArchive::beside(const std::string& configPath) {
    return ConversationArchive((fs::path(configPath).parent_path() / "conversations").string());
}

std::string ConversationArchive::fileName(std::string_view machine, std::string_view pane) {
    std::string key;
    key.reserve(machine.size() + pane.size() + 2);
    // The mark after each part keeps the boundary in the key: "ab" with "c" and "a" with "bc" hash
    // different bytes. 0xFF never occurs in UTF-8 text, so a name in that encoding cannot imitate
    // it.
    key.append(machine).append("\xff").append(pane).append("\xff");
    return fingerprintHash(key) + ".json";
}

void ConversationArchive::save(const std::vector<Saved>& saved) const {
    save(saved, {});
}

std::set<std::string> ConversationArchive::save(const std::vector<Saved>& changed,
                                                std::set<std::string> kept) const {
    try {
        createDirectories(folder_, 0700);
    } catch (const std::exception&) {
        // Every write below fails too; the listing still tidies what is there.
    }
    std::set<std::string> written;
    for (const Saved& one : changed) {
        std::string name = fileName(one.machine, one.pane);
        // Entered before encoding and writing are tried, so that a record that fails at either
        // keeps its earlier file through the removal below. Only `written` tells the caller which
        // ones succeeded.
        kept.insert(name);
        std::optional<std::string> text = one.encode();
        if (!text)
            continue;
        try {
            writePrivateFileAtomically((fs::path(folder_) / name).string(), *text);
            written.insert(std::move(name));
        } catch (const std::exception&) {
            // The earlier file of the pane, if any, stays; the next save writes again.
        }
    }
    std::error_code error;
    fs::directory_iterator listing(folder_, error);
    if (error)
        return written;
    // Gathered first and removed afterwards, because whether a running directory listing notices
    // removals is unspecified.
    std::vector<fs::path> stale;
    for (const fs::directory_entry& entry : listing)
        if (!kept.contains(entry.path().filename().string()))
            stale.push_back(entry.path());
    for (const fs::path& path : stale)
        removeEntry(path);
    return written;
}

std::vector<ConversationArchive::Saved> ConversationArchive::load() const {
    std::vector<Saved> out;
    std::error_code error;
    fs::directory_iterator listing(folder_, error);
    if (error)
        return out;
    std::vector<fs::path> unreadable;
    for (const fs::directory_entry& entry : listing) {
        std::optional<Saved> saved;
        // Only plain files are opened: a fifo would block the launch, a link could point
        // anywhere.
        std::error_code statusError;
        if (entry.symlink_status(statusError).type() == fs::file_type::regular) {
            try {
                saved = Saved::decode(readFile(entry.path().string()));
            } catch (const std::exception&) {
            }
        }
        if (saved && saved->version == 1)
            out.push_back(std::move(*saved));
        else
            unreadable.push_back(entry.path());
    }
    for (const fs::path& path : unreadable)
        removeEntry(path);
    return out;
}

} // namespace tolvan
