/*
 * Builds the settings page as rows for QML and carries the controls' edits back to the
 * configuration. A change of the fleet's screen, category request or configuration arrives in
 * fleetChanged(), and refresh() then rebuilds the rows from scratch and emits both signals. Edits
 * go the other way: the setters turn what a control gives into a stored form and end in
 * screen_.save(), lists directly and the rest through save(). A saved value comes back as a
 * configuration change, so the rows are not patched in place.
 */
#include "app/settings/ui/SettingsViewModel.hpp"

#include "app/settings/ControlPalette.hpp"

#include "app/fleet/Fleet.hpp"
#include "app/fleet/ui/MonoFont.hpp"
#include "app/fleet/ui/RowsModel.hpp"
#include "app/settings/SettingControlFace.hpp"
#include "app/settings/ShortcutWords.hpp"
#include "app/settings/ThemePickerFace.hpp"
#include "core/config/InteractionSounds.hpp"

#include <QColorDialog>
#include <QFileDialog>

namespace tolvan {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// Each a role the page's rows read by name. No role is named as a property every item has (the
// previews' "previewsEnabled" would be the row's own `enabled` as plain "enabled").
const QStringList rowRoles{"type",   "title",     "key",         "identifier", "control",
                           "help",   "minimum",   "maximum",     "step",       "number",
                           "label",  "choices",   "choiceIndex", "on",         "text",
                           "colour", "clearable", "themeName",   "previews",   "previewsEnabled"};

// Gives the row every role in rowRoles, as an invalid QVariant where the type has no use for it,
// so rows of all types have the same keys. The type is set last because the loop blanks "type"
// too.
QVariantMap row(const QString& type) {
    QVariantMap made;
    for (const QString& role : rowRoles)
        made[role] = QVariant();
    made["type"] = type;
    return made;
}

// Copies the face of one setting into a row. Fields that do not apply to its kind of control are
// copied as the face holds them; "control" tells QML which of them to read.
QVariantMap controlRow(const SettingControlFace& face) {
    QVariantMap made = row("control");
    QStringList choices;
    for (const std::string& choice : face.choices)
        choices << qt(choice);
    made["title"] = qt(face.title);
    made["key"] = qt(face.key);
    made["identifier"] = qt(face.identifier);
    made["control"] = qt(face.control);
    made["help"] = qt(face.help);
    // The configured name is the user's wish; the row says which font the app draws with.
    if (face.key == "appearance.mono_font")
        made["help"] = qt(face.help) + " " + MonoFont::inUseNote(qt(face.text));
    made["minimum"] = face.minimum;
    made["maximum"] = face.maximum;
    made["step"] = face.step;
    made["number"] = face.number;
    made["label"] = qt(face.numberLabel);
    made["choices"] = choices;
    made["choiceIndex"] = face.choiceIndex;
    made["on"] = face.on;
    made["text"] = qt(face.text);
    made["colour"] = qt(face.colour);
    made["clearable"] = face.clearable;
    made["themeName"] = qt(face.themeName);
    return made;
}

} // namespace

// Registers with the fleet first, then catches up with its present state, since a screen that is
// already open sends no change to react to. The rows are filled even when the settings are hidden.
SettingsViewModel::SettingsViewModel(Fleet& fleet, QObject* parent)
    : QObject(parent), fleet_(fleet), rows_(std::make_unique<RowsModel>(rowRoles, nullptr)) {
    // The fleet outlives a closed window's view-models: this observer ends with this one.
    fleet.addObserver([this, alive = std::weak_ptr<bool>(alive_)](FleetProperty property) {
        // The weak pointer expires together with this object, so a late call returns before it
        // touches the captured `this`. A shared pointer in the capture would keep the flag alive
        // and defeat the test.
        if (alive.lock())
            fleetChanged(property);
    });
    shown_ = fleet.screen() == Screen::settings;
    // A category asked for before this object existed is applied here, ahead of the refresh that
    // draws the page.
    if (shown_)
        screen_.applyCategoryRequest(fleet_);
    refresh();
}

