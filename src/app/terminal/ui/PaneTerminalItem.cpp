/*
 * Draws a terminal grid in a Qt Quick item and carries the user's input back to the pane. Setters
 * funnel into restart(), which binds the model's callbacks to the current machine and pane and
 * starts observing once the item is active and has room. Output flows from the model into the
 * shared view's screen; the drained callback shifts the marked text and asks for a frame, which
 * paint() reads straight from that screen. Keys and mouse events go the other way: the screen
 * encodes them as bytes and the model sends them. Font and room changes are gathered by one timer
 * before the pane is observed at a new grid.
 */
#include "app/terminal/ui/PaneTerminalItem.hpp"

#include "app/terminal/ui/ScreenFonts.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/machines/MachineState.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "app/fleet/ui/DesktopOpener.hpp"
#include "app/terminal/PaneTerminalView.hpp"
#include "app/terminal/TerminalModel.hpp"
#include "app/terminal/ui/TerminalPaneModel.hpp"
#include "core/daemon/client/DaemonClient.hpp"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlEngine>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolvan {

namespace {

/// The terminal key of a key without a character of its own, if it is one.
std::optional<TerminalKey> terminalKeyOf(int key) {
    // Both Enter keys give one terminal key, and Backtab gives plain tab: the shift it stands for
    // is put back by keyPressEvent.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return TerminalKey::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return TerminalKey::tab;
    case Qt::Key_Backspace:
        return TerminalKey::backspace;
    case Qt::Key_Escape:
        return TerminalKey::escape;
    case Qt::Key_Up:
        return TerminalKey::up;
    case Qt::Key_Down:
        return TerminalKey::down;
    case Qt::Key_Left:
        return TerminalKey::left;
    case Qt::Key_Right:
        return TerminalKey::right;
    case Qt::Key_Insert:
        return TerminalKey::insert;
    case Qt::Key_Delete:
        return TerminalKey::del;
    case Qt::Key_Home:
        return TerminalKey::home;
    case Qt::Key_End:
        return TerminalKey::end;
    case Qt::Key_PageUp:
        return TerminalKey::pageUp;
    case Qt::Key_PageDown:
        return TerminalKey::pageDown;
    default:
        break;
    }
    // This counts on TerminalKey listing f1 to f12 in order without gaps: F5 is four past Key_F1,
    // so it becomes f1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<TerminalKey>(static_cast<int>(TerminalKey::f1) + (key - Qt::Key_F1));
    return std::nullopt;
}

// The fields are filled by position: shift, alt, control. Other flags, such as keypad and meta,
// are dropped.
TerminalModifiers terminalModifiersOf(Qt::KeyboardModifiers modifiers) {
    return {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::AltModifier),
            modifiers.testFlag(Qt::ControlModifier)};
}

// Takes the colour as 0xRRGGBB: 0x336699 gives red 51, green 102, blue 153. Bits above the lowest
// 24 are ignored.
QColor cellColour(std::uint32_t rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

} // namespace

// measure() has to run before the view is made, because the view's cell size is taken from font_;
// the view then exists for the item's whole life, with or without a source, so view_ is used
// without a null check.
PaneTerminalItem::PaneTerminalItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton | Qt::MiddleButton | Qt::RightButton);
    setFlag(ItemAcceptsInputMethod, false);
    setActiveFocusOnTab(false);
    setOpaquePainting(true);
    measure();
    view_ = std::make_shared<PaneTerminalView>(QFontMetricsF(font_).horizontalAdvance(QChar('W')),
                                               QFontMetricsF(font_).lineSpacing());
    // The pane's own program decides about the mouse; these ask for button tracking in SGR form
    // until it does, so that clicks and drags reach it as reports.
    view_->screen().feed("\x1b[?1002h\x1b[?1006h");
    sizeToGrid();
    connect(this, &PaneTerminalItem::coloursChanged, this, [this] { redraw(); });
}

// The model is shared through model(), so another holder could keep it alive past the item; it is
// stopped here rather than left to its last owner.
PaneTerminalItem::~PaneTerminalItem() {
    if (model_)
        model_->stop();
}

