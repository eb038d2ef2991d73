#include "app/shell/ui/WindowModels.hpp"
#include "app/fleet/ThemeLook.hpp"

#include "app/administration/ui/AdministrationViewModel.hpp"
#include "app/agents/AgentsController.hpp"
#include "app/browser/ui/BrowserWindow.hpp"
#include "app/canvas/ui/ObjectDialogsModel.hpp"
#include "app/canvas/ui/OverviewViewModel.hpp"
#include "app/canvas/ui/PaneDrops.hpp"
#include "app/canvas/ui/PaneReplies.hpp"
#include "app/canvas/ui/SpaceCanvasModel.hpp"
#include "app/composer/ComposerRules.hpp"
#include "app/composer/MessagesController.hpp"
#include "app/composer/ReplyStripRules.hpp"
#include "app/conversation/artifacts/ui/ArtifactCard.hpp"
#include "app/conversation/contents/ui/ContentsFleet.hpp"
#include "app/conversation/contents/ui/ContentsImages.hpp"
#include "app/conversation/diffs/ui/DiffLinesModel.hpp"
#include "app/conversation/ui/ConversationReplyModels.hpp"
#include "app/conversation/ui/ConversationViewModel.hpp"
#include "app/diagrams/ui/DiagramItem.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "app/fleet/ui/QtText.hpp"
#include "app/onboarding/ui/PhoneTutorialHost.hpp"
#include "app/palette/PaletteController.hpp"
#include "app/palette/ui/PaletteModel.hpp"
#include "app/relay/TolvanCloud.hpp"
#include "app/settings/ControlPalette.hpp"
#include "app/settings/ShortcutWords.hpp"
#include "app/settings/ui/ControlStyle.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/settings/ui/SurfaceValues.hpp"
#include "app/shell/ui/MainWindowFrame.hpp"
#include "app/shell/ui/PaneResizeObservation.hpp"
#include "app/shell/ui/PaneResizeProbe.hpp"
#include "app/shell/ui/ReadOnlyTextKeys.hpp"
#include "app/shell/ui/SetupModel.hpp"
#include "app/shortcuts/ui/ShortcutsModel.hpp"
#include "app/sidebar/SearchController.hpp"
#include "app/sidebar/SidebarRules.hpp"
#include "app/terminal/ui/TerminalPaneModel.hpp"
#include "core/library/LocalCloudStore.hpp"
#include "core/library/SavedLibraryController.hpp"
#include "core/overview/PanexAction.hpp"
#include "platform/Files.hpp"
#include "platform/Text.hpp"

#include <QBuffer>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QPalette>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

// Written by the build for each view module: registers the module's C++ types (its view-models)
// under its name, as the module's own object file loads.
void qml_register_types_Tolvan();
void qml_register_types_Tolvan_Common();
void qml_register_types_Tolvan_ConversationContents();
void qml_register_types_Tolvan_Administration();
void qml_register_types_Tolvan_Browser();
void qml_register_types_Tolvan_Canvas();
void qml_register_types_Tolvan_Composer();
void qml_register_types_Tolvan_Conversation();
void qml_register_types_Tolvan_Devices();
void qml_register_types_Tolvan_Library();
void qml_register_types_Tolvan_LiveTerminal();
void qml_register_types_Tolvan_Onboarding();
void qml_register_types_Tolvan_Palette();
void qml_register_types_Tolvan_Review();
void qml_register_types_Tolvan_Settings();
void qml_register_types_Tolvan_Shortcuts();
void qml_register_types_Tolvan_Sidebar();

namespace tolvan {

namespace WindowModelsParts {

std::string colourOr(const TolvanConfig& config, std::string_view key,
                     const std::string& fallback) {
    std::string value = config.stringValue(key);
    // Read by the theme's own rule, not Qt's: eight digits are RRGGBBAA there, where a colour
    // name handed to QML as it is would be taken for AARRGGBB.
    return value.empty() ? fallback : ThemeLook::colourName(ThemeLook::colour(value));
}

/// The platform's image codecs for pictures the byte test does not know (TIFF from the
/// clipboard, HEIF, BMP): HEIF becomes JPEG at 0.85, everything else PNG.
std::optional<std::pair<std::string, std::string>> convertImage(std::string_view bytes) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size())))
        return std::nullopt;
    bool heif = bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp";
    if (heif) {
        std::string_view brand = bytes.substr(8, 4);
        heif = brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" ||
               brand == "mif1" || brand == "msf1";
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, heif ? "JPEG" : "PNG", heif ? 85 : -1))
        return std::nullopt;
    return std::make_pair(std::string(out.constData(), static_cast<std::size_t>(out.size())),
                          std::string(heif ? "jpeg" : "png"));
}

