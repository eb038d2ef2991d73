#pragma once
// The settings screen's view-model: the categories of its sidebar, the page of the chosen
// category as a flat list of rows (section headers, one control per setting, sound previews,
// the footer), the theme picker's gallery, and the controls' changes handed to the headless
// screen's save. It decides nothing itself (src/app/settings/SettingsScreen.hpp and
// SettingControlFace.hpp do).
//
// Threads: main thread only, like the fleet.

#include "app/fleet/FleetProperty.hpp"
#include "app/settings/SettingsScreen.hpp"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tolvan {

class Fleet;
class RowsModel;

class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app for its windows")
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)
    Q_PROPERTY(QString category READ category WRITE select NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool footer READ footer NOTIFY changed)
    Q_PROPERTY(QString storedIn READ storedIn NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(QVariantList themes READ themes NOTIFY themesChanged)
    Q_PROPERTY(bool pickingTheme READ pickingTheme WRITE setPickingTheme NOTIFY changed)
public:
    SettingsViewModel(Fleet& fleet, QObject* parent);
    ~SettingsViewModel() override;

    /// Each category as {"name", "symbol"}, in display order.
    QVariantList categories() const;
    QString category() const;
    /// The sidebar's selection; an empty or unknown name keeps the page.
    void select(const QString& name);
    QString error() const;
    /// Whether the page shows the footer (the error and the file's place) under its last group.
    bool footer() const { return footer_; }
    /// "Stored in " and the configuration file's path.
    QString storedIn() const;
    QObject* rows() const;
    /// The gallery's sections: {"title", "swatches": [{"id", "name", "selected", "fill",
    /// "fillOpacity", "identifier", "isLight", palette colours...}]}.
    QVariantList themes() const;
    bool pickingTheme() const { return pickingTheme_; }
    void setPickingTheme(bool picking);
    const SettingsScreen& screen() const { return screen_; }

    /// A switch, or any value already of the setting's type (bool, number, text).
    Q_INVOKABLE void save(const QString& key, const QVariant& value);
    /// A slider's value, saved as the nearest multiple of the setting's step.
    Q_INVOKABLE void setNumber(const QString& key, double value);
    /// The picker's choice at `index` of the setting's choices.
    Q_INVOKABLE void setChoice(const QString& key, int index);
    /// A list typed as comma-separated text.
    Q_INVOKABLE void setList(const QString& key, const QString& text);
    /// A key combination typed as the desktop writes it ("Ctrl+K"), stored in the
    /// configuration's words; a field left showing the stored combination writes nothing.
    Q_INVOKABLE void setShortcut(const QString& key, const QString& text);
    /// A colour picked in a colour chooser; nothing when it has no hexadecimal form.
    Q_INVOKABLE void setColour(const QString& key, const QColor& colour);
    /// Opens the colour chooser on the stored colour and saves what the user picks.
    Q_INVOKABLE void pickColour(const QString& key);
    /// Opens the file chooser for the background picture and saves the chosen path.
    Q_INVOKABLE void chooseImage(const QString& key);
    Q_INVOKABLE void preview(const QString& cue);
    /// "Replay Tutorial": the fleet's tutorial action, when it has one.
    Q_INVOKABLE void replayTutorial();

signals:
    void changed();
    void themesChanged();

private:
    void refresh();
    void fleetChanged(FleetProperty property);

    Fleet& fleet_;
    SettingsScreen screen_;
    bool shown_ = false;
    bool pickingTheme_ = false;
    bool footer_ = false;
    std::unique_ptr<RowsModel> rows_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvan
