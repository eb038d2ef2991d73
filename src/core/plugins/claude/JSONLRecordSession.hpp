#pragma once
// A record session over one append-only JSON-lines record, generic over the agent kind's parser:
// the record tail reads it incrementally and a status tail keeps its status line. Used by the
// Claude Code and Grok record plugins.

#include "agentkit/RecordTail.hpp"
#include "core/plugins/AgentRecordPlugin.hpp"
#include "core/records/RecordLocator.hpp"
#include "core/records/StatusTail.hpp"
#include "platform/Random.hpp"

#include <utility>

namespace tolvan {

template <RecordAccumulator Parser> class JSONLRecordSession final : public AgentRecordSession {
public:
    /// Every session gets a generation prefix of its own, so two sessions on the same file never
    /// report the same generation.
    JSONLRecordSession(AgentRecordLocation location, RecordLocator::Record statusRecord)
        : location_(std::move(location)), statusRecord_(std::move(statusRecord)),
          tail_(randomUUID()) {}

    /// The record tail's reading of the watched path, field by field.
    AgentRecordReading read() override { return reading(RecordTail<Parser>::Reach::brief); }
    AgentRecordReading readWhole(bool keep) override {
        return reading(keep ? RecordTail<Parser>::Reach::whole
                            : RecordTail<Parser>::Reach::wholeOnce);
    }

    /// The status tail's reading of the status record.
    std::optional<StatusLine> statusLine() override { return status_.read(statusRecord_); }

    const AgentRecordLocation& location() const { return location_; }

private:
    AgentRecordReading reading(typename RecordTail<Parser>::Reach reach) {
        typename RecordTail<Parser>::Reading reading = tail_.read(location_.watchedPath, reach);
        return AgentRecordReading{std::move(reading.transcript), std::move(reading.generation),
                                  reading.entryBase, reading.usersBeforeBase, reading.whole};
    }

    const AgentRecordLocation location_;
    const RecordLocator::Record statusRecord_;
    RecordTail<Parser> tail_;
    StatusTail status_;
};

} // namespace tolvan
