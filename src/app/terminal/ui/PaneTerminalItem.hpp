#pragma once
// The pane's live terminal in the window: draws the emulator's cells of a PaneTerminalView,
// starts and stops the pane's TerminalModel as the item is made active, inactive or pointed at
// another pane, and turns keys, clicks and the wheel into bytes and wheel steps for the pane.
// Its implicit size is the size that shows the pane's whole grid. A drag with Shift held (or any
// drag while the program asks for no mouse reports) marks text, which Ctrl+Shift+C copies; a
// Ctrl+click on a web address opens it; Ctrl+F asks for the search of the recent output.
//
// Threads: the main thread only (the model's own threads stay inside the model).

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "app/terminal/TerminalSelection.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace tolvan {

class PaneTerminalView;
class TerminalModel;
class TerminalPaneModel;

class PaneTerminalItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(PaneTerminal)
    Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY inputsChanged)
    Q_PROPERTY(QString machine READ machine WRITE setMachine NOTIFY inputsChanged)
    Q_PROPERTY(QString pane READ pane WRITE setPane NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    Q_PROPERTY(int focusToken READ focusToken WRITE setFocusToken NOTIFY inputsChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY inputsChanged)
    // The family the user chose for screen text; one not installed gives the desktop's fixed font.
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY inputsChanged)
    // The font the cells are drawn in.
    Q_PROPERTY(QFont font READ font NOTIFY inputsChanged)
    // The space the terminal is shown in: the pane is observed as shown at the grid that fills
    // it, so the multiplexer sizes the pane to it.
    Q_PROPERTY(QSizeF room READ room WRITE setRoom NOTIFY inputsChanged)
    Q_PROPERTY(QColor foreground MEMBER foreground_ NOTIFY coloursChanged)
    Q_PROPERTY(QColor background MEMBER background_ NOTIFY coloursChanged)
    Q_PROPERTY(QColor caret MEMBER caret_ NOTIFY coloursChanged)
    Q_PROPERTY(QString status READ status NOTIFY modelChanged)
    Q_PROPERTY(int cols READ cols NOTIFY modelChanged)
    Q_PROPERTY(int rows READ rows NOTIFY modelChanged)
public:
    explicit PaneTerminalItem(QQuickItem* parent = nullptr);
    ~PaneTerminalItem() override;

    QObject* source() const;
    void setSource(QObject* source);
    QString machine() const { return machine_; }
    void setMachine(const QString& machine);
    QString pane() const { return pane_; }
    void setPane(const QString& pane);
    /// While active the pane is observed; inactive, the observation stops.
    bool active() const { return active_; }
    void setActive(bool active);
    /// A new value asks the terminal to take the keyboard.
    int focusToken() const { return focusToken_; }
    void setFocusToken(int token);
    double fontSize() const { return fontSize_; }
    void setFontSize(double size);
    QString fontFamily() const { return fontFamily_; }
    void setFontFamily(const QString& family);
    QFont font() const { return font_; }
    QSizeF room() const { return room_; }
    void setRoom(const QSizeF& room);
    /// The model's status line; empty while frames arrive.
    QString status() const;
    /// The grid shown.
    int cols() const;
    int rows() const;

    /// The emulator's text, row by row (what a reader of the screen sees).
    QString screenText() const;
    /// The model behind the item (it lives as long as the item's source).
    const std::shared_ptr<TerminalModel>& model() const { return model_; }
    /// The marked text; empty without a selection.
    QString selectedText() const;

    void paint(QPainter* painter) override;

signals:
    void inputsChanged();
    void coloursChanged();
    void modelChanged();
    /// Ctrl+F: the user asks to search the pane's recent output.
    void findRequested();
    /// The user typed into the terminal (the keys went to the pane).
    void typed();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    /// Asks for the cells to be drawn again in the next frame.
    void redraw();
    void restart();
    /// The grid the room holds at the current font; nothing before the room is known.
    std::optional<std::pair<int, int>> fittingGrid() const;
    /// Observes the pane anew when the room holds another grid than the one it is shown at
    /// (after the room or the font settled for a moment: a window being resized asks once).
    void refit();
    void takeKeyboardIfAsked();
    void measure();
    /// Draws the cells in the font of the current size and family from now on: the grid is
    /// measured again and the pane refitted to the room.
    void refont();
    void sizeToGrid();
    void machinesChanged();
    std::string machineInstance() const;
    int rowAt(double y) const;
    int colAt(double x) const;
    TerminalCellPoint cellAt(QPointF position) const;
    void copySelection();
    /// Moves the marked cells `rows` rows down (negative: up) with the text they mark; a mark
    /// whose text left the grid goes.
    void moveSelection(std::int64_t rows);
    /// Follows the lines the output scrolled off the top since the last frames with the mark.
    void followScrolledText();

    QPointer<TerminalPaneModel> source_;
    QString machine_;
    QString pane_;
    bool active_ = false;
    bool observing_ = false;
    bool waitingForRoom_ = false; // active, and to observe once the room is known
    std::string instance_;        // the machine state's identity the observation was started with
    int focusToken_ = 0;
    int focusedToken_ = 0; // the keyboard request last honoured
    double fontSize_ = 13;
    QString fontFamily_;
    QSizeF room_;
    QTimer* refitTimer_ = nullptr;
    QFont font_;
    QColor foreground_ = Qt::white;
    QColor background_ = Qt::black;
    QColor caret_ = Qt::gray;
    std::shared_ptr<PaneTerminalView> view_;
    std::shared_ptr<TerminalModel> model_;
    std::optional<TerminalSelection> selection_;
    bool selecting_ = false;        // a drag that marks text rather than reporting to the pane
    std::uint64_t scrolledOff_ = 0; // the screen's scrolledOff() the mark follows from
};

} // namespace tolvan