QObject* PaneTerminalItem::source() const {
    return source_.data();
}

void PaneTerminalItem::setSource(QObject* source) {
    // An object of another type casts to null and is treated like no source at all.
    auto* model = qobject_cast<TerminalPaneModel*>(source);
    if (model == source_)
        return;
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = model;
    if (model) {
        connect(model, &TerminalPaneModel::machinesChanged, this,
                &PaneTerminalItem::machinesChanged);
        Fleet& fleet = model->fleet();
        // Each source gets a model of its own, since the model is built on that fleet's queue and
        // budget. The view stays the same one throughout.
        model_ = TerminalModel::make(fleet.mainQueue(), fleet.overview().budget());
        model_->setView(view_);
        model_->onChange = [this] {
            sizeToGrid();
            emit modelChanged();
        };
        model_->onDrained = [this] {
            followScrolledText();
            redraw();
        };
        // The view scrolled through the pane's scrollback: the marked text moved with it.
        model_->setOnScrolled([main = fleet.mainQueue(), self = QPointer<PaneTerminalItem>(this),
                               weak = std::weak_ptr<TerminalModel>(model_)](std::int64_t lines) {
            // The shift is applied later on the main queue. By then the item may be gone or have a
            // newer model, and lines scrolled in the old one must not move a mark made in the new.
            main->post([self, weak, lines] {
                if (self && weak.lock() == self->model_)
                    self->moveSelection(lines);
            });
        });
        // The view keeps a weak reference, so a wheel step that comes after the model has gone
        // does nothing.
        view_->onWheel = [weak = std::weak_ptr<TerminalModel>(model_)](int steps, int col,
                                                                       int row) {
            if (auto model = weak.lock())
                model->wheel(steps, col, row);
        };
    }
    emit inputsChanged();
    restart();
}

void PaneTerminalItem::setMachine(const QString& machine) {
    if (machine == machine_)
        return;
    machine_ = machine;
    emit inputsChanged();
    restart();
}

void PaneTerminalItem::setPane(const QString& pane) {
    if (pane == pane_)
        return;
    pane_ = pane;
    emit inputsChanged();
    restart();
}

void PaneTerminalItem::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    emit inputsChanged();
    // The observation is brought up to date first; then a keyboard request that came while the
    // item was inactive can be honoured.
    restart();
    takeKeyboardIfAsked();
}

void PaneTerminalItem::setFocusToken(int token) {
    if (token == focusToken_)
        return;
    focusToken_ = token;
    emit inputsChanged();
    takeKeyboardIfAsked();
}

void PaneTerminalItem::takeKeyboardIfAsked() {
    // The request and the item's showing arrive in either order; each request counts once,
    // when the item can take the keyboard.
    if (!active_ || focusToken_ == focusedToken_ || !isVisible() || !window())
        return;
    // Remembering the token makes the request count once. With token 3 set while hidden and 2
    // honoured last, showing the item takes the focus and stores 3; hiding and showing it again
    // leaves the focus alone.
    focusedToken_ = focusToken_;
    forceActiveFocus(Qt::OtherFocusReason);
}

void PaneTerminalItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    // Becoming visible and entering a window are two of the conditions a pending request waits
    // for, so either may be the one that completes them.
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        takeKeyboardIfAsked();
}

void PaneTerminalItem::setFontSize(double size) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(size > 0) || size == fontSize_)
        return;
    fontSize_ = size;
    refont();
}

void PaneTerminalItem::setFontFamily(const QString& family) {
    if (family == fontFamily_)
        return;
    fontFamily_ = family;
    refont();
}

// The order matters: the font is chosen first, the view's cell size is derived from it, the model
// measures against the view, and only then is the implicit size worked out. The timer exists once
// a room has been set; before that there is nothing to refit to.
void PaneTerminalItem::refont() {
    measure();
    view_->setCellSize(QFontMetricsF(font_).horizontalAdvance(QChar('W')),
                       QFontMetricsF(font_).lineSpacing());
    if (model_)
        model_->remeasure(*view_);
    sizeToGrid();
    emit inputsChanged();
    redraw();
    if (refitTimer_)
        refitTimer_->start();
}