/// One cell's reply models, pinned to its pane, under `parent`; its strips share `answering`.
PaneReplies::Models paneReplies(WindowModels& owner,
                                const std::shared_ptr<std::set<std::string>>& answering,
                                QObject* parent, const AgentRef& ref) {
    Fleet& fleet = owner.fleet();
    auto* composer = new ComposerModel(owner, parent);
    auto* replies = new RepliesModel(owner, parent);
    auto* area = new ReplyAreaModel(owner, parent);
    auto* queued = new QueuedMessagesModel(
        fleet,
        [&fleet](const PendingMessage& message, const AgentRef& to) {
            MessagesController(fleet).sendNow(message, to);
        },
        parent);
    replies->shareSending(answering);
    composer->pin(ref);
    replies->pin(ref);
    area->pin(ref);
    queued->pin(ref);
    return {composer, replies, area, queued};
}

/// Keeps one cell's reply models in step with the fleet, as the window's own follow it.
void paneRepliesChanged(const PaneReplies::Models& models, FleetProperty property) {
    auto* composer = static_cast<ComposerModel*>(models.composer);
    auto* replies = static_cast<RepliesModel*>(models.replies);
    auto* area = static_cast<ReplyAreaModel*>(models.replyArea);
    auto* queued = static_cast<QueuedMessagesModel*>(models.queuedMessages);
    switch (property) {
    case FleetProperty::config:
    case FleetProperty::search:
    case FleetProperty::machines:
    case FleetProperty::selectedMachine:
    case FleetProperty::selectedSpace:
    case FleetProperty::selectedAgent:
    case FleetProperty::needsYouSettled:
    case FleetProperty::questionDrafts:
        replies->refresh();
        composer->refresh();
        area->refresh();
        queued->refresh();
        break;
    case FleetProperty::commandCache:
        composer->refresh();
        break;
    case FleetProperty::inputRequest:
        composer->inputRequested();
        break;
    case FleetProperty::promptRequest:
    case FleetProperty::focusRequest:
        composer->focusRequested();
        break;
    case FleetProperty::drafts:
    case FleetProperty::messageErrors:
    case FleetProperty::exactPrompt:
        emit composer->changed();
        area->refresh();
        break;
    case FleetProperty::pendingMessages:
        emit composer->changed();
        queued->refresh();
        break;
    case FleetProperty::lastAnswer:
        area->refresh();
        break;
    default:
        break;
    }
}

/// Rich and Markdown text (a message, the reply strip's preview) draws its links in the
/// application palette's link colour, which no window's palette reaches: Qt's own is pure blue,
/// unreadable on a dark theme's grey.
void useLinkColour(const Fleet& fleet) {
    const QVariantMap controls = ControlStyle::map(fleet.config());
    const QColor link(controls.value("link").toString());
    const QColor faded(controls.value("linkDisabled").toString());
    QPalette palette = QGuiApplication::palette();
    if (palette.color(QPalette::Active, QPalette::Link) == link &&
        palette.color(QPalette::Disabled, QPalette::Link) == faded)
        return;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Link, link);
        palette.setColor(group, QPalette::LinkVisited, link);
    }
    palette.setColor(QPalette::Disabled, QPalette::Link, faded);
    palette.setColor(QPalette::Disabled, QPalette::LinkVisited, faded);
    QGuiApplication::setPalette(palette);
}

} // namespace WindowModelsParts

// WindowModel ----------------------------------------------------------------------------------

WindowModel::WindowModel(WindowModels& owner, QObject* parent) : QObject(parent), owner_(owner) {}

QString WindowModel::paletteKey() const {
    return QtText::text(
        ShortcutWords::shown(owner_.fleet().config().stringValue("keyboard.palette"),
                             ShortcutWords::Reach::window)
            .value_or(""));
}

