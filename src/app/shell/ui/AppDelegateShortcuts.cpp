// The app's half of the multiplexer keys: the three dialogs the controller asks through, the
// reload hook, the key map import and the key monitor.

#include "app/shell/ui/AppDelegate.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/MainQueue.hpp"
#include "app/shell/MachineManager.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/shortcuts/ui/ShortcutsModel.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

namespace tolvan {

namespace AppDelegateShortcutsParts {

QString dialogText(const std::string& value) {
    return QString::fromStdString(value);
}

/// A modal dialog of a message, an optional field and two buttons, the first the affirmative.
bool ask(const std::string& message, QWidget* field, const QString& yes) {
    QDialog dialog;
    dialog.setWindowTitle("Tolvan");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(dialogText(message)));
    if (field)
        layout->addWidget(field);
    auto* buttons = new QDialogButtonBox;
    QPushButton* accept = buttons->addButton(yes, QDialogButtonBox::AcceptRole);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    // Being the default button, it is also what Return presses, even while the text field has the
    // focus.
    accept->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (field)
        field->setFocus();
    // exec() runs its own event loop until the dialog closes, so the caller waits here while other
    // events go on being handled. Escape and the window's close button count as Cancel and give
    // false.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace AppDelegateShortcutsParts

using namespace AppDelegateShortcutsParts;

void AppDelegate::installShortcuts(const std::string& hub) {
    PanexShortcuts& keys = windowModels_->shortcuts().controller();
    keys.confirm = [](const std::string& message) { return ask(message, nullptr, "Close"); };
    keys.askName = [](const std::string& title,
                      const std::string& initial) -> std::optional<std::string> {
        auto* field = new QLineEdit(dialogText(initial));
        field->setFixedSize(280, 24);
        if (!ask(title, field, "Rename"))
            return std::nullopt;
        // Blanks around the name go; line ends stay.
        std::string name = field->text().toStdString();
        // Only spaces and tabs count as blanks: "  build \t" becomes "build". A name of nothing
        // but blanks ends up empty and is answered like a cancelled dialog, so the controller is
        // not handed an empty name.
        auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (!name.empty() && blank(name.front()))
            name.erase(name.begin());
        while (!name.empty() && blank(name.back()))
            name.pop_back();
        return name.empty() ? std::nullopt : std::optional(name);
    };
    keys.choose = [](const std::string& title,
                     const std::vector<std::string>& labels) -> std::optional<std::size_t> {
        auto* list = new QComboBox;
        // Items go in by the order of the labels, so a row's index in the box is also its position
        // in `labels`, which is what the controller gets back.
        for (const std::string& label : labels)
            list->addItem(dialogText(label));
        list->setFixedSize(320, 26);
        if (!ask(title, list, "Open") || list->currentIndex() < 0)
            return std::nullopt;
        return static_cast<std::size_t>(list->currentIndex());
    };
    std::weak_ptr<bool> alive = alive_;
    // The controller keeps this hook, so it holds only a weak token and does nothing once the
    // delegate's token is gone. The hub is copied in, and each reload reads the same one.
    keys.onReload = [this, alive, hub] {
        if (alive.lock())
            importPanexConfig(hub);
    };
    // This returns before the configuration has been read: the monitor below may be installed
    // while the controller still has its earlier key map.
    importPanexConfig(hub);
    windowModels_->shortcuts().installKeyMonitor();
}

void AppDelegate::importPanexConfig(const std::string& hub) {
    // Read here, before the thread starts, so the worker carries a plain bool and does not touch
    // the fleet or its configuration.
    bool import = fleet_->config().boolValue("general.import_panex_config");
    std::weak_ptr<bool> alive = alive_;
    // Held weakly so that a slow read does not keep the queue alive; if the queue has gone by the
    // time the text arrives, the result is dropped.
    std::weak_ptr<MainQueue> main = main_;
    std::thread([this, alive, main, hub, import] {
        std::optional<std::string> text =
            import ? MachineManager::panexConfigText(hub) : std::nullopt;
        if (auto queue = main.lock())
            queue->post([this, alive, text] {
                // Checked when the posted block runs rather than on the worker, since the delegate
                // may have gone during the read or while the block waited in the queue.
                if (!alive.lock() || !windowModels_)
                    return;
                // No text means either that the import is switched off or that none could be had
                // from the hub. Both set a default key map, so switching the setting off and
                // reloading also removes keys imported earlier.
                windowModels_->shortcuts().controller().setKeymap(
                    text ? PanexKeymap(std::string_view(*text)) : PanexKeymap());
            });
    }).detach();
}

} // namespace tolvan
