// "observe": a pane's terminal streamed to the client through the multiplexer's observe process,
// one frame a line, until either side ends.

#include "core/daemon/TolvanDaemon.hpp"

#include "core/daemon/TolvanDaemonParts.hpp"
#include "panexkit/PanexCLI.hpp"
#include "panexkit/PanexLocator.hpp"
#include "platform/Environment.hpp"
#include "platform/Process.hpp"

#include <string_view>

namespace tolvan {

using TolvanDaemonParts::detach;
using TolvanDaemonParts::errorReply;

void TolvanDaemon::observe(const JSON& params, const JSON& id,
                           const std::shared_ptr<LineSocket>& socket) {
    std::string pane = *params.stringMember("pane");
    auto number = [&](const char* key) -> std::optional<int> {
        const JSON* value = params.member(key);
        auto whole = value ? value->asInt() : std::nullopt;
        if (!whole)
            return std::nullopt;
        return static_cast<int>(std::clamp<std::int64_t>(*whole, 0, 10000));
    };
    std::optional<int> cols = number("cols");
    std::optional<int> rows = number("rows");
    auto write = [&](const JSON& value) {
        try {
            socket->writeJSON(value);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    std::optional<std::string> executable = panex::PanexLocator::executable(processEnvironment());
    if (!executable) {
        write(errorReply(id, "failed", "panex is not installed on " + engine_->machine()));
        return;
    }
    if (!cols || !rows) {
        cols.reset();
        rows.reset();
        if (auto size = engine_->panex().paneSize(pane)) {
            cols = static_cast<int>(std::clamp<std::int64_t>(size->cols, 0, 10000));
            rows = static_cast<int>(std::clamp<std::int64_t>(size->rows, 0, 10000));
        }
    }
    std::shared_ptr<Process> process = panex::PanexCLI::observeProcess(
        pane, cols, rows, engine_->panex().socketPath(), executable);
    try {
        process->start();
    } catch (const std::exception& error) {
        write(errorReply(id, "failed", std::string("cannot run panex: ") + error.what()));
        return;
    }
    write(JSON::Object{{"id", id}, {"result", JSON::Object{{"observing", pane}}}});
    // Closing the connection is how a client stops the stream.
    bool watching = detach([socket, process] {
        try {
            while (socket->readLine()) {
            }
        } catch (const std::exception&) {
        }
        if (process->isRunning())
            process->terminate();
    });
    if (!watching) {
        process->terminate();
        write(JSON::Object{{"event", "closed"}});
        return;
    }
    std::string buffer;
    bool writing = true;
    while (writing && process->readOutput(buffer) != Process::ReadResult::ended) {
        std::size_t start = 0;
        for (std::size_t newline;
             writing && (newline = buffer.find('\n', start)) != std::string::npos;
             start = newline + 1) {
            auto record =
                JSON::parse(std::string_view(buffer).substr(start, newline - start), std::nothrow);
            if (!record || !record->asObject())
                continue;
            const auto* type = record->stringMember("type");
            record->asObject()->insert_or_assign(
                "event", type && *type == "terminal.closed" ? "closed" : "frame");
            writing = write(*record);
        }
        buffer.erase(0, start);
        // A line longer than any frame is not one: drop it rather than grow without end.
        if (buffer.size() > LineSocket::maxLineBytes)
            buffer.clear();
    }
    if (process->isRunning())
        process->terminate();
    write(JSON::Object{{"event", "closed"}});
}

} // namespace tolvan