QString WindowModel::searchKey() const {
    return QtText::text(ShortcutWords::shown(owner_.fleet().config().stringValue("keyboard.search"),
                                             ShortcutWords::Reach::window)
                            .value_or(""));
}

QString WindowModel::keyText(const QVariant& shortcut) const {
    // QML hands a standard key as its number and a written sequence as text.
    const QKeySequence sequence =
        shortcut.typeId() == QMetaType::QString
            ? QKeySequence(shortcut.toString())
            : QKeySequence(static_cast<QKeySequence::StandardKey>(shortcut.toInt()));
    return sequence.toString(QKeySequence::NativeText);
}

QString WindowModel::menuHelp(const QString& title) const {
    if (title == QStringLiteral("Actual Size"))
        return QStringLiteral("On the overview: fit every pane on screen");
    return {};
}

QVariantMap WindowModel::theme() const {
    if (theme_)
        return *theme_;
    const TolvanConfig& config = owner_.fleet().config();
    const ThemePalette& palette = config.palette();
    std::string density = config.stringValue("appearance.density");
    double size = config.doubleValue("appearance.text_size");
    const ThemeLook::BubbleInputs bubble = ThemeLook::bubbleInputs(config);
    const ThemeLook::DensityMetrics rows = ThemeLook::density(density);
    // Labels take the theme's colours made to read on what they are drawn on.
    const ControlThemeColours grounds = ControlThemeColours::of(config);
    const auto label = [&](const std::string& colour) {
        return QtText::text(ControlColour::label(colour, grounds));
    };
    // A colour key's value: the built-in theme's own colour is made to read as the labels are;
    // a colour the user chose is drawn as chosen, as the conversation draws it.
    const auto keyed = [&](std::string_view key, const std::string& own) {
        const std::string value = WindowModelsParts::colourOr(config, key, own);
        return QColor(QtText::text(value)) == QColor(QtText::text(own)) ? label(value)
                                                                        : QtText::text(value);
    };
    QVariantMap out{
        {"text", QtText::text(palette.text)},
        {"secondary", label(palette.secondary)},
        {"faint", label(palette.faint)},
        {"success", label(palette.success)},
        {"background", QtText::text(WindowModelsParts::colourOr(config, "appearance.background",
                                                                palette.background))},
        {"accent", keyed("appearance.accent", palette.accent)},
        {"blocked", keyed("appearance.color_blocked", palette.blocked)},
        {"working", keyed("appearance.color_working", palette.working)},
        {"done", keyed("appearance.color_done", palette.done)},
        {"idle", keyed("appearance.color_idle", palette.idle)},
        {"isLight", palette.isLight},
        {"matrix", palette.id == "matrix"},
        {"textSize", size > 0 ? size : 13.0},
        {"density", QtText::text(density)},
        {"glyphFont", QtText::text(config.stringValue("appearance.glyph_font"))},
        {"inset", rowInset(density)},
        {"agentRowPadding", AgentPanel::rowPadding(density)},
        {"magic", QtText::text(Theme::magic)},
        {"magicDeep", QtText::text(Theme::magicDeep)},
        {"night", QtText::text(Theme::night)},
        {"controls", ControlStyle::map(config)},
        {"windowTint", ThemeLook::windowTint(bubble.matrix, bubble.windowOpacity)},
        {"panelFillOpacity", ThemeLook::panelFillOpacity(bubble.matrix, bubble.windowOpacity)},
        {"messageFillOpacity", ThemeLook::messageFillOpacity(bubble)},
        {"yoursWashOpacity", ThemeLook::yoursWashOpacity(bubble)},
        {"rowPadding", rows.rowPadding},
        {"paneGap", rows.paneGap},
        {"stripPadding", rows.stripPadding},
    };
    SurfaceValues::add(out, config);
    theme_ = out;
    return out;
}

QVariantMap WindowModel::sent() const {
    const auto& note = owner_.fleet().sent();
    if (!note)
        return {};
    return {{"seq", static_cast<qlonglong>(note->seq)},
            {"title", QtText::text(note->title)},
            {"keptFor", note->kept ? QtText::text(note->ref.machine) : QString()}};
}

int WindowModel::needsYou() const {
    return owner_.fleet().needsYouSettled();
}

QVariantMap WindowModel::next() const {
    NextButtonFace face = NextButtonFace::of(needsYou());
    return {{"symbol", QtText::text(face.symbol)},
            {"showsCount", face.showsCount},
            {"help", QtText::text(face.help)},
            {"label", QtText::text(face.accessibilityLabel)},
            {"sidePadding", face.sidePadding}};
}

QString WindowModel::search() const {
    return QtText::text(owner_.fleet().search());
}

void WindowModel::setSearch(const QString& value) {
    owner_.fleet().setSearch(value.toStdString());
}

void WindowModel::setSidebarVisible(bool visible) {
    if (visible == sidebarVisible_)
        return;
    sidebarVisible_ = visible;
    emit changed();
}

bool WindowModel::agentsFolded() const {
    return owner_.defaults().boolean("sidebar.agents_folded", false);
}

void WindowModel::setAgentsFolded(bool folded) {
    if (folded == agentsFolded())
        return;
    owner_.defaults().set("sidebar.agents_folded", JSON(folded));
    emit changed();
}

double WindowModel::agentsHeight() const {
    return owner_.defaults().number("sidebar.agents_height", 260);
}

void WindowModel::setAgentsHeight(double height) {
    if (height == agentsHeight())
        return;
    owner_.defaults().set("sidebar.agents_height", JSON(height));
    emit changed();
}

QString WindowModel::paneTitle() const {
    const std::optional<AgentRef>& ref = owner_.fleet().selectedAgent();
    if (!ref)
        return {};
    std::optional<PanexAgent> agent = owner_.fleet().agent(*ref);
    return agent ? QtText::text(agent->title()) : QString();
}

QString WindowModel::paneDetail() const {
    const std::optional<AgentRef>& ref = owner_.fleet().selectedAgent();
    if (!ref)
        return {};
    std::optional<PanexAgent> agent = owner_.fleet().agent(*ref);
    // A plain shell names no agent; its terminal's own heading says what and where it is.
    if (!agent || !agent->isAgent())
        return {};
    // Each name isolated: a right-to-left one would otherwise take the separators and the
    // names after it into its own run and change their order.
    return QtText::text(text::isolated(agent->effectiveDisplayName()) + " · " +
                        text::isolated(ref->machine) + " · " +
                        text::isolated(owner_.fleet().spaceName(*ref).value_or("")));
}

bool WindowModel::hasPane() const {
    const std::optional<AgentRef>& ref = owner_.fleet().selectedAgent();
    return ref && owner_.fleet().agent(*ref);
}

void WindowModel::setNotice(const QString& value) {
    // A notice ends as the fleet's flashes do, or earlier with a click; one that stayed would
    // cover the header and the search field for good.
    long number = ++notices_;
    if (!value.isEmpty()) {
        std::weak_ptr<bool> alive = alive_;
        owner_.fleet().mainQueue()->postAfter(owner_.fleet().noticeSeconds, [this, alive, number] {
            if (alive.lock() && number == notices_)
                setNotice({});
        });
    }
    if (value == notice_)
        return;
    notice_ = value;
    emit changed();
}

bool WindowModel::libraryOpen() const {
    return owner_.fleet().libraryOpen();
}

void WindowModel::setLibraryOpen(bool open) {
    owner_.fleet().setLibraryOpen(open);
}

QString WindowModel::screen() const {
    return QtText::text(rawValue(owner_.fleet().screen()));
}

void WindowModel::goNext() {
    Fleet& fleet = owner_.fleet();
    if (std::optional<AgentRef> ref = Fleet::upNext(fleet.upNextRefs(), fleet.selectedAgent(), 1))
        fleet.activate(*ref);
}

void WindowModel::stepSpace(int steps) {
    owner_.fleet().stepSpace(steps);
}

int WindowModel::spaceCount() const {
    return static_cast<int>(owner_.fleet().spaceOrder().size());
}

void WindowModel::selectSpace(int index) {
    owner_.fleet().selectSpace(index);
}

QVariantMap WindowModel::split(double available, double treeHeight) const {
    AgentsSplit layout = AgentsSplit::layout(available, agentsHeight(), treeHeight, agentsFolded());
    return {
        {"list", layout.listHeight}, {"separator", layout.separator}, {"reserve", layout.reserve}};
}

