// Every text of the key screens reads in every built-in theme, judged from the window's picture
// (TextContrast.hpp: each text's colour against the colour most of its extent shows): the theme
// gallery, whose cards of the other family than the window's show their own ground; the phone
// pairing card over its veil; the muted label of a diagram's edge in a reply, against the bubble
// it is drawn in; and the user's own message on their accent-tinted bubble. Writes
// window-contrast-gallery-{dark,light}.png, window-contrast-pairing-{dark,light}.png,
// window-contrast-diagram-{dark,light}.png and window-contrast-yours-{dark,light}.png. And the
// colours the window's labels take from every built-in theme (its greys, its status and tone
// colours) stand 3:1 off every ground a label is drawn on.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/FleetDefaults.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"
#include "app/onboarding/ui/PhoneTutorialHost.hpp"
#include "app/onboarding/ui/PhoneTutorialModel.hpp"
#include "app/relay/PhoneArrival.hpp"
#include "app/settings/ControlPalette.hpp"
#include "app/settings/TextContrast.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/ThemeCatalog.hpp"
#include "mermaid/native/DiagramTheme.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

using namespace tolvan;
using textcontrast::unreadable;
using windowtest::WindowRig;

namespace textcontrastwindow {

void useTheme(WindowRig& rig, const ThemePalette& theme) {
    rig.models().settings().save("appearance.theme", QString::fromStdString(theme.id));
    rig.settle(0.2);
}

/// The picture of the window once the theme's colours are drawn.
QImage shot(WindowRig& rig) {
    rig.settle(0.1);
    return rig.window()->grabWindow();
}

std::string pictureName(const char* screen, const ThemePalette& theme) {
    return std::string("window-contrast-") + screen + (theme.isLight ? "-light" : "-dark") + ".png";
}

/// The built-in themes a case judges: a quarter of them each, since a theme's window takes
/// seconds to draw on a loaded two-core machine and every theme in one case ran past its limit.
constexpr int quarters = 4;

std::vector<ThemePalette> quarter(int which) {
    const std::vector<ThemePalette>& all = ThemeCatalog::all();
    const std::size_t n = all.size();
    return {all.begin() + static_cast<std::ptrdiff_t>(n * which / quarters),
            all.begin() + static_cast<std::ptrdiff_t>(n * (which + 1) / quarters)};
}

} // namespace textcontrastwindow

using namespace textcontrastwindow;

class TextContrastWindow : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(ThemeQuarters, TextContrastWindow, ::testing::Range(0, quarters));

TEST_P(TextContrastWindow, TheThemeGalleryReadsInEveryThemeWithEveryCardOnItsOwnGround) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    SettingsRequests::askCategory(rig.fleet(), "Appearance");
    rig.fleet().setScreen(Screen::settings);
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("theme-choice"); }, 10));
    rig.click(rig.item("theme-choice"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("theme-picker"); }, 10));
    std::set<bool> pictured;
    for (const ThemePalette& theme : quarter(GetParam())) {
        SCOPED_TRACE(theme.id);
        useTheme(rig, theme);
        ASSERT_TRUE(rig.visible("theme-picker"));
        const QImage picture = shot(rig);
        for (const textcontrast::Finding& finding : unreadable(rig.item("theme-picker"), picture))
            ADD_FAILURE() << finding;
        if (pictured.insert(theme.isLight).second)
            rig.picture(pictureName("gallery", theme));
    }
}