void PaneTerminalItem::setRoom(const QSizeF& room) {
    if (room == room_)
        return;
    room_ = room;
    emit inputsChanged();
    // The first usable room starts the observation at once, without the timer's delay, as nothing
    // is being shown yet that could flicker through sizes.
    if (waitingForRoom_ && fittingGrid()) {
        restart();
        return;
    }
    if (!refitTimer_) {
        refitTimer_ = new QTimer(this);
        refitTimer_->setSingleShot(true);
        refitTimer_->setInterval(150);
        connect(refitTimer_, &QTimer::timeout, this, &PaneTerminalItem::refit);
    }
    // Starting a running timer begins its 150 ms again, so a stream of sizes during a window
    // resize leads to one refit after the last of them.
    refitTimer_->start();
}

std::optional<std::pair<int, int>> PaneTerminalItem::fittingGrid() const {
    // An unset QSizeF has negative sides, so it counts as no room here, as does a side of zero.
    if (!(room_.width() > 0) || !(room_.height() > 0))
        return std::nullopt;
    return view_->gridFitting({room_.width(), room_.height()});
}

// Several different rooms can hold the same grid: if the size grew by less than a cell, the grids
// compare equal and the pane is left undisturbed.
void PaneTerminalItem::refit() {
    if (observing_ && !waitingForRoom_ && model_ && fittingGrid() != model_->shownAt())
        model_->reshow(fittingGrid());
}

QString PaneTerminalItem::status() const {
    return model_ && model_->status() ? QString::fromStdString(*model_->status()) : QString();
}

QString PaneTerminalItem::screenText() const {
    return QString::fromStdString(view_->screen().text());
}

int PaneTerminalItem::cols() const {
    return view_->screen().cols();
}

int PaneTerminalItem::rows() const {
    return view_->screen().rows();
}

QString PaneTerminalItem::selectedText() const {
    return selection_ ? QString::fromStdString(selection_->text(view_->screen())) : QString();
}

// Both ends move by the same amount, so the mark keeps its shape. Rows may become negative while
// part of the mark is still on the grid; text() and paint() cut that part off.
void PaneTerminalItem::moveSelection(std::int64_t rows) {
    if (!selection_ || rows == 0)
        return;
    const auto moved = [rows](int row) {
        // The sum is made in 64 bits and limited before the cast, so a huge scroll cannot overflow
        // the int row.
        return static_cast<int>(std::clamp<std::int64_t>(row + rows, -1000000, 1000000));
    };
    selection_->anchor.row = moved(selection_->anchor.row);
    selection_->extent.row = moved(selection_->extent.row);
    // The mark goes when no row of it is left: rows 2 to 4 moved by -5 become -3 to -1 and are
    // dropped, while moved by -3 they become -1 to 1 and stay.
    if (selection_->last().row < 0 || selection_->first().row >= view_->screen().rows())
        selection_.reset();
    redraw();
}

void PaneTerminalItem::followScrolledText() {
    const std::uint64_t off = view_->screen().scrolledOff();
    // The stored count is renewed even without a mark, so a later mark does not inherit old
    // scrolling. From 100 to 103 the difference is 3 and the mark moves up 3 rows. A count that
    // went back to zero wraps to a huge unsigned value, which the limit turns into a move that
    // takes the mark off the grid.
    const std::uint64_t moved = off - std::exchange(scrolledOff_, off);
    moveSelection(-static_cast<std::int64_t>(std::min<std::uint64_t>(moved, 1000000)));
}

void PaneTerminalItem::copySelection() {
    const QString text = selectedText();
    // Without marked text the clipboard keeps what it holds.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

namespace {

// The modifiers are compared as a whole, so Ctrl+Shift+F is not the find key and goes on to the
// pane.
bool isFindKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_F && key->modifiers() == Qt::ControlModifier;
}

bool isCopyKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_C && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

bool PaneTerminalItem::event(QEvent* event) {
    // The window's own Ctrl+F (the sidebar's search) yields to the terminal's while it has the
    // keyboard; Ctrl+Shift+C is the terminal's copy, never a Ctrl+C for the pane.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isFindKey(key) || isCopyKey(key)) {
            // Accepting the override makes Qt deliver the key as an ordinary press instead of
            // firing the shortcut; keyPressEvent then acts on it.
            event->accept();
            return true;
        }
    }
    return QQuickPaintedItem::event(event);
}

