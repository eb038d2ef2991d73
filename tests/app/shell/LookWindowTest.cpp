// What a new user's fleet looks like in the real main window, judged from its picture: names
// with emoji draw them in colour, a joined sequence and a flag each as one glyph; names in a
// right-to-left script stand beside their status dot and keep their place among the words
// around them; a question's header and a code block's comment read in every built-in theme.
// Writes look-emoji-{dark,light}.png, look-rtl-{dark,light}.png and
// look-question-{dark,light}.png.

#ifdef TOLVAN_WITH_APP

#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/conversations/ConversationLog.hpp"
#include "app/settings/TextContrast.hpp"
#include "app/settings/ui/SettingsViewModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "core/config/ThemeCatalog.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace tolvan;
using windowtest::WindowRig;

namespace lookwindow {

PanexAgent agentIn(const std::string& pane, const std::string& name,
                   panex::AgentStatus::Case status) {
    PanexAgent agent;
    agent.paneID = pane;
    agent.workspaceID = "w1";
    agent.tabID = "w1-t1";
    agent.agent = "pi";
    agent.status = status;
    agent.name = name;
    agent.cwd = "/src/" + pane;
    agent.sessionID = "session-" + pane;
    return agent;
}

/// One space of the given label, its one tab "pi", holding agents of these names.
MachineSnapshot fleetOf(const std::string& space, const std::vector<std::string>& names) {
    MachineSnapshot snapshot;
    snapshot.machine = "studio";
    snapshot.takenAt = std::chrono::system_clock::now();
    PanexWorkspace workspace;
    workspace.workspaceID = "w1";
    workspace.label = space;
    workspace.number = 1;
    snapshot.workspaces = {workspace};
    snapshot.tabs = std::vector<PanexTab>{
        {"w1-t1", "w1", 1, "pi", {}, static_cast<std::int64_t>(names.size())}};
    for (std::size_t i = 0; i < names.size(); ++i)
        snapshot.agents.push_back(
            agentIn("p" + std::to_string(i + 1), names[i], panex::AgentStatus::Case::blocked));
    return snapshot;
}

/// The visible text item showing exactly `text` whose objectName is `name`.
QQuickItem* shownText(WindowRig& rig, const QString& name, const QString& text) {
    for (QQuickItem* item : windowtest::shownNamed(rig.window()->contentItem(), name))
        if (item->width() > 0 &&
            (item->property("text").toString() == text || windowtest::readOut(item) == text))
            return item;
    return nullptr;
}

/// The item's extent in the picture's pixels.
QRect inPicture(QQuickItem* item, const QImage& picture, const QQuickWindow* window) {
    const double scale = picture.width() / static_cast<double>(window->width());
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(QPoint(static_cast<int>(box.left() * scale), static_cast<int>(box.top() * scale)),
                 QPoint(static_cast<int>(box.right() * scale) - 1,
                        static_cast<int>(box.bottom() * scale) - 1))
        .intersected(picture.rect());
}

/// The columns of `box` holding a pixel `inked` takes.
std::optional<std::pair<int, int>> inkColumns(const QImage& picture, QRect box,
                                              const std::function<bool(QColor)>& inked) {
    std::optional<std::pair<int, int>> out;
    for (int x = box.left(); x <= box.right(); ++x)
        for (int y = box.top(); y <= box.bottom(); ++y)
            if (inked(QColor(picture.pixel(x, y)))) {
                if (!out)
                    out = {x, x};
                out->second = x;
                break;
            }
    return out;
}

/// A pixel of a colour glyph: far from grey, which text and its antialiasing are.
bool colourful(QColor pixel) {
    return pixel.hsvSaturation() > 120 && pixel.value() > 60;
}

void useTheme(WindowRig& rig, const char* theme) {
    rig.models().settings().save("appearance.theme", theme);
    rig.settle(0.3);
}

/// The built-in themes a case judges: a quarter of them each, as a theme's window takes
/// seconds to draw on a loaded two-core machine.
constexpr int quarters = 4;

std::vector<ThemePalette> quarter(int which) {
    const std::vector<ThemePalette>& all = ThemeCatalog::all();
    const std::size_t n = all.size();
    return {all.begin() + static_cast<std::ptrdiff_t>(n * which / quarters),
            all.begin() + static_cast<std::ptrdiff_t>(n * (which + 1) / quarters)};
}

} // namespace lookwindow