TEST_P(TextContrastWindow, ThePairingCardReadsOnItsVeilInEveryTheme) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    PhoneTutorialHost& host = rig.models().phone();
    host.handoff.checkRemoteLogin = [](std::function<void(bool)> done) { done(true); };
    tolvan::MemoryDefaults defaults;
    PhoneArrival arrival(
        rig.main(), {true, [](auto done) { done({}); }, [] { return std::set<std::string>{}; }},
        defaults);
    arrival.onChange = [&] { host.follow(arrival); };
    arrival.watch();
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("phone-tutorial-subtitle"); }, 30));
    // The card's beats move: it is judged once its words have come in (the card faded in, the
    // scan phrase written round the ring, the code revealed). They come in with time, never with
    // a theme, so once is enough.
    auto cameIn = [&] {
        const auto* tutorial = qobject_cast<const PhoneTutorialModel*>(host.tutorial());
        const QQuickItem* shown = rig.item("phone-tutorial");
        if (!tutorial || !shown || shown->parentItem()->opacity() < 1)
            return false;
        const PhoneTutorialFace& face = tutorial->currentFace();
        return face.beat.index() >= 2 && face.ringRewrite >= 1 && face.qrReveal >= 1;
    };
    ASSERT_TRUE(rig.settleUntil(cameIn, 30));
    std::set<bool> pictured;
    for (const ThemePalette& theme : quarter(GetParam())) {
        SCOPED_TRACE(theme.id);
        useTheme(rig, theme);
        ASSERT_TRUE(cameIn());
        const QImage picture = shot(rig);
        for (const textcontrast::Finding& finding :
             unreadable(rig.item("phone-tutorial-card"), picture))
            ADD_FAILURE() << finding;
        if (pictured.insert(theme.isLight).second)
            rig.picture(pictureName("pairing", theme));
    }
}

TEST_P(TextContrastWindow, ADiagramsEdgeLabelReadsOnTheBubbleItIsDrawnIn) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "%5", "release", "release"));
    const AgentRef ref{"studio", "%5"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Draw the retry", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(
        EntryRole::assistant,
        "The retry:\n\n```mermaid\ngraph LR\n  Client -->|times out| Gateway\n```\n\nDone.",
        std::nullopt, at + std::chrono::seconds(5)));
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(ref);
    std::set<bool> pictured;
    for (const ThemePalette& theme : quarter(GetParam())) {
        SCOPED_TRACE(theme.id);
        useTheme(rig, theme);
        QQuickItem* diagram = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                diagram = windowtest::findItem(rig.window()->contentItem(), [](QQuickItem* item) {
                    return item->objectName() == "diagramItem" && item->isVisible() &&
                           item->property("ready").toBool() && item->width() > 0;
                });
                return diagram != nullptr;
            },
            30));
        rig.settle(0.3);
        const QImage picture = shot(rig);
        // The edge's label is drawn in the diagram's muted colour: its ink is the pixels of that
        // colour; what they stand on, the colour most of the box around them has.
        const mermaid::native::DiagramTheme drawn(diagram->property("background").value<QColor>(),
                                                  diagram->property("foreground").value<QColor>());
        const QColor muted = drawn.effectiveMuted();
        const double scale = picture.width() / rig.window()->width();
        const QRect box = diagram->mapRectToScene(diagram->boundingRect()).toRect();
        QRect ink;
        for (int y = static_cast<int>(box.top() * scale); y < box.bottom() * scale; ++y)
            for (int x = static_cast<int>(box.left() * scale); x < box.right() * scale; ++x) {
                const QColor pixel(picture.pixel(x, y));
                if (std::abs(pixel.red() - muted.red()) + std::abs(pixel.green() - muted.green()) +
                        std::abs(pixel.blue() - muted.blue()) <
                    24)
                    ink |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(ink.isEmpty())
            << "no ink of the label's colour " << muted.name().toStdString();
        const std::optional<QColor> ground =
            textcontrast::groundIn(picture, ink.adjusted(-3, -3, 3, 3));
        ASSERT_TRUE(ground);
        EXPECT_GE(textcontrast::ratio(muted, *ground), 4.5)
            << muted.name().toStdString() << " on " << ground->name().toStdString();
        if (pictured.insert(theme.isLight).second)
            rig.picture(pictureName("diagram", theme));
    }
}

TEST_P(TextContrastWindow, TheUsersOwnMessageReadsOnItsTintedBubbleInEveryTheme) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "%5", "release", "release"));
    const AgentRef ref{"studio", "%5"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user,
                                        "Run the migrations again and tell me which of them failed",
                                        std::nullopt, at));
    t.entries.push_back(TranscriptEntry(EntryRole::assistant, "Two failed: 0042 and 0057.",
                                        std::nullopt, at + std::chrono::seconds(5)));
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(ref);
    // The message's text, inside the bubble that is the user's.
    auto yours = [&]() -> QQuickItem* {
        for (QQuickItem* text :
             windowtest::shownNamed(rig.window()->contentItem(), "conversation-message"))
            for (QQuickItem* up = text->parentItem(); up; up = up->parentItem())
                if (up->property("yours").isValid()) {
                    if (up->property("yours").toBool())
                        return text;
                    break;
                }
        return nullptr;
    };
    std::set<bool> pictured;
    for (const ThemePalette& theme : quarter(GetParam())) {
        SCOPED_TRACE(theme.id);
        useTheme(rig, theme);
        QQuickItem* text = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                text = yours();
                return text && text->width() > 0 &&
                       text->property("textDocument").value<QObject*>() != nullptr;
            },
            30));
        rig.settle(0.3);
        const QImage picture = shot(rig);
        // Its ink is the pixels of the text's colour in its painted extent; what they stand on,
        // the colour most of that extent has.
        const QColor declared = text->property("color").value<QColor>();
        const double scale = picture.width() / rig.window()->width();
        const QRectF extent = text->mapRectToScene(
            QRectF(0, 0, std::min(text->property("contentWidth").toDouble(), text->width()),
                   std::min(text->property("contentHeight").toDouble(), text->height())));
        const QRect box(
            static_cast<int>(extent.left() * scale), static_cast<int>(extent.top() * scale),
            static_cast<int>(extent.width() * scale), static_cast<int>(extent.height() * scale));
        int inked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor pixel(picture.pixel(x, y));
                if (std::abs(pixel.red() - declared.red()) +
                        std::abs(pixel.green() - declared.green()) +
                        std::abs(pixel.blue() - declared.blue()) <
                    24)
                    ++inked;
            }
        ASSERT_GT(inked, 0) << "no ink of the text's colour " << declared.name().toStdString();
        const std::optional<QColor> ground = textcontrast::groundIn(picture, box);
        ASSERT_TRUE(ground);
        EXPECT_GE(textcontrast::ratio(declared, *ground), 4.5)
            << declared.name().toStdString() << " on " << ground->name().toStdString();
        if (pictured.insert(theme.isLight).second)
            rig.picture(pictureName("yours", theme));
    }
}

TEST(TextContrastWindow, EveryLabelColourOfEveryThemeStandsOffEveryGroundItIsDrawnOn) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    ASSERT_TRUE(rig.open());
    // The colours the window's labels are drawn in: a status line's "Stopped" and "idle", a
    // reply's numbered key hint, a header's quiet words.
    const std::vector<const char*> labels = {"secondary", "faint",   "idle",    "working",
                                             "done",      "success", "blocked", "accent"};
    for (const ThemePalette& theme : ThemeCatalog::all()) {
        SCOPED_TRACE(theme.id);
        useTheme(rig, theme);
        const QVariantMap colours = rig.models().appWindow().theme();
        const auto colour = [&](const char* name) {
            return colours.value(name).toString().toStdString();
        };
        ASSERT_EQ(colours.value("secondary").toString().size(), 7);
        const std::string ground = colour("background");
        using ControlColour::mix;
        // The window's ground; a pane's face; the grey veils of strips, chips and messages; a
        // selected row or an offered reply tinted with the accent; a reply under the pointer.
        const std::vector<std::pair<const char*, std::string>> grounds = {
            {"window", ground},
            {"pane", mix(ground, colour("text"), 0.05)},
            {"strip", mix(ground, "#808080", 0.12)},
            {"chip", mix(ground, "#808080", 0.18)},
            {"selected row", mix(ground, theme.accent, 0.3)},
            {"bubble under the pointer", mix(ground, "#808080", 0.3)},
        };
        for (const char* label : labels)
            for (const auto& [where, under] : grounds)
                EXPECT_GE(ControlColour::contrast(colour(label), under), 3.0)
                    << label << " " << colour(label) << " on the " << where << " " << under;
    }
}

