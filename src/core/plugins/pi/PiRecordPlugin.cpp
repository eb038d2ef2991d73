/*
 * Finds the record file of a pi session and reads it. locate turns a session id or an absolute
 * path into a location, accepting only files whose first line passes validHeader, and makeSession
 * wraps that location in a PiRecordSession. The session keeps one RecordTail, through which its
 * transcript readings and its status line both go.
 */
#include "core/plugins/pi/PiRecordPlugin.hpp"

#include "platform/Random.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tolvan {

namespace {

// The header line, with its line feed, must fit in this many bytes; validHeader looks no further.
constexpr std::size_t headerWindow = 16384;

/// The files of one sessions sub-folder that are that session's records.
void collectMatches(const fs::path& folder, const std::string& suffix, const std::string& id,
                    std::vector<std::string>& matches) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return;
        std::string name = it->path().filename().string();
        // The name is tested first so that only likely files are opened. The header then decides:
        // a file for id "a_b" also ends with the suffix for id "b".
        if (!name.ends_with(suffix))
            continue;
        std::string path = it->path().string();
        if (PiRecordPlugin::validHeader(path, id))
            matches.push_back(std::move(path));
    }
}

} // namespace

PiRecordSession::PiRecordSession(AgentRecordLocation location)
    : location_(std::move(location)),
      tail_(randomUUID(), 512 * 1024, 4 * 1024 * 1024, 2000, 16 * 1024 * 1024) {}

AgentRecordReading PiRecordSession::read() {
    return reading(RecordTail<PiParse>::Reach::brief);
}

AgentRecordReading PiRecordSession::readWhole(bool keep) {
    return reading(keep ? RecordTail<PiParse>::Reach::whole
                        : RecordTail<PiParse>::Reach::wholeOnce);
}

AgentRecordReading PiRecordSession::reading(RecordTail<PiParse>::Reach reach) {
    RecordTail<PiParse>::Reading reading = tail_.read(location_.path, reach);
    return AgentRecordReading{std::move(reading.transcript), std::move(reading.generation),
                              reading.entryBase, reading.usersBeforeBase, reading.whole};
}

std::optional<StatusLine> PiRecordSession::statusLine() {
    // The transcript is not used here; the read brings the accumulator up to date before its
    // status line is taken.
    tail_.read(location_.path);
    std::optional<StatusLine> status =
        tail_.accumulatedValue([](const PiParse& parse) { return parse.statusLine(); });
    if (!status || status->isEmpty())
        return std::nullopt;
    return status;
}

PiRecordPlugin::PiRecordPlugin(std::string home) : home_(std::move(home)) {}

std::string PiRecordPlugin::sessionsFolder() const {
    return home_ + "/.pi/agent/sessions";
}

// The name of the sessions sub-folder for a working directory: "/work/app" gives "--work-app--",
// and "C:\work" gives "--C--work--". Different directories can share a name, as "/a/b" and "/a-b"
// do.
std::string PiRecordPlugin::folderName(const std::string& cwd) {
    std::string_view rest = cwd;
    if (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);
    std::string name(rest);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '-');
    return "--" + name + "--";
}

bool PiRecordPlugin::validHeader(const std::string& path,
                                 const std::optional<std::string>& sessionID) {
    if (!path.ends_with(".jsonl"))
        return false;
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, so the
    // check below is reached.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Only a regular file is read: a FIFO or a device named like a session would hang the
    // reader or feed it without end.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string head(headerWindow, '\0');
    std::size_t filled = 0;
    while (filled < head.size()) {
        // read may return fewer bytes than asked for, hence the loop. The end of the file or an
        // error stops it, and what has arrived is judged.
        ssize_t got = ::read(fd, head.data() + filled, head.size() - filled);
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    head.resize(filled);
    std::size_t newline = head.find('\n');
    // Without a line feed the header is either too long or not fully written yet, so the file is
    // refused for now.
    if (newline == std::string::npos)
        return false;
    std::optional<JSON> header =
        JSON::parse(std::string_view(head).substr(0, newline), std::nothrow);
    if (!header)
        return false;
    const auto* type = header->stringMember("type");
    const auto* id = header->stringMember("id");
    if (!type || *type != "session" || !id)
        return false;
    // Without a wanted id any session header will do, as for a session given by path.
    return !sessionID || *id == *sessionID;
}

std::optional<AgentRecordLocation> PiRecordPlugin::locate(const AgentRecordContext& context) {
    if (context.agentName != "pi" || !context.sessionID || context.sessionID->empty())
        return std::nullopt;
    const std::string& id = *context.sessionID;
    if (id.front() == '/') {
        // pi keeps a session it was given by path where it was told to, whatever the folder:
        // such a file is read once it is a regular file that opens with a session's header.
        if (!validHeader(id, std::nullopt))
            return std::nullopt;
        return AgentRecordLocation(id);
    }
    // The id becomes part of a file name, so it must not hold a path separator.
    if (id.find('/') != std::string::npos || id.find('\\') != std::string::npos || id == "." ||
        id == "..")
        return std::nullopt;

    std::string suffix = "_" + id + ".jsonl";
    fs::path root(sessionsFolder());
    std::string own = folderName(context.cwd);
    std::vector<std::string> matches;
    // The working directory's own folder is searched first, then its siblings, since the session
    // may have been started elsewhere.
    collectMatches(root / own, suffix, id, matches);
    std::error_code error;
    fs::directory_iterator it(root, error);
    if (!error) {
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error)
                break;
            // Searching the own folder again would list the same file twice, and the single match
            // needed below would be lost.
            if (it->path().filename() == own || !it->is_directory(error))
                continue;
            collectMatches(it->path(), suffix, id, matches);
        }
    }
    // Two files with the same session id leave no way to tell which is meant, so neither is
    // chosen.
    if (matches.size() != 1)
        return std::nullopt;
    return AgentRecordLocation(matches.front());
}

// After a reset the old id may still be reported; the record counts as current once a different id
// appears.
bool PiRecordPlugin::isCurrent(const AgentRecordContext& context, const std::string& resetFrom) {
    return context.sessionID && *context.sessionID != resetFrom;
}

std::shared_ptr<AgentRecordSession>
PiRecordPlugin::makeSession(const AgentRecordLocation& location) {
    return std::make_shared<PiRecordSession>(location);
}

} // namespace tolvan