using namespace lookwindow;

class LookThemes : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(ThemeQuarters, LookThemes, ::testing::Range(0, quarters));

TEST_P(LookThemes, AQuestionsHeaderAndACodeCommentReadInEveryTheme) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot = fleetOf("work", {"release"});
    Question question;
    question.id = "q1";
    question.header = "Next";
    question.text = "Which step comes next?";
    question.options = {{"Ship", std::string("Tag and publish")},
                        {"Test", std::string("Run the long suite")}};
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.card.machine = "studio";
    item.card.paneID = "p1";
    item.card.title = "release";
    item.card.status = panex::AgentStatus::Case::blocked;
    item.card.pending = Pending{PendingQuestion{{question}}};
    item.waitingSince = snapshot.takenAt - std::chrono::minutes(2);
    item.choices = {"Ship", "Test"};
    snapshot.queue = {item};
    rig.addMachine(snapshot);
    const AgentRef ref{"studio", "p1"};
    Transcript t;
    const Date at = std::chrono::system_clock::now() - std::chrono::minutes(5);
    t.entries.push_back(TranscriptEntry(EntryRole::user, "How do we retry?", std::nullopt, at));
    t.entries.push_back(TranscriptEntry(
        EntryRole::assistant, "Like this:\n\n```python\n# retry three times\nretry(3)\n```\n",
        std::nullopt, at + std::chrono::seconds(5)));
    t.turnFinished = true;
    rig.fleet().conversations.setLog(
        ConversationLog(t, 0, ConversationLog::ToolMode::grouped, 2'000), ref);
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1200, 800);
    rig.fleet().show(ref);
    // The message whose code holds the comment, and the comment's colour as the app drew it.
    auto codeMessage = [&]() -> QQuickItem* {
        return windowtest::findItem(rig.window()->contentItem(), [](QQuickItem* shown) {
            return shown->isVisible() && shown->width() > 0 && shown->inherits("QQuickTextEdit") &&
                   shown->property("text").toString().contains("retry three times");
        });
    };
    auto commentColour = [](QQuickItem* edit) -> std::optional<QColor> {
        auto* document = edit->property("textDocument").value<QQuickTextDocument*>();
        if (!document)
            return std::nullopt;
        for (QTextBlock b = document->textDocument()->begin(); b.isValid(); b = b.next())
            if (b.text().startsWith("# retry"))
                for (const QTextLayout::FormatRange& range : b.textFormats())
                    if (range.start == 0 && range.format.hasProperty(QTextFormat::ForegroundBrush))
                        return range.format.foreground().color();
        return std::nullopt;
    };
    std::set<bool> pictured;
    for (const ThemePalette& theme : quarter(GetParam())) {
        SCOPED_TRACE(theme.id);
        rig.models().settings().save("appearance.theme", QString::fromStdString(theme.id));
        QQuickItem* edit = nullptr;
        std::optional<QColor> comment;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                edit = codeMessage();
                comment = edit ? commentColour(edit) : std::nullopt;
                return comment && rig.itemWithText("NEXT");
            },
            20));
        // The new theme's colours are drawn with the next frames.
        rig.settle(0.5);
        comment = commentColour(edit);
        ASSERT_TRUE(comment);
        const QImage picture = rig.window()->grabWindow();
        // The question's header, as the strip shows it.
        for (const textcontrast::Finding& finding :
             textcontrast::unreadable(rig.itemWithText("NEXT"), picture))
            ADD_FAILURE() << finding;
        // The comment: its ink is the pixels of its colour in the message, its ground the colour
        // most of the box around them has.
        const QRect box = inPicture(edit, picture, rig.window());
        QRect ink;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor pixel(picture.pixel(x, y));
                if (std::abs(pixel.red() - comment->red()) +
                        std::abs(pixel.green() - comment->green()) +
                        std::abs(pixel.blue() - comment->blue()) <
                    24)
                    ink |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(ink.isEmpty())
            << "no ink of the comment's colour " << comment->name().toStdString();
        const std::optional<QColor> ground =
            textcontrast::groundIn(picture, ink.adjusted(-3, -3, 3, 3));
        ASSERT_TRUE(ground);
        EXPECT_GE(textcontrast::ratio(*comment, *ground), 4.5)
            << "the comment " << comment->name().toStdString() << " on "
            << ground->name().toStdString();
        if (pictured.insert(theme.isLight).second)
            rig.picture(std::string("look-question-") + (theme.isLight ? "light" : "dark") +
                        ".png");
    }
}