double WindowModel::dragged(double available, double start, double translation) const {
    return AgentsSplit::dragged(available, start, translation);
}

double WindowModel::clampedAgentsHeight(double available) const {
    return AgentsSplit::clamped(available, agentsHeight());
}

void WindowModel::show(const QString& name) {
    if (std::optional<Screen> shown = screenFromRawValue(name.toStdString()))
        owner_.fleet().setScreen(*shown);
}

void WindowModel::zoom(double step) {
    owner_.fleet().zoom(step == 0 ? std::nullopt : std::optional<double>(step));
}

void WindowModel::focusMessageBox() {
    if (!owner_.fleet().selectedAgent())
        return;
    owner_.fleet().focusMessageBox();
    owner_.composer().requestFocus();
}

void WindowModel::sendQueuedNow() {
    MessagesController(owner_.fleet()).sendQueuedNow();
}

void WindowModel::jumpToLatest() {
    owner_.fleet().raiseLatestRequest();
}

void WindowModel::placeWindow(QObject* window) {
    if (auto* frame = qobject_cast<QWindow*>(window))
        MainWindowFrame::attach(*frame, owner_.defaults());
}

void WindowModel::jumpToYourMessage() {
    owner_.fleet().raisePromptRequest();
}

// WindowModels ---------------------------------------------------------------------------------

namespace {

/// Tells a conversation drawn in a cell or an overview card of a change of the fleet. It keeps
/// its reader's place when its pane is selected (a click on the cell, a tab shown again); the
/// jumps still reach the selected pane's conversation.
void cellConversationChanged(QObject* made, FleetProperty property) {
    if (property != FleetProperty::selectedAgent)
        static_cast<ConversationViewModel*>(made)->fleetChanged(property);
}

} // namespace

void WindowModels::openLibrary() {
    // With the cloud on, the library is the signed-in user's of the cloud store, shared with
    // every computer of the user that opens the same store; else this computer's own.
    const bool cloud = CloudSchema::enabled();
    SavedLibraryController::Cloud links;
    if (cloud)
        try {
            libraryCloud_ = CloudSchema::openStore();
            links = {libraryCloud_.get(), libraryCloud_.get()};
        } catch (const std::exception& error) {
            std::printf("TOLVAN_LIBRARY cloud store unavailable: %s\n", error.what());
            std::fflush(stdout);
        }
    try {
        library_ = SavedLibraryController::create(parentOf(fleet_.config().path) + "/Library",
                                                  cloud, fleet_.presence.thisDevice.id, links);
    } catch (const std::exception&) {
        library_.reset();
    }
    if (!library_ || !libraryCloud_)
        return;
    // The window's first look finds the user's account; the store has no change notification,
    // so it is asked again every few seconds, and what others saved or deleted shows here.
    library_->refresh();
    libraryPoll_ = std::make_unique<QTimer>();
    libraryPoll_->setInterval(3000);
    QObject::connect(libraryPoll_.get(), &QTimer::timeout, [this] {
        const std::uint64_t revision = library_->itemsRevision();
        const std::optional<std::string> problem = library_->problem();
        library_->refresh();
        if (library_->itemsRevision() != revision || library_->problem() != problem)
            libraryModel_->refresh();
    });
    libraryPoll_->start();
}

