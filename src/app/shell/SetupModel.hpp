#pragma once
// The set-up checklist as the main window shows it: the checks of the last pass, each with the
// button that fixes it, and whether the sheet is open. What each check says is decided by the
// delegate, which knows the machine manager and the daemon service; this model keeps the list,
// runs the checks' actions and writes the copyable set-up instructions.
//
// Threads: main thread only.

#include "app/shell/WindowModels.hpp"

#include <functional>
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
    /// The button's title ("Try Again", "Check Again"); empty: no button.
    std::string action;
    bool operator==(const SetupCheck&) const = default;
};

class SetupModel : public RowsModel {
    Q_OBJECT
    Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)
public:
    SetupModel(WindowModels& owner, QObject* parent);

    /// Makes the checks of one pass; unset: no checks.
    std::function<std::vector<SetupCheck>()> checks;
    /// Starts the hub start-up again ("Try Again").
    std::function<void()> retryStartup;

    /// A check pass; with `show`, a blocked check opens the sheet (a pass never closes it).
    void refresh(bool show);
    const std::vector<SetupCheck>& current() const { return current_; }
    bool showing() const { return showing_; }
    void setShowing(bool showing);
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

private:
    WindowModels& owner_;
    std::vector<SetupCheck> current_;
    bool showing_ = false;
};

} // namespace tolvan
