#pragma once
// The set-up checklist as the main window shows it: the checks of the last pass, each with the
// button that fixes it, and whether the sheet is open. What each check says is decided by the
// delegate, which knows the machine manager and the daemon service; this model keeps the list,
// runs the checks' actions and writes the copyable set-up instructions.
//
// Threads: main thread only.

#include "app/shell/ui/WindowModels.hpp"

#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// One row of the set-up checklist.
struct SetupCheck {
    std::string id;
    std::string title;
    std::string detail;
    /// "ok", "warning" or "blocked".
    std::string status;
    /// The button's title ("Try Again", "Check Again", "Install", "Update", "Open System
    /// Settings"); empty: no button.
    std::string action;
    /// The multiplexer's name of the integration an "Install" or "Update" sets up.
    std::string target;
    bool operator==(const SetupCheck&) const = default;
};

class SetupModel : public RowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    /// Whether this build's cloud store is on: only then does the sheet offer the phone app,
    /// which reaches this computer through the store.
    Q_PROPERTY(bool cloudStore READ cloudStore NOTIFY cloudStoreChanged)
public:
    SetupModel(WindowModels& owner, QObject* parent);

    /// Makes the checks of one pass; unset: no checks.
    std::function<std::vector<SetupCheck>()> checks;
    /// The checks that wait on slow answers (the multiplexer's), run on a thread of their own
    /// after `checks`; their rows join the list when they come. Unset: none.
    std::function<std::vector<SetupCheck>()> probes;
    /// Hands the probes' rows to the main thread (any thread); unset: Qt's event loop.
    std::function<void(std::function<void()>)> post;
    /// Starts the hub start-up again ("Try Again").
    std::function<void()> retryStartup;
    /// Opens where the check's problem is fixed ("Open System Settings"); nothing or the
    /// failure's sentence.
    std::function<std::optional<std::string>(const SetupCheck&)> openSystemSettings;
    /// Installs or updates an integration ("Install", "Update"); `done` gets nothing or the
    /// failure's text, on the main thread.
    std::function<void(const SetupCheck&, std::function<void(std::optional<std::string>)> done)>
        install;

    /// A check pass; with `show`, a blocked check opens the sheet (a pass never closes it).
    void refresh(bool show);
    const std::vector<SetupCheck>& current() const { return current_; }
    bool showing() const { return showing_; }
    /// The last failure of an integration's install, as a sentence; empty when there is none.
    QString problem() const { return problem_; }
    void setShowing(bool showing);
    bool cloudStore() const { return cloudStore_; }
    void setCloudStore(bool on);
    /// The plain-text instructions for whoever helps the user: this device and its checks.
    std::string instructions() const;

    /// A pass, then the sheet opens.
    Q_INVOKABLE void show();
    Q_INVOKABLE void checkAgain() { refresh(false); }
    /// Runs the action of the check in that row.
    Q_INVOKABLE void act(int row);
    Q_INVOKABLE void copyInstructions() const;

signals:
    void showingChanged();
    void problemChanged();
    void cloudStoreChanged();

private:
    void present(std::vector<SetupCheck> checks, bool open);
    WindowModels& owner_;
    std::vector<SetupCheck> current_;
    bool showing_ = false;
    bool cloudStore_ = false;
    QString problem_;
    /// Raised by every pass: a pass's slow rows join only the list of the latest pass.
    long generation_ = 0;
};

} // namespace tolvan
