/*
 * Builds the set-up checklist in two steps and runs the buttons of its rows. A pass shows the rows
 * of `checks` at once, then runs `probes` on a thread of its own and shows both lists together
 * once the answers are handed back through `post`. Passes are numbered, so the slow rows of an
 * overtaken pass are dropped. Actions start a new pass rather than editing a row, and the copied
 * instructions are written from the same list that the sheet shows.
 */
#include "app/shell/ui/SetupModel.hpp"

#include "core/notifications/SetupHandoff.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <thread>

namespace tolvan {

namespace SetupModelParts {

/// The status symbol and its colour: a green tick, an orange warning, a red cross.
std::pair<const char*, const char*> face(const std::string& status) {
    if (status == "ok")
        return {"checkmark.circle.fill", "#2f9e44"};
    if (status == "warning")
        return {"exclamationmark.triangle.fill", "#f08c00"};
    return {"xmark.circle.fill", "#e03131"};
}

} // namespace SetupModelParts

// These role names are the keys that present() fills for each row; the two lists have to change
// together.
SetupModel::SetupModel(WindowModels& owner, QObject* parent)
    : RowsModel({"checkID", "title", "detail", "status", "symbol", "colour", "fix"}, parent),
      owner_(owner) {}

void SetupModel::refresh(bool open) {
    // Every pass takes a new number, even one without probes, so the answers of an earlier pass
    // can no longer replace this list.
    long generation = ++generation_;
    std::vector<SetupCheck> made = checks ? checks() : std::vector<SetupCheck>{};
    // Shown before the probes start, so the sheet has its quick rows while the slow ones are
    // awaited.
    present(made, open);
    if (!probes)
        return;
    QPointer<SetupModel> self(this);
    std::function<void(std::function<void()>)> toMain = post;
    if (!toMain)
        toMain = [](std::function<void()> work) {
            QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
        };
    // The thread works on copies of the callbacks and rows and leaves the model's fields alone;
    // those are read only in the work handed to `toMain`.
    std::thread([self, generation, made, open, probe = probes, toMain] {
        std::vector<SetupCheck> more = probe();
        toMain([self, generation, made, more, open]() mutable {
            // With passes 1 and 2 both under way, `generation_` is 2, so the rows of pass 1 stop
            // here whichever probe ends first.
            if (!self || generation != self->generation_)
                return;
            // The list is rebuilt from this pass's quick rows plus the slow ones, so presenting it
            // again adds no duplicates.
            made.insert(made.end(), more.begin(), more.end());
            self->present(std::move(made), open);
        });
    }).detach();
}

void SetupModel::present(std::vector<SetupCheck> made, bool open) {
    current_ = std::move(made);
    std::vector<QVariantMap> rows;
    bool blocked = false;
    for (const SetupCheck& check : current_) {
        auto [symbol, colour] = SetupModelParts::face(check.status);
        rows.push_back({{"checkID", QString::fromStdString(check.id)},
                        {"title", QString::fromStdString(check.title)},
                        {"detail", QString::fromStdString(check.detail)},
                        {"status", QString::fromStdString(check.status)},
                        {"symbol", QString(symbol)},
                        {"colour", QString(colour)},
                        {"fix", QString::fromStdString(check.action)}});
        blocked = blocked || check.status == "blocked";
    }
    setRows(std::move(rows));
    // Without a blocked check the sheet stays as it is, open or closed.
    if (open && blocked)
        setShowing(true);
}

void SetupModel::setShowing(bool showing) {
    if (showing == showing_)
        return;
    showing_ = showing;
    emit showingChanged();
}

void SetupModel::setCloudStore(bool on) {
    if (on == cloudStore_)
        return;
    cloudStore_ = on;
    emit cloudStoreChanged();
}

void SetupModel::show() {
    refresh(false);
    setShowing(true);
}

void SetupModel::act(int row) {
    // The row number comes from the view, and a pass may have shortened the list since.
    if (row < 0 || row >= static_cast<int>(current_.size()))
        return;
    // A reference into `current_`, which refresh() replaces; it must not be read after a pass.
    const std::string& action = current_[static_cast<std::size_t>(row)].action;
    if (action == "Try Again") {
        if (retryStartup)
            retryStartup();
        refresh(false);
    } else if (action == "Check Again") {
        refresh(false);
    } else if (action == "Open System Settings" && openSystemSettings) {
        // Success gives an empty problem, which also clears the sentence of an earlier failure.
        std::optional<std::string> failure =
            openSystemSettings(current_[static_cast<std::size_t>(row)]);
        QString problem = failure ? QString::fromStdString(*failure) : QString();
        if (problem != problem_) {
            problem_ = problem;
            emit problemChanged();
        }
    } else if ((action == "Install" || action == "Update") && install) {
        // Copied, because a pass may replace `current_` before the install reports back.
        const SetupCheck check = current_[static_cast<std::size_t>(row)];
        QPointer<SetupModel> self(this);
        install(check, [self, check](std::optional<std::string> failure) {
            if (!self)
                return;
            // The row's title is "panex integration: " and the integration's name.
            std::string label = check.title.substr(check.title.find(": ") + 2);
            QString problem = failure ? QString::fromStdString("Could not set up panex's " + label +
                                                               " integration: " + *failure)
                                      : QString();
            if (problem != self->problem_) {
                self->problem_ = problem;
                emit self->problemChanged();
            }
            // Runs after a failure too, so the row shows what the checks now find.
            self->refresh(false);
        });
    }
}

std::string SetupModel::instructions() const {
    std::vector<SetupHandoff::SetupCheck> checks;
    // A status that checkStatus() doesn't know counts as blocked, in line with the red cross
    // face() gives it.
    for (const SetupCheck& check : current_)
        checks.push_back(
            {check.title, check.detail,
             SetupHandoff::checkStatus(check.status).value_or(SetupHandoff::CheckStatus::blocked)});
    return SetupHandoff::setupInstructions(
        SetupHandoff::Device::from(owner_.fleet().presence.thisDevice), checks);
}

void SetupModel::copyInstructions() const {
    QGuiApplication::clipboard()->setText(QString::fromStdString(instructions()));
}

} // namespace tolvan

#include "moc_SetupModel.cpp"