TEST(LookWindow, EmojiInNamesDrawInColourAJoinedSequenceAndAFlagEachAsOneGlyph) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    // Names that are only the emoji: all the colour of the row's name is the emoji's.
    rig.addMachine(fleetOf("work", {"\U0001F469\u200D\U0001F4BB", "\U0001F1EF\U0001F1F5"}));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(800, 600);
    for (const char* theme : {"one-dark-darker", "github-light"}) {
        SCOPED_TRACE(theme);
        useTheme(rig, theme);
        for (const char* name : {"\U0001F469\u200D\U0001F4BB", "\U0001F1EF\U0001F1F5"}) {
            SCOPED_TRACE(name);
            QQuickItem* shown = nullptr;
            ASSERT_TRUE(rig.settleUntil(
                [&] { return (shown = shownText(rig, "agent-name", QString::fromUtf8(name))); },
                10));
            rig.settle(0.2);
            const QImage picture = rig.window()->grabWindow();
            const std::optional<std::pair<int, int>> ink =
                inkColumns(picture, inPicture(shown, picture, rig.window()), colourful);
            // The symbol font draws the woman and the laptop as two grey outlines and the flag
            // as two boxed letters.
            ASSERT_TRUE(ink) << "no colour in the name";
            const double em = QFontInfo(shown->property("font").value<QFont>()).pixelSize() *
                              picture.width() / static_cast<double>(rig.window()->width());
            EXPECT_LE(ink->second - ink->first + 1, 1.5 * em) << "wider than one glyph";
        }
        rig.picture(std::string("look-emoji-") +
                    (std::string(theme) == "github-light" ? "light" : "dark") + ".png");
    }
}

TEST(LookWindow, RightToLeftNamesStandBesideTheirDotAndKeepTheirPlaceAmongTheWordsAround) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    const QString hebrew = QString::fromUtf8("שרת ראשי");
    const QString space = QString::fromUtf8("שרת rtl");
    rig.addMachine(fleetOf(space.toStdString(), {hebrew.toStdString(), "release"}));
    ASSERT_TRUE(rig.open());
    rig.window()->resize(1200, 800);
    for (const char* theme : {"one-dark-darker", "github-light"}) {
        SCOPED_TRACE(theme);
        useTheme(rig, theme);
        rig.fleet().setScreen(Screen::home);
        // The sidebar's rows: the agent's name and the space's name start where a left-to-right
        // name would, at the left of their box.
        for (const auto& row : {std::pair{QString("agent-name"), hebrew},
                                std::pair{QString("space-label-name"), space}}) {
            const QString& name = row.first;
            const QString& text = row.second;
            SCOPED_TRACE(name.toStdString());
            QQuickItem* shown = nullptr;
            ASSERT_TRUE(rig.settleUntil([&] { return (shown = shownText(rig, name, text)); }, 10));
            rig.settle(0.2);
            const QImage picture = rig.window()->grabWindow();
            const QRect box = inPicture(shown, picture, rig.window());
            const QColor ink = shown->property("color").value<QColor>();
            const std::optional<std::pair<int, int>> columns =
                inkColumns(picture, box, [&](QColor pixel) {
                    return std::abs(pixel.red() - ink.red()) +
                               std::abs(pixel.green() - ink.green()) +
                               std::abs(pixel.blue() - ink.blue()) <
                           60;
                });
            ASSERT_TRUE(columns);
            ASSERT_GT(box.width(), 2 * (columns->second - columns->first))
                << "the row is too narrow to tell";
            EXPECT_LE(columns->first - box.left(), 4) << "the name stands at the right";
        }
        rig.picture(std::string("look-rtl-") +
                    (std::string(theme) == "github-light" ? "light" : "dark") + ".png");

        // The overview heads the space's block with its name, then the tab's: the tab's name
        // stands right of the separator, the space's words left of it.
        rig.fleet().setScreen(Screen::overview);
        QQuickItem* heading = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] {
                heading = windowtest::findItem(rig.window()->contentItem(), [](QQuickItem* item) {
                    return item->isVisible() &&
                           item->objectName().startsWith("overview-heading-") &&
                           item->property("text").toString().contains(QChar(0x203a));
                });
                return heading != nullptr;
            },
            10));
        const QString title = heading->property("text").toString();
        // A screen reader hears the names and the separator, none of the marks that keep each
        // name's direction where the title is drawn.
        const QString readOut = windowtest::readOut(heading);
        EXPECT_TRUE(readOut.contains(QChar(0x203a))) << readOut.toStdString();
        EXPECT_FALSE(readOut.contains(QChar(0x2068)) || readOut.contains(QChar(0x2069)))
            << readOut.toStdString();
        QTextLayout layout(title, heading->property("font").value<QFont>());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        // Where each character of the title is drawn, from its left.
        auto drawnAt = [&](int index) { return line.cursorToX(index); };
        const int separator = static_cast<int>(title.indexOf(QChar(0x203a)));
        const int tab = static_cast<int>(title.lastIndexOf("pi"));
        for (const QString& word : {QString::fromUtf8("שרת"), QString("rtl")}) {
            const int at = static_cast<int>(title.indexOf(word));
            ASSERT_GE(at, 0) << title.toStdString();
            EXPECT_LT(drawnAt(at), drawnAt(separator))
                << word.toStdString() << " in " << title.toStdString();
        }
        EXPECT_GT(drawnAt(tab), drawnAt(separator)) << title.toStdString();
        rig.picture(std::string("look-rtl-overview-") +
                    (std::string(theme) == "github-light" ? "light" : "dark") + ".png");
    }
}