// The size is rounded to a whole number and is at least 1: 13.5 becomes 14, and 0.3 becomes 1
// rather than 0.
void PaneTerminalItem::measure() {
    font_ =
        ScreenFonts::terminal(std::max(1, static_cast<int>(std::lround(fontSize_))), fontFamily_);
}

std::string PaneTerminalItem::machineInstance() const {
    if (!source_)
        return {};
    MachineState* state = source_->fleet().machine(machine_.toStdString());
    return state ? state->instanceID() : std::string();
}

// Runs after any change of source, machine, pane or activity. The callbacks are set anew each time
// because they capture the machine and pane by value; setting them before start() means no input
// or link goes to the previous pane.
void PaneTerminalItem::restart() {
    if (!model_)
        return;
    if (!active_ || machine_.isEmpty() || pane_.isEmpty()) {
        // observing_ is also true while the item waits for its room, so stop() may reach a model
        // that has not been started yet.
        if (observing_)
            model_->stop();
        observing_ = false;
        waitingForRoom_ = false;
        return;
    }
    Fleet& fleet = source_->fleet();
    const std::string machine = machine_.toStdString();
    const std::string pane = pane_.toStdString();
    // Typed text travels as a durable input command of the machine, like every other key the
    // app sends to a pane.
    model_->setOnInput([main = fleet.mainQueue(), fleet = &fleet,
                        weak = std::weak_ptr<TerminalModel>(model_), machine,
                        pane](const std::string& text) {
        // The command is run from the main queue, and text still queued when its model is gone is
        // dropped.
        main->post([fleet, weak, machine, pane, text] {
            if (weak.lock())
                fleet->run(machine, CommandActions::Input{pane, text, {}, std::nullopt});
        });
    });
    // A link followed on the screen is the agent's link: it goes through the fleet's router
    // (the app's browser, and a forward to the machine for its localhost), as the conversation's
    // links do; without a router the system's browser opens it, and a desktop without one says
    // so on screen.
    model_->onOpenLink = [fleet = &fleet, alive = fleet.alive(), machine,
                          pane](const std::string& url) {
        // The fleet is captured as a plain pointer, so its alive token is checked before the
        // pointer is used.
        if (!alive.lock())
            return;
        if (fleet->openLink)
            fleet->openLink(url, AgentRef{machine, pane});
        else
            DesktopOpener::openOrSay(*fleet, url);
    };
    MachineState* state = fleet.machine(machine);
    // Kept for machinesChanged() to compare with. A machine not known yet leaves it empty, so its
    // later appearance with an identity counts as a change and starts the observation again.
    instance_ = state ? state->instanceID() : std::string();
    observing_ = true;
    // Before its first layout the terminal has no room yet: it observes once it has one, at the
    // grid the room holds, rather than at the pane's old size first and then again.
    if (!fittingGrid()) {
        waitingForRoom_ = true;
        return;
    }
    waitingForRoom_ = false;
    // An unknown machine gives the model a null client; the pane is still recorded as observed, so
    // machinesChanged() can retry.
    model_->start(state ? std::make_shared<DaemonClient>(state->opener()) : nullptr, pane,
                  fittingGrid());
}

void PaneTerminalItem::machinesChanged() {
    // The signal covers every machine, so the observation is interrupted only when this one's
    // identity differs from the one it was started with.
    if (observing_ && machineInstance() != instance_)
        restart();
}

void PaneTerminalItem::sizeToGrid() {
    TerminalSize size;
    if (model_ && model_->gridSize()) {
        size = *model_->gridSize();
    } else {
        // Until the first frame says how the pane is drawn, the grid's size at this font.
        int cols = model_ ? model_->cols() : 80;
        int rows = model_ ? model_->rows() : 24;
        // With cells of 8 by 16, 80 columns and 24 rows give 659.2 by 395.52, the grid plus 3
        // percent.
        size = {view_->cellWidth() * cols * 1.03, view_->cellHeight() * rows * 1.03};
    }
    setImplicitSize(size.width, size.height);
}

void PaneTerminalItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    view_->setFrameSize({newGeometry.width(), newGeometry.height()});
    // A mere move leaves the cells as they are, so it is not noted as drawing.
    if (newGeometry.size() != oldGeometry.size())
        polish(); // a new size is drawn afresh
}

// update() asks for paint(), and polish() asks for updatePolish(), where the drawing is noted for
// the meter; both are needed for a frame to be drawn and counted.
void PaneTerminalItem::redraw() {
    update();
    polish();
}

void PaneTerminalItem::updatePolish() {
    QQuickPaintedItem::updatePolish();
    // Called on the main thread right before the frame that draws the cells, whichever thread
    // then paints them: the meter names the drawing in the pass it costs.
    MainThreadMeter::note("terminal.draw");
}

// Paints in layers: the ground, the cells, the mark, then the cursor. The mark and the focused
// cursor are translucent, so the text below stays readable.
void PaneTerminalItem::paint(QPainter* painter) {
    painter->fillRect(QRectF(0, 0, width(), height()), background_);
    const TerminalScreen& screen = view_->screen();
    const double cw = view_->cellWidth();
    const double ch = view_->cellHeight();
    const double ascent = QFontMetricsF(font_).ascent();
    QFont bold = font_;
    bold.setBold(true);
    for (int row = 0; row < screen.rows(); ++row) {
        for (int col = 0; col < screen.cols(); ++col) {
            TerminalCell cell = screen.cell(row, col);
            QColor fg = cell.defaultForeground ? foreground_ : cellColour(cell.foreground);
            QColor bg = cell.defaultBackground ? background_ : cellColour(cell.background);
            // The swap comes before the faint blend and the ground test, so both work on the
            // colours as they are seen.
            if (cell.reverse)
                std::swap(fg, bg);
            // Faint text is the ink halfway to the ground it stands on.
            if (cell.faint)
                fg = QColor::fromRgbF((fg.redF() + bg.redF()) / 2, (fg.greenF() + bg.greenF()) / 2,
                                      (fg.blueF() + bg.blueF()) / 2);
            QRectF box(col * cw, row * ch, cw * cell.width, ch);
            // The whole item is already filled with the ground colour, so only cells of another
            // colour need a box.
            if (bg != background_)
                painter->fillRect(box, bg);
            if (!cell.text.empty() && cell.text != " ") {
                painter->setFont(cell.bold ? bold : font_);
                painter->setPen(fg);
                // drawText places the baseline, not the top, hence the ascent added to the row's
                // top edge.
                painter->drawText(QPointF(box.left(), box.top() + ascent),
                                  QString::fromStdString(cell.text));
            }
            if (cell.underline)
                painter->fillRect(QRectF(box.left(), box.bottom() - 1, box.width(), 1), fg);
            // The box and glyph of a wide character already cover the next column; drawing that
            // cell too would paint its background over the right half.
            if (cell.width == 2)
                ++col;
        }
    }
    if (selection_) {
        QColor marked = caret_;
        marked.setAlphaF(0.35);
        const TerminalCellPoint first = selection_->first();
        const TerminalCellPoint last = selection_->last();
        for (int row = std::max(0, first.row); row <= last.row && row < screen.rows(); ++row) {
            // When scrolling has taken the first marked row above the grid, row 0 is not that row
            // and is marked from column 0. The columns are limited because a drag can leave the
            // grid sideways.
            const int from = row == first.row ? std::max(0, first.col) : 0;
            const int to =
                row == last.row ? std::min(last.col, screen.cols() - 1) : screen.cols() - 1;
            // A drag begun right of the grid can leave an empty span: from 90 to 79 on 80 columns
            // draws nothing in that row.
            if (to >= from)
                painter->fillRect(QRectF(from * cw, row * ch, (to - from + 1) * cw, ch), marked);
        }
    }
    if (view_->showsCursor()) {
        QRectF cursor(screen.cursorCol() * cw, screen.cursorRow() * ch, cw, ch);
        QColor caret = caret_;
        if (hasActiveFocus()) {
            caret.setAlphaF(0.6);
            painter->fillRect(cursor, caret);
        } else {
            painter->setPen(caret);
            // The half-pixel inset keeps the one-pixel outline inside the cell.
            painter->drawRect(cursor.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
}

void PaneTerminalItem::keyPressEvent(QKeyEvent* event) {
    if (isFindKey(event)) {
        emit findRequested();
        event->accept();
        return;
    }
    if (isCopyKey(event)) {
        copySelection();
        event->accept();
        return;
    }
    // Find and copy are handled above this check, so they work on the text still shown when no
    // pane is observed.
    if (!model_ || !observing_) {
        event->ignore();
        return;
    }
    TerminalScreen& screen = view_->screen();
    // Shift+Page Up and Down page through the pane's scrollback, as a terminal's own keys do;
    // the program in the pane never sees them.
    if ((event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
        // A page is one row less than the grid, so 24 rows give 23 steps, and a grid of one row
        // still gives 1. Positive steps go up.
        const int page = std::max(1, screen.rows() - 1);
        model_->wheel(event->key() == Qt::Key_PageUp ? page : -page, 1, 1);
        event->accept();
        return;
    }
    TerminalModifiers modifiers = terminalModifiersOf(event->modifiers());
    std::string bytes;
    if (std::optional<TerminalKey> key = terminalKeyOf(event->key())) {
        if (event->key() == Qt::Key_Backtab)
            modifiers.shift = true;
        bytes = screen.typeKey(*key, modifiers);
    } else if (modifiers.ctrl && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        // Built from the key code, because with Ctrl held the event's text is a control character
        // or empty: Ctrl+C gives 'a' + 2, which is 'c', with the control modifier left to the
        // screen to encode.
        bytes = screen.typeCharacter(U'a' + (event->key() - Qt::Key_A), modifiers);
    } else {
        // The characters the key typed, with shift already applied by the keyboard layout.
        modifiers.shift = false;
        // toUcs4() joins surrogate pairs, so a character outside the basic plane is typed once.
        // Control characters and DEL are already the byte to send and bypass the screen.
        for (char32_t c : event->text().toUcs4()) {
            if (c < 0x20 || c == 0x7F)
                bytes += static_cast<char>(c);
            else
                bytes += screen.typeCharacter(c, modifiers);
        }
    }
    // A modifier pressed alone gives no bytes; ignoring the event lets the parent items have it.
    if (bytes.empty()) {
        event->ignore();
        return;
    }
    model_->send(bytes);
    emit typed();
    event->accept();
}

// For mouse reports: positions above the grid count as row 0, and the upper limit keeps the cast
// within int. With cells 16 high, y = 40 is row 2.
int PaneTerminalItem::rowAt(double y) const {
    return static_cast<int>(std::clamp(y / view_->cellHeight(), 0.0, 1e6));
}

int PaneTerminalItem::colAt(double x) const {
    return static_cast<int>(std::clamp(x / view_->cellWidth(), 0.0, 1e6));
}

// For marks and links, which need to know when a position is outside the grid: floor turns y = -5
// into row -1, where a plain cast would give row 0. TerminalSelection::text() and linkAt() deal
// with such cells themselves.
TerminalCellPoint PaneTerminalItem::cellAt(QPointF position) const {
    return {static_cast<int>(std::floor(position.y() / view_->cellHeight())),
            static_cast<int>(std::floor(position.x() / view_->cellWidth()))};
}

// The cases are tried in order: a Ctrl+click for a link, then the start of a mark, then a report
// to the program. The first that applies consumes the press.
void PaneTerminalItem::mousePressEvent(QMouseEvent* event) {
    forceActiveFocus(Qt::MouseFocusReason);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->button() == Qt::LeftButton && modifiers == Qt::ControlModifier) {
        // Opening a link is the app's, not the pane's: no report reaches the program.
        if (auto link = TerminalLinks::linkAt(view_->screen(), cellAt(event->position()))) {
            QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
            if (url.isValid()) {
                const std::string address = url.toString().toStdString();
                if (model_ && model_->onOpenLink)
                    model_->onOpenLink(address);
                else if (source_)
                    DesktopOpener::openOrSay(source_->fleet(), address);
                else
                    DesktopOpener::open(address, [] {});
            }
        }
        // A Ctrl+click that hits no link is consumed as well, matching the release, which is
        // swallowed without looking for a link.
        event->accept();
        return;
    }
    // Any press that gets this far, with whichever button, removes the old mark before it starts a
    // new one or is reported.
    if (selection_) {
        selection_.reset();
        redraw();
    }
    if (event->button() == Qt::LeftButton &&
        (modifiers == Qt::ShiftModifier || !view_->screen().reportsMouse())) {
        selecting_ = true;
        // Both ends start on the same cell, and since both are included, a click without a drag
        // marks that one cell.
        selection_ = TerminalSelection{cellAt(event->position()), cellAt(event->position())};
        redraw();
        event->accept();
        return;
    }
    // Three buttons are accepted by the item, so the last branch is the right one.
    int button = event->button() == Qt::LeftButton     ? 1
                 : event->button() == Qt::MiddleButton ? 2
                                                       : 3;
    std::string bytes = view_->screen().mouseButton(button, true, rowAt(event->position().y()),
                                                    colAt(event->position().x()),
                                                    terminalModifiersOf(event->modifiers()));
    if (model_ && observing_ && !bytes.empty())
        model_->send(bytes);
    emit typed();
    event->accept();
}

void PaneTerminalItem::mouseMoveEvent(QMouseEvent* event) {
    if (selecting_ && selection_) {
        TerminalCellPoint extent = cellAt(event->position());
        // Moves within one cell leave the mark unchanged and need no new frame.
        if (extent != selection_->extent) {
            selection_->extent = extent;
            redraw();
        }
        event->accept();
        return;
    }
    std::string bytes =
        view_->screen().mouseMove(rowAt(event->position().y()), colAt(event->position().x()),
                                  terminalModifiersOf(event->modifiers()));
    if (model_ && observing_ && !bytes.empty())
        model_->send(bytes);
    event->accept();
}

void PaneTerminalItem::mouseReleaseEvent(QMouseEvent* event) {
    if (selecting_) {
        selecting_ = false;
        // Scrolled output may have dropped the mark in mid-drag. The release is still consumed,
        // since the program was never told of the press.
        if (selection_) {
            selection_->extent = cellAt(event->position());
            redraw();
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ControlModifier) {
        event->accept(); // the release of a link's click
        return;
    }
    int button = event->button() == Qt::LeftButton     ? 1
                 : event->button() == Qt::MiddleButton ? 2
                                                       : 3;
    std::string bytes = view_->screen().mouseButton(button, false, rowAt(event->position().y()),
                                                    colAt(event->position().x()),
                                                    terminalModifiersOf(event->modifiers()));
    if (model_ && observing_ && !bytes.empty())
        model_->send(bytes);
    emit typed();
    event->accept();
}

void PaneTerminalItem::wheelEvent(QWheelEvent* event) {
    TerminalWheelEvent wheel;
    wheel.x = event->position().x();
    wheel.y = event->position().y();
    // Touchpads and similar devices report pixels, which are passed on as precise. Otherwise the
    // angle is used, where 120 is one notch: 240 gives 2 steps.
    if (!event->pixelDelta().isNull()) {
        wheel.precise = true;
        wheel.dx = event->pixelDelta().x();
        wheel.dy = event->pixelDelta().y();
    } else {
        wheel.dx = event->angleDelta().x() / 120.0;
        wheel.dy = event->angleDelta().y() / 120.0;
    }
    // While no pane is observed the view is not asked at all, and the unaccepted event is left to
    // the items around, such as a scrolling parent.
    event->setAccepted(observing_ && view_->handleWheel(wheel));
}

} // namespace tolvan

#include "moc_PaneTerminalItem.cpp"
