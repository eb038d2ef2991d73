#pragma once
// The live terminal's find bar and results for QML: a TerminalFindStore bound to the terminal's
// pane while the terminal is shown, its fields as properties, and the fetched lines as a list
// model whose rows carry their highlighted text.
//
// Threads: the main thread only.

#include "app/terminal/TerminalFindStore.hpp"

#include <QAbstractListModel>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tolvan {

class TerminalPaneModel;

/// The fetched lines: "number" (1-based) and "html" (the line with its highlights, one space
/// for an empty line).
class TerminalFindLines : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    /// Takes the store's lines and marks again (rows whose text did not change are not redrawn):
    /// the selected match in `selected`, the others in `other`.
    void refill(const TerminalFindStore& store, const QColor& selected, const QColor& other);

private:
    std::vector<std::int64_t> numbers_;
    std::vector<QString> html_;
};

class TerminalFindModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TerminalFind)
    Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY inputsChanged)
    Q_PROPERTY(QString machine READ machine WRITE setMachine NOTIFY inputsChanged)
    Q_PROPERTY(QString pane READ pane WRITE setPane NOTIFY inputsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged)
    // The theme's accent and background, which the marks are blended over.
    Q_PROPERTY(QColor accent MEMBER accent_ NOTIFY coloursChanged)
    Q_PROPERTY(QColor background MEMBER background_ NOTIFY coloursChanged)
    Q_PROPERTY(bool presented READ presented NOTIFY changed)
    Q_PROPERTY(bool showsResults READ showsResults NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString scope READ scope NOTIFY changed)
    Q_PROPERTY(int matchCount READ matchCount NOTIFY changed)
    Q_PROPERTY(int selectedLine READ selectedLine NOTIFY selectedLineChanged)
    Q_PROPERTY(QObject* lines READ lines CONSTANT)
public:
    explicit TerminalFindModel(QObject* parent = nullptr);

    QObject* source() const;
    void setSource(QObject* source);
    QString machine() const { return machine_; }
    void setMachine(const QString& machine);
    QString pane() const { return pane_; }
    void setPane(const QString& pane);
    bool active() const { return active_; }
    void setActive(bool active);

    bool presented() const { return store_.isPresented(); }
    bool showsResults() const { return store_.showsResults(); }
    bool loading() const { return store_.isLoading(); }
    bool failed() const { return store_.errorMessage().has_value(); }
    QString query() const { return QString::fromStdString(store_.query()); }
    void setQuery(const QString& query) { store_.setQuery(query.toStdString()); }
    QString summary() const { return QString::fromStdString(store_.summaryText()); }
    QString scope() const { return QString::fromStdString(store_.scopeText()); }
    int matchCount() const { return static_cast<int>(store_.matchCount()); }
    /// The selected match's line, 0 for none.
    int selectedLine() const { return shownLine_; }
    QObject* lines() { return &lines_; }
    const TerminalFindStore& store() const { return store_; }

    Q_INVOKABLE void present() { store_.present(); }
    Q_INVOKABLE void refresh() { store_.refresh(); }
    Q_INVOKABLE void selectNext() { store_.selectNext(); }
    Q_INVOKABLE void selectPrevious() { store_.selectPrevious(); }
    Q_INVOKABLE void close() { store_.close(); }
    Q_INVOKABLE void returnLive() { store_.returnLive(); }

signals:
    void inputsChanged();
    void coloursChanged();
    void changed();
    /// The selected match moved to another line; told after the lines were marked anew.
    void selectedLineChanged();

private:
    void rebind();
    void storeChanged();
    void refillLines();

    TerminalFindStore store_;
    TerminalFindLines lines_;
    QPointer<TerminalPaneModel> source_;
    QString machine_;
    QString pane_;
    bool active_ = false;
    QColor accent_ = QColor(0x5a, 0x9c, 0xf8);
    QColor background_ = Qt::black;
    bool refillQueued_ = false;
    int shownLine_ = 0;
};

} // namespace tolvan