// An agent whose status is idle or unknown reads as resting: its name in the secondary colour;
// a working or waiting one in the text colour.
TEST(LookWindow, AnIdleOrUnknownAgentsNameIsInTheSecondaryColour) {
    using S = panex::AgentStatus::Case;
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot = fleetOf("work", {});
    const std::vector<std::pair<std::string, S>> agents = {{"resting", S::idle},
                                                           {"unheard", S::unknown},
                                                           {"busy", S::working},
                                                           {"asking", S::blocked}};
    for (std::size_t i = 0; i < agents.size(); ++i)
        snapshot.agents.push_back(
            agentIn("p" + std::to_string(i + 1), agents[i].first, agents[i].second));
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    const QVariantMap theme = rig.models().appWindow().theme();
    const QColor secondary(theme.value("secondary").toString());
    const QColor text(theme.value("text").toString());
    ASSERT_NE(secondary.rgb(), text.rgb());
    for (const auto& agent : agents) {
        const std::string& name = agent.first;
        const S status = agent.second;
        SCOPED_TRACE(name);
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(rig.settleUntil(
            [&] { return (shown = shownText(rig, "agent-name", QString::fromStdString(name))); },
            10));
        const QColor colour = shown->property("color").value<QColor>();
        const bool resting = status == S::idle || status == S::unknown;
        EXPECT_EQ(colour.rgb(), (resting ? secondary : text).rgb());
    }
}

