#pragma once
// The saved library's view-model: its items for the browser, filtered by its search, and its
// actions. The rules are in LibraryRules.hpp.
//
// Threads: main thread only, like the fleet.

#include "app/fleet/ui/RowsModel.hpp"
#include "app/fleet/ui/WindowContext.hpp"
#include "core/library/SavedLibraryItem.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tolvan {

/// The saved library's items for the browser, filtered by its search, and its actions.
class LibraryModel : public RowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
public:
    LibraryModel(WindowContext& owner, QObject* parent);
    void refresh();
    QString query() const { return query_; }
    void setQuery(const QString& query);
    QString problem() const;
    QString emptyText() const;

    Q_INVOKABLE bool canSave(const QString& name, const QString& text, bool saving) const;
    /// Creates (empty id) or updates a prompt; whether it was saved.
    Q_INVOKABLE bool save(const QString& id, const QString& name, const QString& text);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void copy(int row);
    /// Whether the sheet may close.
    Q_INVOKABLE bool openSource(int row);
    Q_INVOKABLE bool insert(int row);
    /// The sheet closed: a composer that opened it is no longer where prompts go.
    Q_INVOKABLE void sheetClosed();

signals:
    void changed();

private:
    WindowContext& owner_;
    QString query_;
    std::vector<SavedLibraryItem> shown_;
};

} // namespace tolvan