TEST(TextContrastWindow, AStoppedAgentsKindAndTheNumberedKeysOfAQuestionReadInEveryLightTheme) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot = windowtest::oneAgentMachine("studio", "p1", "notes", "asker");
    snapshot.agents.push_back(
        windowtest::oneAgentMachine("studio", "p2", "notes", "stopped").agents[0]);
    const auto waiting = [&](const std::string& pane, AttentionKind kind) {
        AttentionItem item;
        item.kind = kind;
        item.fingerprint = {"studio", pane, 7, kind, "k-" + pane};
        item.card.machine = "studio";
        item.card.paneID = pane;
        item.card.title = "task " + pane;
        item.card.status = panex::AgentStatus::Case::blocked;
        item.waitingSince = snapshot.takenAt - std::chrono::minutes(2);
        return item;
    };
    Question question;
    question.id = "q1";
    question.header = "Next";
    question.text = "Which step comes next?";
    question.options = {{"Ship", std::string("Tag and publish")},
                        {"Test", std::string("Run the long suite")}};
    AttentionItem asking = waiting("p1", AttentionKind::question);
    asking.card.pending = Pending{PendingQuestion{{question}}};
    asking.choices = {"Ship", "Test"};
    snapshot.queue = {asking, waiting("p2", AttentionKind::error)};
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);
    // A text's declared colour against the colour most of its extent shows in the picture (the
    // last such colour).
    std::string last;
    const auto standsOff = [&](QQuickItem* text) -> std::optional<double> {
        const QImage picture = rig.window()->grabWindow();
        const double scale = picture.width() / static_cast<double>(rig.window()->width());
        const QRectF box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        const std::optional<QColor> ground = textcontrast::groundIn(
            picture,
            QRect(QPoint(static_cast<int>(box.left() * scale), static_cast<int>(box.top() * scale)),
                  QPoint(static_cast<int>(box.right() * scale) - 1,
                         static_cast<int>(box.bottom() * scale) - 1)));
        if (!ground)
            return std::nullopt;
        last = ground->name().toStdString();
        return textcontrast::ratio(text->property("color").value<QColor>(), *ground);
    };
    for (const ThemePalette& theme : ThemeCatalog::all()) {
        if (!theme.isLight)
            continue;
        SCOPED_TRACE(theme.id);
        useTheme(rig, theme);
        for (const auto& shown : {std::pair{"p1", "Ctrl+1"}, std::pair{"p2", "Stopped"}}) {
            const std::string pane = shown.first;
            const std::string label = shown.second;
            SCOPED_TRACE(label);
            rig.fleet().show({"studio", pane});
            QQuickItem* text = nullptr;
            ASSERT_TRUE(rig.settleUntil([&] { return (text = rig.itemWithText(label)); }, 30));
            rig.settle(0.3);
            text = rig.itemWithText(label);
            ASSERT_NE(text, nullptr);
            const std::optional<double> ratio = standsOff(text);
            ASSERT_TRUE(ratio);
            EXPECT_GE(*ratio, 3.0)
                << text->property("color").value<QColor>().name().toStdString() << " on " << last;
            if (theme.id == "catppuccin-latte")
                rig.picture("window-contrast-strip-" + pane + "-latte.png");
        }
    }
}

