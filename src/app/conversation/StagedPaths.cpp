/*
 * Finds the staged-copy paths that close a user's message and turns them into attachments.
 * stagedName decides whether one line is such a path, closingPaths applies it from the last line
 * upwards, and lifted cuts the text where that walk stopped. The transcript overload first looks
 * for an entry that would change, then rewrites just those entries in a copy. A path is recognised
 * by its spelling alone.
 */
#include "app/conversation/StagedPaths.hpp"

#include "app/fleet/conversations/FleetMessages.hpp"

#include <algorithm>
#include <cctype>

namespace tolvan::StagedPaths {

namespace {

constexpr std::string_view folder = "/artifacts/";
constexpr std::size_t digestLength = 64;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// Empty when the name has no usable extension: "notes", ".env" and "a." give none, while
// "x.tar.GZ" gives "gz".
std::string lowerExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

/// The staged paths closing `text`, first to last, and where the text before them ends.
std::pair<std::vector<std::string>, std::size_t> closingPaths(std::string_view text) {
    std::vector<std::string> paths;
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = text.rfind('\n', end - 1);
        const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
        const std::string_view line = trimmed(text.substr(from, end - from));
        // Blank lines are skipped only below the last path; once a path is held, a blank line
        // fails stagedName and ends the block. With from > 0 a newline was found, so start is a
        // real index here.
        if (line.empty() && paths.empty() && from > 0) {
            end = start;
            continue;
        }
        if (!stagedName(line))
            break;
        // The walk runs upwards, so inserting at the front restores the order of the message.
        paths.insert(paths.begin(), std::string(line));
        end = start == std::string_view::npos ? 0 : start;
    }
    return {paths, end};
}

} // namespace

std::optional<std::string> stagedName(std::string_view line) {
    line = trimmed(line);
    if (line.empty() || line.front() != '/')
        return std::nullopt;
    // The last "/artifacts/" counts, so a data folder whose own path contains that name still
    // matches.
    const std::size_t at = line.rfind(folder);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = line.substr(at + folder.size());
    // 64 digits, the dash and at least one character of name make 66, which also keeps the
    // indexing below in range.
    if (rest.size() < digestLength + 2 || rest[digestLength] != '-')
        return std::nullopt;
    for (std::size_t i = 0; i < digestLength; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(rest[i])) ||
            std::isupper(static_cast<unsigned char>(rest[i])))
            return std::nullopt;
    const std::string_view name = rest.substr(digestLength + 1);
    if (name.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

TranscriptEntry lifted(const TranscriptEntry& entry) {
    if (entry.role != EntryRole::user)
        return entry;
    const auto [paths, end] = closingPaths(entry.text);
    if (paths.empty())
        return entry;
    std::vector<MessageAttachment> files;
    for (const std::string& path : paths) {
        // Always holds a value: closingPaths keeps only lines that stagedName accepted.
        const std::string name = *stagedName(path);
        const std::string ext = lowerExtension(name);
        MessageAttachment file;
        file.kind =
            isPictureType(ext) ? MessageAttachment::Kind::image : MessageAttachment::Kind::file;
        file.label = name;
        file.path = path;
        if (!ext.empty())
            file.type = ext;
        files.push_back(std::move(file));
    }
    TranscriptEntry made = entry.withAdditionalAttachments(files);
    // The view reads the text of entry, not of made, so it stays valid while made.text is
    // replaced. A message of paths alone ends up with empty text.
    std::string_view text = entry.text.view().substr(0, end);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    made.text = SharedString(text);
    return made;
}

Transcript lifted(const Transcript& transcript) {
    const auto holds = [](const TranscriptEntry& entry) {
        return entry.role == EntryRole::user && !closingPaths(entry.text).first.empty();
    };
    if (std::none_of(transcript.entries.begin(), transcript.entries.end(), holds))
        return transcript;
    Transcript made = transcript;
    for (std::size_t i = 0; i < made.entries.size(); ++i)
        if (holds(made.entries[i]))
            made.entries.mutableAt(i) = lifted(made.entries[i]);
    return made;
}

} // namespace tolvan::StagedPaths
