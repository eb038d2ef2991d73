#pragma once
// One attachments row's state for its view: the chips, what shows under the opened one, and the
// fetches its clicks start. The rules are `AttachmentsState`'s; this runs the fetches (through
// `ContentsFetch`) and opens local files outside the row.
//
// Threads: the main thread only.

#include "app/conversation/contents/AttachmentsState.hpp"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <map>
#include <memory>

namespace tolvan {

class AttachmentsRowModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    /// The row's attachments, as the rows model gives them.
    Q_PROPERTY(QVariantList attachments READ attachments WRITE setAttachments NOTIFY changed)
    Q_PROPERTY(bool agentIsLocal MEMBER agentIsLocal_ NOTIFY changed)
    /// The window's `ContentsFleet`, which artifacts are fetched through; none, or one with no
    /// fleet, leaves them unavailable.
    Q_PROPERTY(QObject* fleet MEMBER fleet_ NOTIFY changed)
    /// The pane's machine, the source of an artifact that names none.
    Q_PROPERTY(QString machine MEMBER machine_ NOTIFY changed)
    /// The chip the reader left open in this row (-1: none), opened as the row is given its
    /// attachments: a row made again is built at its opened height, so the list places it and
    /// the rows after it where they stand rather than at its folded height first.
    Q_PROPERTY(int reopened READ reopened WRITE setReopened NOTIFY changed)
    /// One map per chip: glyph, label, tooltip, accessory ("none", "progress", "chevron",
    /// "arrow"), turned, expansion ("none", "text", "preview", "error"), text, error, and for the
    /// preview card its attachment, local path and, for an image, the decoder's source (empty
    /// when the card reads the file itself).
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
public:
    explicit AttachmentsRowModel(QObject* parent = nullptr);

    QVariantList attachments() const { return attachments_; }
    void setAttachments(const QVariantList& attachments);
    QVariantList chips() const;
    int reopened() const { return reopened_; }
    void setReopened(int index);

    Q_INVOKABLE void click(int index);
    /// The preview's "Retry" (the copy is made anew) and the error card's.
    Q_INVOKABLE void retryPreview(int index);
    Q_INVOKABLE void retryError(int index);

    // Made in QML, the chip is reopened once every property is given (a file's fetch needs the
    // fleet and the machine), still before the row's view is placed.
    void classBegin() override { complete_ = false; }
    void componentComplete() override;

signals:
    void changed();
    /// The row's height changes with its expansion; the view keeps it built and animates.
    void folding();
    /// A local file opened outside the row.
    void opened(const QString& path);

private:
    void apply(std::size_t index, const AttachmentsState::Effect& effect);
    /// Opens the chip to reopen, unless the reader has clicked in these attachments since.
    void reopen();

    QVariantList attachments_;
    bool agentIsLocal_ = false;
    QPointer<QObject> fleet_;
    QString machine_;
    std::unique_ptr<AttachmentsState> state_;
    /// Counts the rows this model was given; a fetch answers only the row it started for.
    std::uint64_t generation_ = 0;
    int reopened_ = -1;
    /// Whether the reader clicked in the current attachments: the row then is as they left it.
    bool clicked_ = false;
    bool complete_ = true;
    std::map<std::size_t, QString> images_;
};

} // namespace tolvan