// Defined here because the header only forward-declares RowsModel, and the unique_ptr needs the
// complete type to delete it.
SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::fleetChanged(FleetProperty property) {
    switch (property) {
    case FleetProperty::screen: {
        const bool shown = fleet_.screen() == Screen::settings;
        // Only the step from hidden to shown resets the page; a repeated notice while it is open
        // leaves the user's category and error alone. The reset comes before the category request,
        // which it would otherwise undo.
        if (shown && !shown_) {
            // Shown anew: the first page without an error, then what was asked for meanwhile.
            screen_.reset();
            pickingTheme_ = false;
            shown_ = true;
            screen_.applyCategoryRequest(fleet_);
            refresh();
        }
        // Leaving the screen only records that it is hidden. The page keeps its state until the
        // next showing resets it.
        shown_ = shown;
        break;
    }
    case FleetProperty::settingsCategoryRequest:
        // A request that arrives while the screen is hidden is left waiting; the screen case above
        // applies it when the settings are shown.
        if (shown_ && SettingsRequests::of(fleet_).category) {
            screen_.applyCategoryRequest(fleet_);
            refresh();
        }
        break;
    case FleetProperty::config:
        // Runs while hidden too, so the rows and the gallery follow changes made elsewhere.
        refresh();
        break;
    default:
        break;
    }
}

QVariantList SettingsViewModel::categories() const {
    QVariantList list;
    for (const std::string& name : SettingsSchema::categories())
        list << QVariantMap{{"name", qt(name)}, {"symbol", qt(settingsCategorySymbol(name))}};
    return list;
}

QString SettingsViewModel::category() const {
    return qt(screen_.category);
}

void SettingsViewModel::select(const QString& name) {
    // An empty name is passed on as no selection, and the rows are left as they are.
    if (name.isEmpty())
        return screen_.select(std::nullopt);
    // A copy, because select() may change the category. Comparing afterwards spares a rebuild of
    // all rows when the name was unknown or already chosen.
    std::string before = screen_.category;
    screen_.select(name.toStdString());
    if (screen_.category != before)
        refresh();
}

// No error and an empty error both read as "" in QML.
QString SettingsViewModel::error() const {
    return qt(screen_.error.value_or(""));
}

QString SettingsViewModel::storedIn() const {
    return qt("Stored in " + fleet_.config().path);
}

// The same model object for the whole life of this view-model, which is why the property can be
// CONSTANT; refresh() replaces its contents.
QObject* SettingsViewModel::rows() const {
    return rows_.get();
}

// The signal is sent only on a real change, so a two-way binding does not set off further rounds.
void SettingsViewModel::setPickingTheme(bool picking) {
    if (picking == pickingTheme_)
        return;
    pickingTheme_ = picking;
    emit changed();
}

// Rebuilds the whole page in drawing order: for each section a header, then a tutorial or previews
// row if its kind has one, then one row per setting. The footer flag and rows are stored before
// the signals, so bindings that read on them see the new page.
void SettingsViewModel::refresh() {
    const TolvanConfig& config = fleet_.config();
    std::vector<QVariantMap> made;
    bool footer = false;
    for (const SettingsSection& section : SettingsPage::sections(
             screen_.category, static_cast<bool>(SettingsRequests::of(fleet_).replayTutorial))) {
        QVariantMap header = row("header");
        header["title"] = qt(section.title);
        made.push_back(header);
        if (section.kind == SettingsSection::Kind::tutorial)
            made.push_back(row("tutorial"));
        if (section.kind == SettingsSection::Kind::preview) {
            QVariantList buttons;
            for (const SoundPreview& preview : SettingsPage::soundPreviews())
                buttons << QVariantMap{{"title", qt(preview.title)},
                                       {"cue", qt(preview.cue)},
                                       {"identifier", qt(preview.identifier)}};
            // All preview buttons travel in a single row as a nested list, with one enabled flag
            // for the group.
            QVariantMap previews = row("previews");
            previews["previews"] = buttons;
            previews["previewsEnabled"] = SettingsPage::soundPreviewsEnabled(config);
            made.push_back(previews);
        }
        for (const SettingSpec* spec : section.specs)
            made.push_back(controlRow(SettingControlFace::of(*spec, config)));
        // The footer is drawn under the page's list, where a long page cannot scroll it out
        // of sight of the control whose save failed.
        footer = footer || section.footer;
    }
    footer_ = footer;
    rows_->setRows(std::move(made));
    emit changed();
    // The cards depend on the selected theme and the window's look, so the gallery is announced
    // with each refresh.
    emit themesChanged();
}

