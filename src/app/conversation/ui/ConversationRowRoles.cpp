#include "app/conversation/ui/ConversationViewModel.hpp"

#include "agentkit/tools/ToolSummary.hpp"
#include "app/conversation/ConversationActivity.hpp"
#include "app/conversation/ToolStepFace.hpp"
#include "app/conversation/contents/ContentSymbols.hpp"
#include "app/conversation/contents/ui/ContentsRowData.hpp"
#include "app/conversation/diffs/ui/DiffLinesModel.hpp"
#include "app/conversation/ui/ConversationViewModelParts.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "core/records/TimeMarker.hpp"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

// What each role of a conversation row reads: the row's kind, texts and times, its tool steps,
// its replies and attachments, rendered once per text and kept.

namespace tolvan {

using namespace conversationview;

QString ConversationViewModel::rendered(std::string_view text, std::uint64_t fingerprint,
                                        bool yours) const {
    const QString source = qt(text);
    if (fingerprint == 0)
        return raw_ ? MessageMarkup::rawHtml(source, style_)
                    : MessageMarkup::html(source, style_, yours);
    const QString key = QString::number(fingerprint) + (yours ? 'y' : 'n');
    if (auto found = html_.constFind(key); found != html_.constEnd())
        return *found;
    if (html_.size() >= renderedLimit)
        html_.clear();
    const QString html =
        raw_ ? MessageMarkup::rawHtml(source, style_) : MessageMarkup::html(source, style_, yours);
    html_.insert(key, html);
    return html;
}

QVariant ConversationViewModel::rowData(std::int64_t number, int role) const {
    using R = ConversationRowsModel;
    const ConversationRow* row = rowAt(number);
    if (row == nullptr)
        return {};
    const ConversationLog* held = log();
    const std::int64_t at = number - base_;
    const std::uint64_t fingerprint =
        held && at < static_cast<std::int64_t>(held->fingerprints.size())
            ? held->fingerprints[static_cast<std::size_t>(at)]
            : 0;
    const bool isLast = at == total_ - 1;
    const auto* tool = std::get_if<ConversationRows::Tool>(row);
    const auto* task = std::get_if<ConversationRows::Task>(row);
    switch (role) {
    case R::kind:
        return QString::fromLatin1(kindName(*row));
    case R::text:
        // A row's view takes every role it may show when it is made, whatever its kind: an
        // answer's bubble takes its text from the view-model by row number, so the role would
        // only copy it out once more.
        if (std::holds_alternative<ConversationRows::Assistant>(*row))
            return QString();
        if (const auto* time = std::get_if<ConversationRows::Time>(row))
            return qt(TimeMarker::label(time->date, std::chrono::system_clock::now(),
                                        QTimeZone::systemTimeZoneId().toStdString(),
                                        QLocale::system().name().toStdString()));
        return qt(plainText(*row));
    case R::markdown: {
        // Only a task's notice shows its report rendered whole: a message bubble, its links live
        // and its menu the message's. A subagent's report is its Markdown; what any other task
        // printed is shown as printed, its lines as they came, nothing in it read as Markdown or
        // HTML (a line starting "# " is no heading, "<stdin>:1:" no tag), in the smaller text of
        // a program's output. A message's bubble asks the view-model for its text's rendered
        // form itself; rendered whole here, for every row's view as it is made, a long answer
        // held up the window.
        if (task) {
            const auto& report = task->notice.event ? task->notice.event : task->notice.result;
            if (!report)
                return QString();
            if (task->notice.kind == TaskNotice::Kind::agent)
                return rendered(*report, 0, false);
            MessageStyle printed = style_;
            printed.textSize = style_.textSize - 2;
            return MessageMarkup::printedHtml(qt(*report), printed, 0.85);
        }
        return QString();
    }
    case R::sentAt: {
        const auto date = rowDate(*row);
        return date ? QVariant(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis(*date))))
                    : QVariant();
    }
    case R::yours:
        return std::holds_alternative<ConversationRows::User>(*row) ||
               (std::holds_alternative<ConversationRows::Event>(*row) && isPrompt(number));
    case R::rowNumber:
        return static_cast<int>(number);
    case R::fingerprint:
        return QString::number(fingerprint);
    case R::folded:
        return !open_.contains(number);
    case R::toolCount:
        return tool ? static_cast<int>(tool->group.steps.size()) : 0;
    case R::title:
        if (tool)
            return qt(isLast && ongoing_
                          ? ToolSummary::ongoing(tool->group.title)
                          : ToolStepFace::groupTitle(tool->group.title, tool->group.steps));
        if (task)
            return qt(task->notice.title);
        return QString();
    case R::failed:
        if (tool)
            for (const auto& step : tool->group.steps)
                if (stepFailed(step))
                    return true;
        if (task)
            return ConversationActivity::taskOutcome(task->notice) == "failed";
        return false;
    case R::steps: {
        QVariantList steps;
        if (!tool || !open_.contains(number))
            return steps;
        const MachineState* machine = ref_ ? fleet_.machine(ref_->machine) : nullptr;
        const bool local = machine && machine->isLocal();
        int index = 0;
        for (const auto& step : tool->group.steps) {
            const auto chosen = openSteps_.find({number, index});
            const bool open = chosen != openSteps_.end() ? chosen->second
                                                         : ToolStepFace::startsOpen(step, diffs_);
            const ToolStepFace::Body body = ToolStepFace::body(step);
            QVariantMap map{
                {"text", qt(ToolStepFace::line(step))},
                {"name", qt(ToolStepFace::headerName(step))},
                {"resultName", qt(ToolStepFace::resultName(step))},
                {"expandable", ToolStepFace::expandable(step)},
                {"failed", ToolStepFace::inError(step)},
                {"open", open},
                {"body", body == ToolStepFace::Body::subagent ? "subagent"
                         : body == ToolStepFace::Body::diffs  ? "diffs"
                         : body == ToolStepFace::Body::detail ? "detail"
                                                              : ""},
                {"detail", qt(step.detail.value_or(""))},
                // A step's counts say what it changed whether or not diffs are drawn.
                {"diffCounts",
                 step.diffs ? diffs::countsMap(diffs::counts(*step.diffs)) : QVariantMap()},
                {"diffs", open && step.diffs ? diffs::stepDiffsMap(*step.diffs) : QVariantMap()},
            };
            // What only an open step shows is made for an open one. A subagent's prompt and
            // report are messages of their own: their Markdown for the bubble's menu, and its
            // rendered form.
            if (open && body == ToolStepFace::Body::subagent) {
                const std::string prompt = step.detail.value_or("");
                const std::string report = step.report.value_or("");
                map.insert("prompt", qt(prompt));
                map.insert("report", qt(report));
                map.insert("promptHtml", prompt.empty()
                                             ? QString()
                                             : MessageMarkup::html(qt(prompt), style_, false));
                map.insert("reportHtml", step.report
                                             ? MessageMarkup::html(qt(report), style_, false)
                                             : QString());
            }
            const auto heading = ToolStepFace::outputHeading(step);
            map.insert("heading", heading ? qt(*heading) : QString());
            map.insert("resultError", step.toolResult && step.toolResult->isError);
            QVariantList result =
                open ? ContentsRowData::toolResultContent(step, local) : QVariantList();
            map.insert("result", result);
            steps.push_back(map);
            ++index;
        }
        return steps;
    }
    case R::badge:
        return task ? qt(ConversationActivity::taskBadge(task->notice.kind)) : QString();
    case R::outcome:
        return task ? qt(ConversationActivity::taskOutcome(task->notice)) : QString();
    case R::symbol:
        return task ? qt(ContentSymbols::glyph(ConversationActivity::taskSymbolName(task->notice)))
                    : QString();
    case R::statusText: {
        const auto status =
            task ? ConversationActivity::taskStatusText(task->notice) : std::nullopt;
        return status ? qt(*status) : QString();
    }
    case R::tooltip:
        return task ? qt(ConversationActivity::taskTooltip(task->notice)) : QString();
    case R::spoken:
        return task ? qt(ConversationActivity::taskAccessibilityLabel(task->notice)) : QString();
    case R::hint:
        return task ? qt(ConversationActivity::taskHint(task->notice, open_.contains(number)))
                    : QString();
    case R::printed:
        return task && task->notice.kind != TaskNotice::Kind::agent;
    case R::report: {
        if (!task)
            return QString();
        const auto& report = task->notice.event ? task->notice.event : task->notice.result;
        return report ? qt(*report) : QString();
    }
    case R::settled:
        return task && ConversationActivity::finishedSubagent(task->notice);
    case R::reveal: {
        const auto* assistant = std::get_if<ConversationRows::Assistant>(row);
        if (!assistant || !isLast || !ref_)
            return -1.0;
        const auto fraction = reveal_.fraction(*ref_, assistant->text);
        return fraction ? *fraction : -1.0;
    }
    case R::prompt:
        return isPrompt(number);
    case R::marked:
        return number == markedRow_;
    case R::content: {
        const MachineState* machine = ref_ ? fleet_.machine(ref_->machine) : nullptr;
        return ContentsRowData::rowContent(
            *row, {open_.contains(number), machine && machine->isLocal(),
                   style_.accent.name().toStdString(), style_.palette.text, style_.palette.isLight,
                   [&](const std::string& text, bool yours, int slot) {
                       return rendered(text, fingerprint ? fingerprint + slot : 0, yours);
                   }});
    }
    case R::asked:
        return ref_ && std::holds_alternative<ConversationRows::Event>(*row)
                   ? ContentsRowData::askedContent(
                         *row, ContentsRowData::askedQuestionKeys(fleet_.queue(), *ref_))
                   : QVariantMap();
    case R::groupDiffs: {
        // Folded with diffs shown, the group still shows what its steps changed.
        if (!tool || !diffs_ || open_.contains(number))
            return QVariantMap();
        std::vector<FileDiff> all;
        for (const auto& step : tool->group.steps)
            if (step.diffs)
                all.insert(all.end(), step.diffs->begin(), step.diffs->end());
        return all.empty() ? QVariantMap() : diffs::stepDiffsMap(all);
    }
    case R::diffCounts: {
        if (!tool)
            return QVariantMap();
        std::optional<diffs::Counts> total;
        for (const auto& step : tool->group.steps)
            if (step.diffs) {
                const diffs::Counts more = diffs::counts(*step.diffs);
                total = diffs::Counts{total.value_or(diffs::Counts{}).added + more.added,
                                      total.value_or(diffs::Counts{}).removed + more.removed};
            }
        return total ? diffs::countsMap(*total) : QVariantMap();
    }
    case R::shownText: {
        const auto message = messageText(row);
        if (!message)
            return QString();
        // The reply streaming in by its pieces' shape: its growing end is brought to each new
        // word without the bubble (bringLiveEnd).
        const bool raw = rowRaw(static_cast<int>(number));
        if (fingerprint == 0 && !message->second && !raw)
            if (const LivePieces& live = livePieces(*message->first); live.inPieces)
                return QStringLiteral("live:") + live.shape + ':' +
                       QString::number(styleGeneration_);
        const std::size_t shown =
            fingerprint != 0 ? fingerprint : std::hash<std::string_view>{}(message->first->view());
        // A long message waiting for its cut has a token of its own, which moves as it comes.
        const bool pending = !raw && cutPending(fingerprint, *message->first);
        if (pending)
            cutOf(fingerprint, *message->first);
        return QString::number(shown) + ':' + QString::number(styleGeneration_) +
               (raw ? QStringLiteral(":raw") : QString()) +
               (pending ? QStringLiteral(":cutting") : QString());
    }
    default:
        return {};
    }
}

} // namespace tolvan