WindowModels::WindowModels(Fleet& fleet) : fleet_(fleet) {
    if (!Attachment::imageConverter())
        Attachment::imageConverter() = WindowModelsParts::convertImage;
    defaults_ = std::make_shared<UserDefaults>(UserDefaults::besideConfig(fleet.config().path));
    // The fleet's drafts live as long as the fleet; the window gives them their stored form.
    fleet.prompts.drafts.restore(defaults_);
    // The device's identity and the remembered swap review live in the same file; the library
    // below reads the identity.
    fleet.useDefaults(defaults_);
    AgentsController(fleet).showRememberedAgentSwap();
    openLibrary();
    textKeys_ = std::make_unique<ReadOnlyTextKeys>();
    window_ = std::make_unique<WindowModel>(*this, nullptr);
    // The features' views read the window through it and hear its changes.
    appWindow_ = std::make_unique<AppWindow>(window_.get(), nullptr);
    QObject::connect(window_.get(), &WindowModel::changed, appWindow_.get(), &AppWindow::changed);
    QObject::connect(window_.get(), &WindowModel::themeChanged, appWindow_.get(),
                     &AppWindow::themeChanged);
    sidebar_ = std::make_unique<SidebarModel>(*this, nullptr);
    agents_ = std::make_unique<AgentsModel>(*this, nullptr);
    replies_ = std::make_unique<RepliesModel>(*this, nullptr);
    composer_ = std::make_unique<ComposerModel>(*this, nullptr);
    libraryModel_ = std::make_unique<LibraryModel>(*this, nullptr);
    review_ = std::make_unique<ReviewViewModel>(fleet, *defaults_, nullptr);
    screenshotReview_ = std::make_unique<ScreenshotReviewModel>(fleet, *defaults_, nullptr);
    setup_ = std::make_unique<SetupModel>(*this, nullptr);
    phone_ = std::make_unique<PhoneTutorialHost>();
    palette_ = std::make_unique<PaletteModel>(*this, nullptr);
    browser_ = std::make_unique<BrowserWindow>(fleet);
    browser_->openEditor = [this](BrowserWindow::Markup m) {
        screenshotReview_->openWith(std::move(m.image), std::move(m.address), std::move(m.errors),
                                    std::move(m.machine), std::move(m.target),
                                    std::move(m.recipientTitle), std::move(m.context));
        screenshotReview_->finished = std::move(m.sent);
    };
    overview_ = std::make_unique<OverviewViewModel>(fleet, nullptr);
    overview_->makeConversation = [&fleet](QObject* parent) -> QObject* {
        return new ConversationViewModel(fleet, parent);
    };
    // A card's conversation follows the fleet as a cell's does: a theme switched while the
    // overview shows redraws its bubbles and code in the new colours.
    overview_->conversationChanged = cellConversationChanged;
    settings_ = std::make_unique<SettingsViewModel>(fleet, nullptr);
    administration_ = std::make_unique<AdministrationViewModel>(fleet, nullptr);
    devices_ = std::make_unique<DevicesModel>(fleet, nullptr);
    shortcuts_ = std::make_unique<ShortcutsModel>(fleet, nullptr);
    shortcuts_->controller().toggleSidebar = [this] {
        window_->setSidebarVisible(!window_->sidebarVisible());
    };
    fleet.prompts.drafts.onChange = [this](const AgentRef&) {
        emit composer_->changed();
        // Every composer of the pane shows the draft as it now stands.
        if (paneReplies_)
            paneReplies_->fleetChanged(FleetProperty::drafts);
    };
    replies_->shareSending(answering_);
    terminal_ = std::make_unique<TerminalPaneModel>(fleet, nullptr);
    conversationReplies_ = std::make_unique<ConversationReplyModels>(
        *this, [&fleet](const PendingMessage& message, const AgentRef& ref) {
            MessagesController(fleet).sendNow(message, ref);
        });
    // A message's "Reply about this" opens its feedback in the window's review composer.
    conversationReplies_->messageActions().openFeedback = [this](const ReviewFeedbackDraft& d) {
        review_->showFeedback(d);
    };
    conversation_ = std::make_unique<ConversationViewModel>(fleet, nullptr);
    canvas_ = std::make_unique<SpaceCanvasModel>(fleet, nullptr);
    // A cell's light reply area reads what its pane's empty composer would.
    canvas_->setPlaceholder([&fleet](const AgentRef& ref) {
        return Composer::placeholder(fleet.agent(ref), fleet.entry(ref));
    });
    // Its choices answer through the same road as the strips', one answer in flight an item.
    canvas_->setAnswering(answering_, [this](const std::string& message) {
        setNotice(QString::fromStdString(message));
    });
    paneDrops_ = std::make_unique<PaneDropsModel>(fleet, nullptr);
    paneReplies_ = std::make_unique<PaneReplies>(nullptr);
    paneReplies_->setMaker({[this](QObject* parent, const AgentRef& ref) {
                                return WindowModelsParts::paneReplies(*this, answering_, parent,
                                                                      ref);
                            },
                            WindowModelsParts::paneRepliesChanged});
    // The canvas's and the pop-out windows' cells show their panes' conversations.
    canvas_->setConversationMaker(
        {[&fleet](QObject* parent, std::shared_ptr<ConversationGrowthGate> gate) -> QObject* {
             auto* made = new ConversationViewModel(fleet, parent);
             made->setGrowthGate(std::move(gate));
             return made;
         },
         cellConversationChanged});
    objectDialogs_ = std::make_unique<ObjectDialogsModel>(
        fleet,
        [&fleet](const AgentRef& ref, const std::string& text) {
            PaletteController(fleet).watchOutput(ref, text);
        },
        nullptr);
    QObject::connect(
        conversation_.get(), &ConversationViewModel::scrollGeometry,
        [](const QString& key, double visibleBottom, double contentBottom, double height) {
            PaneResizeObservation::recordViewport(key.toStdString(), visibleBottom, contentBottom,
                                                  height);
        });
    WindowModelsParts::useLinkColour(fleet);
    sidebar_->refresh();
    agents_->refresh();
    replies_->refresh();
    composer_->refresh();
}