// Worked out on each read and not cached; themesChanged is what makes QML read it again.
QVariantList SettingsViewModel::themes() const {
    const TolvanConfig& config = fleet_.config();
    QVariantList sections;
    for (const ThemePickerSection& section :
         ThemePicker::sections(ThemeCatalog::all(), config.stringValue("appearance.theme"),
                               ThemePicker::windowTint(config), config.palette().isLight,
                               ControlThemeColours::of(config).background)) {
        QVariantList swatches;
        for (const ThemeSwatchFace& swatch : section.swatches) {
            const ThemePalette& p = *swatch.palette;
            // The name and code colours come from the swatch's ink, already adjusted to read on
            // the card, while the accent and the state colours are the palette's own.
            swatches << QVariantMap{
                {"id", qt(p.id)},
                {"name", qt(p.name)},
                {"selected", swatch.selected},
                {"identifier", qt(swatch.identifier)},
                {"fill", qt(swatch.fill)},
                {"fillOpacity", swatch.fillOpacity},
                {"isLight", p.isLight},
                {"text", qt(swatch.ink.text)},
                {"accent", qt(p.accent)},
                {"blocked", qt(p.blocked)},
                {"working", qt(p.working)},
                {"done", qt(p.done)},
                {"success", qt(p.success)},
                {"keyword", qt(swatch.ink.keyword)},
                {"variable", qt(swatch.ink.variable)},
                {"string", qt(swatch.ink.string)},
                {"comment", qt(swatch.ink.comment)},
                {"number", qt(swatch.ink.number)},
                {"check", qt(swatch.ink.check)},
            };
        }
        sections << QVariantMap{{"title", qt(section.title)}, {"swatches", swatches}};
    }
    return sections;
}