// A colour the user chose is theirs: the window draws the accent they set as they set it, in its
// own controls (the Latest pill, capsules, selections, the strip) as the conversation does in its
// links, selections and their bubbles; only the built-in themes' own colours are made to read.
TEST(TextContrastWindow, AnAccentTheUserChoseIsDrawnAsChosenInTheWindowAndTheConversation) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes", "release"));
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Where are the docs?", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(
        EntryRole::assistant, "See [the docs](https://example.com/docs).", std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), {"studio", "p1"});
    ASSERT_TRUE(rig.open());
    rig.models().settings().save("appearance.theme", "github-light");
    rig.settle(0.2);
    // The built-in theme's own accent is made to read on the window's grounds.
    const QString own = QString::fromStdString(ThemeCatalog::resolve("github-light").accent);
    const QString made = rig.models().appWindow().theme().value("accent").toString();
    EXPECT_EQ(
        made.toStdString(),
        ControlColour::label(own.toStdString(), ControlThemeColours::of(rig.fleet().config())));
    rig.models().settings().save("appearance.accent", "#f0c000");
    rig.settle(0.2);
    EXPECT_EQ(rig.models().appWindow().theme().value("accent").toString(), "#f0c000");

    rig.fleet().show({"studio", "p1"});
    // Every message's selection, and the reply's link, in the chosen colour.
    std::vector<QQuickItem*> texts;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            texts = windowtest::shownNamed(rig.window()->contentItem(), "conversation-message");
            return texts.size() >= 2;
        },
        30));
    for (QQuickItem* text : texts)
        EXPECT_EQ(text->property("selectionColor").value<QColor>(), QColor("#f0c000"));
    bool linked = false;
    for (QQuickItem* text : texts) {
        auto* document = text->property("textDocument").value<QQuickTextDocument*>();
        ASSERT_TRUE(document && document->textDocument());
        for (QTextBlock b = document->textDocument()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor()) {
                    linked = true;
                    EXPECT_EQ(it.fragment().charFormat().foreground().color(), QColor("#f0c000"));
                }
    }
    EXPECT_TRUE(linked);
}

// A colour key of eight digits reads red, green, blue and then opacity, the stored form, on
// every colour the window draws from, and in the conversation too: Qt by itself would take the
// first two digits for the opacity.
TEST(TextContrastWindow, EveryColourKeyReadsItsDigitsAsStoredInTheWindowAndTheConversation) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(windowtest::oneAgentMachine("studio", "p1", "notes", "release"));
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "Where are the docs?", std::nullopt, at));
    t.lastActivity = at;
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), {"studio", "p1"});
    ASSERT_TRUE(rig.open());
    struct Case {
        const char* stored;
        QColor drawn;
    };
    // Eight characters left once the marks are stripped read as RRGGBBAA of the number the
    // digits make, however few digits that is; other lengths read RRGGBB, opaque.
    const Case cases[] = {{"#56b6c280", QColor(86, 182, 194, 128)},
                          {"##123456#", QColor(0x12, 0x34, 0x56)},
                          {"#0x123456", QColor(0x00, 0x12, 0x34, 0x56)},
                          {"#ff8800zz", QColor(0x00, 0xff, 0x88, 0x00)}};
    const std::pair<const char*, const char*> keys[] = {
        {"appearance.accent", "accent"},         {"appearance.color_blocked", "blocked"},
        {"appearance.color_working", "working"}, {"appearance.color_done", "done"},
        {"appearance.color_idle", "idle"},       {"appearance.background", "background"}};
    for (const auto& c : cases)
        for (const auto& [key, name] : keys) {
            rig.models().settings().save(key, c.stored);
            rig.settle(0.05);
            const QColor shown = QColor(rig.models().appWindow().theme().value(name).toString());
            EXPECT_EQ(shown.rgba(), c.drawn.rgba()) << key << " = " << c.stored << " drawn "
                                                    << shown.name(QColor::HexArgb).toStdString();
        }
    rig.models().settings().save("appearance.accent", "#56b6c280");
    rig.fleet().show({"studio", "p1"});
    std::vector<QQuickItem*> texts;
    ASSERT_TRUE(rig.settleUntil(
        [&] {
            texts = windowtest::shownNamed(rig.window()->contentItem(), "conversation-message");
            return !texts.empty();
        },
        30));
    for (QQuickItem* text : texts)
        EXPECT_EQ(text->property("selectionColor").value<QColor>().rgba(),
                  QColor(86, 182, 194, 128).rgba());
}

#endif
