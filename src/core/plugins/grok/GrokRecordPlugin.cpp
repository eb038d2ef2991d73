/*
 * Locates a session directory and reads its chat history with a second file laid over it. The
 * plugin's locate produces the location that makeSession takes; the session then passes each
 * reading of the inner record session through overlaid, which replaces up to three transcript
 * fields. Values from the summary are remembered with that file's stat, so an unchanged summary
 * costs one stat per reading.
 */
#include "core/plugins/grok/GrokRecordPlugin.hpp"

#include "agentkit/RecordLines.hpp"
#include "core/plugins/claude/JSONLRecordSession.hpp"
#include "core/records/GrokReader.hpp"

#include <mutex>

namespace tolvan {

namespace {

// lock_ covers only the remembered summary values. The inner reading is finished before overlaid
// takes the lock, so it is not held while the chat history is read.
class GrokRecordSession final : public AgentRecordSession {
public:
    explicit GrokRecordSession(const AgentRecordLocation& location)
        : location_(location),
          record_(location,
                  RecordLocator::Record{RecordLocator::Record::Kind::grok, location.path}) {}

    AgentRecordReading read() override { return overlaid(record_.read()); }
    AgentRecordReading readWhole(bool keep) override { return overlaid(record_.readWhole(keep)); }

    // The status tail guards itself; the session's lock is not taken.
    std::optional<StatusLine> statusLine() override { return record_.statusLine(); }

private:
    /// The reading with the summary file's title, branch and last activity.
    AgentRecordReading overlaid(AgentRecordReading reading) {
        std::lock_guard<std::mutex> guard(lock_);
        std::optional<FileStat> stat = FileStat::read(location_.path + "/summary.json");
        // Without a summary file no summary values apply, not even remembered ones.
        if (!stat)
            return reading;
        // The stat was taken before the summary is read. If the file is replaced in between, the
        // next stat differs from the remembered one and the summary is read again.
        if (!summaryStat_ || *summaryStat_ != *stat) {
            // The overlay goes onto a copy, so only the three fields picked out below can reach
            // the reading.
            Transcript overlaid = reading.transcript;
            GrokReader::overlaySummary(overlaid, location_.path);
            title_ = overlaid.title;
            branch_ = overlaid.branch;
            lastActivity_ = overlaid.lastActivity;
            summaryStat_ = stat;
        }
        // A value that is absent leaves the reading's own in place.
        if (title_)
            reading.transcript.title = title_;
        if (branch_)
            reading.transcript.branch = branch_;
        if (lastActivity_)
            reading.transcript.lastActivity = lastActivity_;
        return reading;
    }

    const AgentRecordLocation location_;
    JSONLRecordSession<GrokParse> record_;
    std::mutex lock_;
    std::optional<FileStat> summaryStat_; // guarded by lock_
    std::optional<std::string> title_;    // guarded by lock_
    std::optional<std::string> branch_;   // guarded by lock_
    std::optional<Date> lastActivity_;    // guarded by lock_
};

} // namespace

GrokRecordPlugin::GrokRecordPlugin(const std::string& home)
    : locator_(std::make_shared<RecordLocator>(home)) {}

GrokRecordPlugin::GrokRecordPlugin(std::shared_ptr<RecordLocator> locator)
    : locator_(std::move(locator)) {}

// An empty session identifier counts as none. The location's path has to be the directory itself,
// because the session appends "/summary.json" to it.
std::optional<AgentRecordLocation> GrokRecordPlugin::locate(const AgentRecordContext& context) {
    if (!context.sessionID || context.sessionID->empty())
        return std::nullopt;
    std::optional<std::string> directory = locator_->grokDirectory(*context.sessionID, context.cwd);
    if (!directory)
        return std::nullopt;
    return AgentRecordLocation(*directory, *directory + "/chat_history.jsonl");
}

// Every call gives a new session with its own remembered summary.
std::shared_ptr<AgentRecordSession>
GrokRecordPlugin::makeSession(const AgentRecordLocation& location) {
    return std::make_shared<GrokRecordSession>(location);
}

} // namespace tolvan