// The View menu as it opens from the menu bar: the desktop's sidebar item, then the app's items
// in their order, and "Actual Size" says what it does on the overview as the pointer rests on it.
TEST(LookWindow, TheViewMenuListsItsItemsInOrderAndActualSizeHasItsHelp) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(fleetOf("work", {"release"}));
    ASSERT_TRUE(rig.open());
    rig.click(rig.itemWithText("View"));
    ASSERT_TRUE(rig.settleUntil([&] { return rig.visible("menu-key-Command Palette"); }, 5));
    std::vector<std::pair<double, QQuickItem*>> shown;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->inherits("QQuickMenuItem") && item->isVisible() && item->height() > 0)
            shown.emplace_back(item->mapToScene(QPointF(0, 0)).y(), item);
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(rig.window()->contentItem()->parentItem() ? rig.window()->contentItem()->parentItem()
                                                   : rig.window()->contentItem());
    std::sort(shown.begin(), shown.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> titles;
    QQuickItem* actualSize = nullptr;
    for (const auto& [y, item] : shown) {
        titles.push_back(item->property("text").toString().toStdString());
        if (titles.back() == "Actual Size")
            actualSize = item;
    }
    // One space: its item only; the others take no room.
    EXPECT_EQ(titles, (std::vector<std::string>{"Hide Sidebar", "Next Needs You", "Search", "Home",
                                                "Overview", "Command Palette", "Next Space",
                                                "Previous Space", "Space 1", "panex Shortcuts",
                                                "Zoom In", "Zoom Out", "Actual Size"}));
    ASSERT_TRUE(actualSize);
    // The keys bring the highlight down to the menu's last item.
    for (int step = 0; step < 30 && !actualSize->property("highlighted").toBool(); ++step) {
        rig.key(Qt::Key_Down);
        rig.settle(0.02);
    }
    ASSERT_TRUE(actualSize->property("highlighted").toBool());
    QQuickItem* root = rig.window()->contentItem()->parentItem()
                           ? rig.window()->contentItem()->parentItem()
                           : rig.window()->contentItem();
    EXPECT_TRUE(rig.settleUntil(
        [&] {
            return windowtest::findItem(root, [](QQuickItem* item) {
                       return item->isVisible() && item->opacity() > 0 &&
                              item->property("text").toString() ==
                                  "On the overview: fit every pane on screen" &&
                              !item->inherits("QQuickMenuItem");
                   }) != nullptr;
        },
        5));
    rig.key(Qt::Key_Escape);
}

TEST(LookWindow, TheZoomKeysTheHelpNamesGrowAndShrinkTheText) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    rig.addMachine(fleetOf("work", {"release"}));
    ASSERT_TRUE(rig.open());
    auto size = [&] { return rig.fleet().config().doubleValue("appearance.text_size"); };
    // The name's drawn height follows the size.
    auto drawn = [&] {
        QQuickItem* name = shownText(rig, "agent-name", "release");
        return name ? name->property("contentHeight").toDouble() : 0.0;
    };
    ASSERT_TRUE(rig.settleUntil([&] { return drawn() > 0; }, 10));
    const double start = size();
    const double startHeight = drawn();
    struct Press {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double step;
    };
    // "Ctrl+" is the plus key: on most keyboards Shift and =, which arrives as Ctrl+Shift++.
    for (const Press& press :
         {Press{"Ctrl+Shift+=", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 1},
          Press{"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, 1},
          Press{"Ctrl++ (keypad)", Qt::Key_Plus, Qt::ControlModifier, 1},
          Press{"Ctrl+-", Qt::Key_Minus, Qt::ControlModifier, -1}}) {
        SCOPED_TRACE(press.keys);
        const double before = size();
        rig.key(press.key, press.modifiers);
        EXPECT_TRUE(rig.settleUntil([&] { return size() == before + press.step; }, 10))
            << before << " stayed " << size();
    }
    EXPECT_EQ(size(), start + 2);
    EXPECT_TRUE(rig.settleUntil([&] { return drawn() > startHeight; }, 10));
}

TEST(LookWindow, AFormOfTwoQuestionsSaysWhichOfThemItAsks) {
    WindowRig rig;
    rig.fleet().holdLaunchJump();
    MachineSnapshot snapshot = fleetOf("work", {"release"});
    Question first;
    first.id = "q1";
    first.header = "Next";
    first.text = "Which step comes next?";
    first.options = {{"Ship", std::nullopt}, {"Test", std::nullopt}};
    Question second;
    second.id = "q2";
    second.header = "Notes";
    second.text = "Write release notes?";
    second.options = {{"Yes", std::nullopt}, {"No", std::nullopt}};
    AttentionItem item;
    item.kind = AttentionKind::question;
    item.card.machine = "studio";
    item.card.paneID = "p1";
    item.card.title = "release";
    item.card.status = panex::AgentStatus::Case::blocked;
    item.card.pending = Pending{PendingQuestion{{first, second}}};
    item.waitingSince = snapshot.takenAt;
    item.choices = {"Ship", "Test"};
    snapshot.queue = {item};
    rig.addMachine(snapshot);
    ASSERT_TRUE(rig.open());
    rig.fleet().show(AgentRef{"studio", "p1"});
    EXPECT_TRUE(rig.settleUntil([&] { return rig.itemWithText("NEXT \u00b7 1 of 2"); }, 20));
    rig.picture("look-two-questions.png");
}

#endif