WindowModels::~WindowModels() {
    flush();
    fleet_.prompts.drafts.onChange = nullptr;
}

void WindowModels::flush() {
    if (fleet_.prompts.drafts.savePending())
        fleet_.prompts.drafts.flush();
    // Written behind; on disk before the app quits.
    defaults_->flush();
}

void WindowModels::expose(QQmlApplicationEngine& engine) {
    // The modules' registration files are objects of static libraries that nothing else calls
    // into: naming each function here keeps it in the link, and with it the module's types.
    using Registration = void (*)();
    for (Registration volatile kept :
         {&qml_register_types_Tolvan, &qml_register_types_Tolvan_Administration,
          &qml_register_types_Tolvan_Browser, &qml_register_types_Tolvan_Canvas,
          &qml_register_types_Tolvan_Common, &qml_register_types_Tolvan_Composer,
          &qml_register_types_Tolvan_Conversation, &qml_register_types_Tolvan_ConversationContents,
          &qml_register_types_Tolvan_Devices, &qml_register_types_Tolvan_Library,
          &qml_register_types_Tolvan_LiveTerminal, &qml_register_types_Tolvan_Onboarding,
          &qml_register_types_Tolvan_Palette, &qml_register_types_Tolvan_Review,
          &qml_register_types_Tolvan_Settings, &qml_register_types_Tolvan_Shortcuts,
          &qml_register_types_Tolvan_Sidebar})
        (void)kept;
    // Every feature's views are a module of their own under qrc:/Tolvan/.
    engine.addImportPath("qrc:/");
    // Main.qml's required properties: the window hands each view the models it shows.
    engine.setInitialProperties({
        {"window", QVariant::fromValue(window_.get())},
        {"administration", QVariant::fromValue(administration_.get())},
        {"agents", QVariant::fromValue(agents_.get())},
        {"browser", QVariant::fromValue(browser_.get())},
        {"commandPalette", QVariant::fromValue(palette_.get())},
        {"composer", QVariant::fromValue(composer_.get())},
        {"conversation", QVariant::fromValue(conversation_.get())},
        {"devices", QVariant::fromValue(devices_.get())},
        {"library", QVariant::fromValue(libraryModel_.get())},
        {"objectDialogs", QVariant::fromValue(objectDialogs_.get())},
        {"overview", QVariant::fromValue(overview_.get())},
        {"paneDrops", QVariant::fromValue(paneDrops_.get())},
        {"paneReplies", QVariant::fromValue(paneReplies_.get())},
        {"phone", QVariant::fromValue(phone_.get())},
        {"queuedMessages", QVariant::fromValue(&conversationReplies_->queuedMessages())},
        {"replies", QVariant::fromValue(replies_.get())},
        {"replyArea", QVariant::fromValue(&conversationReplies_->replyArea())},
        {"review", QVariant::fromValue(review_.get())},
        {"screenshotReview", QVariant::fromValue(screenshotReview_.get())},
        {"settings", QVariant::fromValue(settings_.get())},
        {"setup", QVariant::fromValue(setup_.get())},
        {"shortcuts", QVariant::fromValue(shortcuts_.get())},
        {"sidebar", QVariant::fromValue(sidebar_.get())},
        {"spaceCanvas", QVariant::fromValue(canvas_.get())},
        {"terminal", QVariant::fromValue(terminal_.get())},
    });
    // Every view of the engine, the pop-outs' too, reaches the window as the singleton AppWindow.
    AppWindow::setFor(engine, *appWindow_);
    MarkedImageItem::registerType();
    // The resize probes are placed only when the observation is on.
    PaneResizeProbe::registerType();
    appWindow_->setResizeProbeEnabled(PaneResizeObservation::shared().enabled());
    // Messages draw their Mermaid blocks as diagrams.
    diagrams::DiagramItem::registerTypes();
    // Pictures kept as bytes (a composer's attachment whose file went, a record's image) are
    // decoded by the contents' image store.
    ContentsImages::ensureProvider(&engine);
    // Tool steps show their file diffs; attachments their artifact cards.
    diffs::DiffLinesModel::registerTypes();
    artifacts::ArtifactCard::registerTypes();
    // Artifacts held on other machines are fetched through the fleet.
    ContentsFleet::setFor(engine, *new ContentsFleet(fleet_, &engine));
    conversationReplies_->expose(engine);
}

