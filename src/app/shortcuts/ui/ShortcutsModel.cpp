#include "app/shortcuts/ui/ShortcutsModel.hpp"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

namespace tolvan {

namespace ShortcutsModelParts {

/// The unshifted key of a shifted symbol on the US layout; 0 for any other key.
char unshifted(int key) {
    static const std::pair<char, char> pairs[] = {
        {'!', '1'},  {'@', '2'}, {'#', '3'},  {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
        {'*', '8'},  {'(', '9'}, {')', '0'},  {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
        {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'}};
    for (const auto& [symbol, base] : pairs)
        if (key == symbol)
            return base;
    return 0;
}

std::optional<std::string> namedKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return "enter";
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return "tab";
    case Qt::Key_Space:
        return "space";
    case Qt::Key_Escape:
        return "esc";
    case Qt::Key_Backspace:
        return "backspace";
    case Qt::Key_Left:
        return "left";
    case Qt::Key_Right:
        return "right";
    case Qt::Key_Down:
        return "down";
    case Qt::Key_Up:
        return "up";
    default:
        return std::nullopt;
    }
}

QString qtext(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace ShortcutsModelParts

using namespace ShortcutsModelParts;

KeyPress keyPressOf(int key, Qt::KeyboardModifiers modifiers, const QString& typed) {
    KeyPress press;
    press.ctrl = modifiers.testFlag(Qt::ControlModifier);
    press.alt = modifiers.testFlag(Qt::AltModifier);
    press.shift = modifiers.testFlag(Qt::ShiftModifier);
    press.cmd = modifiers.testFlag(Qt::MetaModifier);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        press.functionKey = key - Qt::Key_F1 + 1;
        return press;
    }
    if ((press.namedKey = namedKey(key)))
        return press;
    // Qt names a printable key by the character it types with shift applied (Key_Exclam for
    // shift+1) and a letter by its capital; control keeps the typed text from telling either.
    if (key < 0x20 || key > 0x10ffff || (key >= 0x7f && key < 0xa0))
        return press;
    char32_t code = char32_t(key);
    QString character = QString::fromUcs4(&code, 1);
    if (char base = unshifted(key); base && press.shift) {
        press.plain = std::string(1, base);
        press.shifted = character.toStdString();
    } else {
        press.plain = character.toLower().toStdString();
        QString shifted = typed.size() == 1 && typed[0].isPrint() ? typed : character;
        press.shifted = (press.shift ? shifted : character.toUpper()).toStdString();
    }
    return press;
}

ShortcutsModel::ShortcutsModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet),
      controller_(std::make_unique<PanexShortcuts>(fleet, PanexKeymap(), fleet.mainQueue())) {
    controller_->onChange = [this] {
        ++revision_;
        emit changed();
    };
    // The platform's parts of some actions.
    controller_->openFile = [](const std::string& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(qtext(path)));
    };
    controller_->paste = [] {
        // Straight to the focused item: the key monitor, which reads keys at the windows,
        // does not see it again.
        if (QObject* focus = QGuiApplication::focusObject()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "\x16");
            QCoreApplication::sendEvent(focus, &press);
        }
    };
    controller_->hideApp = [] {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible())
                window->showMinimized();
    };
}

ShortcutsModel::~ShortcutsModel() {
    if (monitoring_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

QString ShortcutsModel::hint() const {
    return qtext(controller_->hintText().value_or(""));
}

QVariantList ShortcutsModel::helpSections() const {
    QVariantList sections;
    for (const auto& section : PanexShortcuts::helpSections(controller_->helpRows())) {
        QVariantList rows;
        for (const auto& row : section.rows)
            rows.push_back(QVariantMap{{"keys", qtext(row.keys)},
                                       {"name", qtext(row.name)},
                                       {"terminal", row.place == ShortcutPlace::terminal}});
        sections.push_back(QVariantMap{{"header", qtext(section.header)}, {"rows", rows}});
    }
    return sections;
}

QString ShortcutsModel::popupTitle() const {
    const auto& popup = controller_->popup();
    return popup ? qtext(popup->title) : QString();
}

QString ShortcutsModel::popupMachine() const {
    const auto& popup = controller_->popup();
    return popup ? qtext(popup->ref.machine) : QString();
}

QString ShortcutsModel::popupPane() const {
    const auto& popup = controller_->popup();
    return popup ? qtext(popup->ref.pane) : QString();
}

QString ShortcutsModel::unlessClaimed(const QString& sequence, int) const {
    QKeySequence keys(sequence);
    if (keys.isEmpty())
        return sequence;
    QKeyCombination combination = keys[0];
    KeyPress press = keyPressOf(combination.key(), combination.keyboardModifiers(), QString());
    if (auto alternatives = press.alternatives())
        if (controller_->claimsDirect(alternatives->front()))
            return {};
    return sequence;
}

QObject* ShortcutsModel::installKeyMonitor() {
    if (!monitoring_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        monitoring_ = true;
    }
    return this;
}

bool ShortcutsModel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    // A modal window (a dialog asking a question) keeps its keys.
    if (QGuiApplication::modalWindow() != nullptr)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    KeyPress press = keyPressOf(key->key(), key->modifiers(), key->text());
    if (event->type() == QEvent::ShortcutOverride) {
        // Asked of the focused object before the menus' shortcuts are tried: a key the
        // controller takes (a prefix, the key after it, a claimed direct key) is kept from the
        // menus so that it arrives as a key press. This only asks; nothing changes.
        if (!controller_->wouldConsume(press))
            return false;
        key->accept();
        return true;
    }
    // A key press is delivered to its window and then passed on to items; it is handled once,
    // at the window.
    if (!watched->isWindowType())
        return false;
    return controller_->handle(press);
}

} // namespace tolvan

#include "moc_ShortcutsModel.cpp"