// Picks the JSON type from the variant's type. Whole numbers and fractions both go through double,
// so an int 14 is handed over as 14.0; a type not listed is saved as its text.
void SettingsViewModel::save(const QString& key, const QVariant& value) {
    if (key.isEmpty())
        return; // an editor whose row no longer holds a setting (a page being replaced)
    JSON json;
    switch (value.typeId()) {
    case QMetaType::Bool:
        json = JSON(value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        json = JSON(value.toDouble());
        break;
    default:
        json = JSON(value.toString().toStdString());
        break;
    }
    // Read before saving, since the save may set or clear the error. A success that clears an old
    // message therefore also refreshes, which removes it from the footer.
    const std::string before = screen_.error.value_or("");
    bool saved = screen_.save(fleet_, key.toStdString(), json);
    // A successful save refreshes through the fleet's configuration; a refusal changes only the
    // footer (and the controls show the stored value again).
    if (!saved || screen_.error.value_or("") != before)
        refresh();
}

// With a step of 0.05, a slider at 0.63 is saved as 0.65. A key without a number specification
// passes its value on unsnapped.
void SettingsViewModel::setNumber(const QString& key, double value) {
    const SettingSpec* spec = SettingsSchema::spec(key.toStdString());
    const auto* number = spec ? std::get_if<SettingSpec::Number>(&spec->kind) : nullptr;
    save(key, number ? SettingControl::snapped(value, number->step) : value);
}

// The typed text is translated only for keys that have a reach; for others it is stored as typed.
// The stored combination is passed along and compared with the result, so an unchanged one causes
// no write.
void SettingsViewModel::setShortcut(const QString& key, const QString& text) {
    const std::optional<ShortcutWords::Reach> reach = ShortcutWords::reachOf(key.toStdString());
    const std::string before = fleet_.config().stringValue(key.toStdString());
    const std::string after =
        reach ? ShortcutWords::stored(text.toStdString(), before, *reach) : text.toStdString();
    if (after != before)
        save(key, qt(after));
}

// With three choices, indexes 0 to 2 are accepted. The -1 of a picker without a selection is
// refused before the cast to an unsigned type would make it a huge index.
void SettingsViewModel::setChoice(const QString& key, int index) {
    const SettingSpec* spec = SettingsSchema::spec(key.toStdString());
    const auto* choice = spec ? std::get_if<SettingSpec::Choice>(&spec->kind) : nullptr;
    if (!choice || index < 0 || index >= static_cast<int>(choice->choices.size()))
        return;
    save(key, qt(choice->choices[static_cast<std::size_t>(index)]));
}

// Calls the screen's save directly, because save() would turn a list into plain text. It therefore
// repeats the empty-key test and the error comparison.
void SettingsViewModel::setList(const QString& key, const QString& text) {
    if (key.isEmpty())
        return;
    const std::string before = screen_.error.value_or("");
    bool saved =
        screen_.save(fleet_, key.toStdString(), SettingControl::listValue(text.toStdString()));
    if (!saved || screen_.error.value_or("") != before)
        refresh();
}

void SettingsViewModel::setColour(const QString& key, const QColor& colour) {
    // Converted first, so a colour held in another model, such as HSV, gives its red, green, blue
    // and alpha as fractions from 0 to 1.
    QColor rgb = colour.toRgb();
    if (std::optional<std::string> hex =
            SettingControl::hexText({rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()}))
        save(key, qt(*hex));
}

void SettingsViewModel::pickColour(const QString& key) {
    const SettingSpec* spec = SettingsSchema::spec(key.toStdString());
    if (!spec)
        return;
    // Read through the same face as the row, so the chooser opens on the colour the row shows.
    ColourComponents stored =
        SettingControl::colour(SettingControlFace::of(*spec, fleet_.config()).text);
    QColor picked = QColorDialog::getColor(QColor::fromRgbF(static_cast<float>(stored.red),
                                                            static_cast<float>(stored.green),
                                                            static_cast<float>(stored.blue)),
                                           nullptr, "Color");
    // The chooser blocks until it is closed and returns an invalid colour when cancelled, which
    // leaves the setting untouched.
    if (picked.isValid())
        setColour(key, picked);
}

void SettingsViewModel::chooseImage(const QString& key) {
    QString path = QFileDialog::getOpenFileName(nullptr, "Background Image", QString(),
                                                "Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp "
                                                "*.tif *.tiff *.heic)");
    // Cancelling gives an empty path; saving that would replace the stored picture with nothing.
    if (!path.isEmpty())
        save(key, path);
}

void SettingsViewModel::preview(const QString& cue) {
    // A cue name that is not known plays nothing.
    if (std::optional<InteractionCue> found = InteractionCue::fromRawValue(cue.toStdString()))
        fleet_.cues.play(*found);
}

void SettingsViewModel::replayTutorial() {
    // The same test decides in refresh() whether the page is built with a tutorial action; it is
    // repeated because the action may have gone since.
    if (SettingsRequests::of(fleet_).replayTutorial)
        SettingsRequests::of(fleet_).replayTutorial();
}

} // namespace tolvan

#include "moc_SettingsViewModel.cpp"