QVariantMap WindowModels::popOutProperties() const {
    return {{"spaceCanvas", QVariant::fromValue(canvas_.get())},
            {"paneDrops", QVariant::fromValue(paneDrops_.get())},
            {"paneReplies", QVariant::fromValue(paneReplies_.get())}};
}

void WindowModels::fleetChanged(FleetProperty property) {
    palette_->fleetChanged(property);
    devices_->refresh();
    terminal_->fleetChanged(property);
    conversationReplies_->fleetChanged(property);
    conversation_->fleetChanged(property);
    overview_->fleetChanged(property);
    review_->fleetChanged(property);
    switch (property) {
    case FleetProperty::sent:
        emit window_->sentChanged();
        break;
    case FleetProperty::config:
        WindowModelsParts::useLinkColour(fleet_);
        window_->forgetTheme();
        emit window_->themeChanged();
        emit window_->keysChanged();
        sidebar_->refresh();
        replies_->refresh();
        break;
    case FleetProperty::search:
        // Every change of the text searches again (an empty text clears the hits).
        SearchController(fleet_).runSearch();
        [[fallthrough]];
    case FleetProperty::machines:
    case FleetProperty::selectedMachine:
    case FleetProperty::selectedSpace:
        sidebar_->refresh();
        agents_->refresh();
        replies_->refresh();
        composer_->refresh();
        emit window_->changed();
        break;
    case FleetProperty::selectedAgent:
    case FleetProperty::needsYouSettled:
    case FleetProperty::questionDrafts:
        sidebar_->refresh();
        agents_->refresh();
        replies_->refresh();
        composer_->refresh();
        emit window_->changed();
        break;
    case FleetProperty::commandCache:
        composer_->refresh();
        break;
    case FleetProperty::inputRequest:
        composer_->inputRequested();
        break;
    case FleetProperty::promptRequest:
        if (fleet_.selectedAgent())
            composer_->requestFocus();
        break;
    case FleetProperty::searchHits:
        sidebar_->refresh();
        break;
    case FleetProperty::pendingMessages:
        // An agent's row says when a message waits for its machine.
        agents_->refresh();
        emit composer_->changed();
        break;
    case FleetProperty::drafts:
    case FleetProperty::messageErrors:
    case FleetProperty::exactPrompt:
        emit composer_->changed();
        break;
    case FleetProperty::libraryOpen:
        // The sheet shows the library as it stands on disk when it opens.
        if (fleet_.libraryOpen() && library_)
            library_->refresh();
        libraryModel_->refresh();
        emit window_->changed();
        break;
    case FleetProperty::screen:
        emit window_->changed();
        break;
    case FleetProperty::notice:
        // A flash of the fleet's (a link no browser opened, a stopped multiplexer) is said in
        // the window too, not only on the multiplexer's status line.
        if (fleet_.notice())
            window_->setNotice(QString::fromStdString(*fleet_.notice()));
        emit window_->changed();
        break;
    default:
        break;
    }
    // After the window's own models: a cell's composer of the selected pane registers last.
    paneReplies_->fleetChanged(property);
}

void WindowModels::setNotice(const QString& text) {
    window_->setNotice(text);
}

void WindowModels::refreshComposer() {
    composer_->refresh();
}

} // namespace tolvan

#include "moc_WindowModels.cpp"
