/*
 * Keeps the checks of the last pass and shows them as list rows. refresh asks the delegate for the
 * checks, stores them in current_ and rebuilds the rows from them, so a row number from the view
 * is also an index into current_. act and instructions read that stored list and do not ask the
 * delegate again.
 */
#include "app/shell/SetupModel.hpp"

#include "core/notifications/SetupHandoff.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace tolvan {

namespace SetupModelParts {

/// The status symbol and its colour: a green tick, an orange warning, a red cross.
std::pair<const char*, const char*> face(const std::string& status) {
    if (status == "ok")
        return {"checkmark.circle.fill", "#2f9e44"};
    if (status == "warning")
        return {"exclamationmark.triangle.fill", "#f08c00"};
    // Any status other than "ok" and "warning" lands here, so an unknown one looks as serious as
    // "blocked".
    return {"xmark.circle.fill", "#e03131"};
}

} // namespace SetupModelParts

SetupModel::SetupModel(WindowModels& owner, QObject* parent)
    : RowsModel({"checkID", "title", "detail", "status", "symbol", "colour", "fix"}, parent),
      owner_(owner) {}

void SetupModel::refresh(bool show) {
    // Without a delegate the list becomes empty, which also clears the rows of an earlier pass.
    current_ = checks ? checks() : std::vector<SetupCheck>{};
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
    // The rows are set before the sheet opens, so it opens on the new checks.
    if (show && blocked)
        setShowing(true);
}

void SetupModel::setShowing(bool showing) {
    if (showing == showing_)
        return;
    showing_ = showing;
    emit showingChanged();
}

void SetupModel::show() {
    refresh(false);
    setShowing(true);
}

void SetupModel::act(int row) {
    if (row < 0 || row >= static_cast<int>(current_.size()))
        return;
    // This refers into current_, which refresh replaces, so it must not be read after a refresh.
    // The branches below compare it first and refresh last.
    const std::string& action = current_[static_cast<std::size_t>(row)].action;
    if (action == "Try Again") {
        if (retryStartup)
            retryStartup();
        refresh(false);
    } else if (action == "Check Again") {
        refresh(false);
    }
}

std::string SetupModel::instructions() const {
    std::vector<SetupHandoff::SetupCheck> checks;
    // A status that checkStatus does not recognise is written as blocked, so the instructions do
    // not understate it.
    for (const SetupCheck& check : current_)
        checks.push_back(
            {check.title, check.detail,
             SetupHandoff::checkStatus(check.status).value_or(SetupHandoff::CheckStatus::blocked)});
    return SetupHandoff::setupInstructions(SetupHandoff::Device::from(owner_.fleet().thisDevice),
                                           checks);
}

void SetupModel::copyInstructions() const {
    QGuiApplication::clipboard()->setText(QString::fromStdString(instructions()));
}

} // namespace tolvan
