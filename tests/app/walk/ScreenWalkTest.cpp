// Every control of every screen of the real main window does something when the user clicks it.
// For each screen of the scene (WalkScene.hpp) the walk finds the controls on it (what counts as
// a control and as a change is written in ControlWalk.hpp), clicks each one once with a real
// mouse click at its centre, and looks at what the user could notice before and after. A click
// that changed nothing fails, naming the control's QML file and line. After each click the
// window is put back: popups and other windows closed, the clipboard emptied, a setting written
// back as the file had it, a draft as it was, the notice dismissed, the focus returned, and, where
// that alone does not give the screen as first shown, the screen brought up again. Where that
// does not give the same screen as before the click either (a command was queued, the picture
// differs), the window is made afresh, so every control is judged alone on the screen as first
// shown. The screens share one window; a control they share (the menu bar,
// the sidebar) is judged on the first screen that shows it.

#ifdef TOLVAN_WITH_APP

#include "app/UserRoad.hpp"
#include "app/WindowRig.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/walk/ControlWalk.hpp"
#include "app/walk/WalkScene.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>

using namespace tolvan;
using windowwalk::Control;
using windowwalk::Seen;

namespace screenwalk {

/// Controls whose click rightly leaves nothing a user or this walk could see, each with why,
/// beside those that choose what their screen shows chosen already (Screen::chosen). Keyed by
/// QML file and the control's name (its objectName or text).
struct Exception {
    std::string file;
    std::string name;
    std::string why;
};
const std::vector<Exception> exceptions = {};

bool excused(const Control& control, const walkscene::Screen& screen) {
    for (const std::string& chosen : screen.chosen)
        if (control.name == chosen)
            return true;
    for (const Exception& exception : exceptions)
        if (exception.file == control.file && exception.name == control.name)
            return true;
    return false;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The window at a screen of the scene, made afresh when a click left it elsewhere.
class Walk {
public:
    /// Shows `screen`, in the window there is or in a new one; false when it would not come up.
    bool enter(const walkscene::Screen& screen) {
        screen_ = &screen;
        // In the window there is a screen comes up at once; one that does not within seconds
        // (something left over it) comes up in a new window.
        if (rig_ && screen.show(*rig_, *props_, 5)) {
            awayAndStill();
            baseline_ = see(nullptr);
            learnMovingParts();
            return true;
        }
        return build();
    }

    /// Every control on the screen now.
    std::vector<Control> controls() {
        found_ = windowwalk::controlsOn(*rig_);
        return found_;
    }

    /// The control of that key on the screen: as last found while it is still there as then,
    /// else looked for again over the whole screen, for a while: a screen made afresh after a
    /// click (a new window, a settings page anew) may still be laying out or gliding into place
    /// on a loaded machine, where its controls are not yet where a user reaches them.
    std::optional<Control> control(const std::string& key) {
        auto known = [&]() -> std::optional<Control> {
            for (const Control& control : found_)
                if (control.key == key && windowwalk::stillOn(*rig_, control))
                    return control;
            return std::nullopt;
        };
        if (auto control = known())
            return control;
        std::optional<Control> found;
        rig_->settleUntil(
            [&] {
                controls();
                found = known();
                return found.has_value();
            },
            20);
        return found;
    }

    /// Brings the screen back after a click; made afresh when it does not come back as it was.
    bool reset(const Seen& after) {
        QQuickWindow* window = rig_->window();
        windowwalk::closePopups(window);
        for (QWindow* other : QGuiApplication::topLevelWindows())
            if (other != window && other->isVisible())
                other->close();
        QGuiApplication::clipboard()->clear();
        // A setting the click stored is put back as the file had it.
        const std::string& written = baseline_.state.at("the configuration");
        if (after.state.at("the configuration") != written) {
            std::ofstream(rig_->fleet().config().path, std::ios::binary | std::ios::trunc)
                << written;
            rig_->fleet().reloadConfig();
        }
        // A draft is put back as it was; a queued command is not taken back: the window is
        // made afresh.
        for (const AgentRef& ref : panes)
            if (after.state.at("the draft of " + ref.pane) !=
                baseline_.state.at("the draft of " + ref.pane))
                rig_->fleet().prompts.drafts.setText(
                    ref, baseline_.state.at("the draft of " + ref.pane));
        if (after.state.at("commands for the panes") !=
            baseline_.state.at("commands for the panes"))
            return build();
        if (!rig_->models().window().notice().isEmpty())
            rig_->models().window().dismissNotice();
        // The keyboard's focus goes back where it was, so a focus frame left behind does not
        // tell the screens apart.
        if (focusItem_)
            focusItem_->forceActiveFocus();
        else if (QQuickItem* focus = rig_->window()->activeFocusItem())
            focus->setFocus(false);
        rig_->settle(0.05);
        // Most clicks changed only what was just put back: the screen is as first shown without
        // being brought up again (which makes a settings page, say, anew).
        if (asFirstShown())
            return true;
        if (screen_->show(*rig_, *props_, 1.0) && asFirstShown())
            return true;
        return build();
    }

    /// Clicks the control once at its centre; what changed and what the user saw after it.
    std::vector<std::string> click(const Control& control, Seen& after) {
        Seen before = see(nullptr);
        QQuickItem* item = control.item;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // A dialog of the system's (a colour or file chooser) runs its own loop until it is
        // answered: it is noted and cancelled from inside that loop.
        std::string dialogs;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                    dialogs += dialog->windowTitle().toStdString() + ";";
                    dialog->reject();
                }
        });
        watch.start();
        QTest::mouseClick(rig_->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        rig_->settle(0.05);
        watch.stop();
        awayAndStill();
        after = see(control.item);
        after.state["the dialogs opened"] = dialogs;
        before.state["the dialogs opened"] = "";
        return windowwalk::differences(before, after, moving_);
    }

    windowtest::WindowRig& rig() { return *rig_; }

private:
    /// Whether the window, once still, shows what it showed when the screen first came up.
    bool asFirstShown() {
        awayAndStill();
        Seen now = see(nullptr);
        // Sounds are not taken back; the focus item was put back, and the focus that follows it
        // (a list's current row) is judged from where each click finds it.
        now.state["the keyboard's focus"] = baseline_.state["the keyboard's focus"];
        now.state["the sounds played"] = baseline_.state["the sounds played"];
        return windowwalk::differences(baseline_, now, moving_).empty();
    }

    static inline const std::vector<AgentRef> panes = {walkscene::asking, walkscene::planning,
                                                       walkscene::finished, walkscene::shell};
    /// How long a screen may take to come up on a loaded machine.
    static constexpr double patience = 20;

    bool build() {
        props_.reset();
        rig_.reset();
        props_ = std::make_unique<walkscene::Props>();
        rig_ = std::make_unique<windowtest::WindowRig>();
        walkscene::stage(*rig_);
        rig_->fleet().cues.output = [this](std::string_view cue) {
            sounds_ += std::string(cue) + ";";
        };
        if (!rig_->open())
            return false;
        rig_->window()->resize(1280, 800);
        walkscene::furnish(*rig_);
        rig_->settle(0.2);
        if (!screen_->show(*rig_, *props_, patience))
            return false;
        awayAndStill();
        baseline_ = see(nullptr);
        if (moving_.isNull())
            learnMovingParts();
        return true;
    }

    /// Learns which parts of the screen move on their own, from pictures taken while nothing
    /// is done; the screen as first shown is the one after, when the window was still settling.
    void learnMovingParts() {
        bool settled = false;
        moving_ = windowwalk::learnMovingParts(*rig_, baseline_.picture, &settled);
        if (settled) {
            awayAndStill();
            baseline_ = see(nullptr);
        }
    }

    QImage grab() { return rig_->window()->grabWindow(); }

    /// The pointer off the window and the window still: nothing left to make, animations done,
    /// nothing left to draw.
    void awayAndStill() {
        QTest::mouseMove(rig_->window(), QPoint(-20, -20));
        windowwalk::madeWhole(*rig_);
        QImage last = grab();
        for (int n = 0; n < 25; ++n) {
            rig_->settle(0.06);
            QImage now = grab();
            if (windowwalk::differingPixels(last, now, moving_) == 0)
                return;
            last = now;
        }
    }

    /// What the user could notice now. Focus that went into `clicked` is the click's own and is
    /// left out.
    Seen see(QQuickItem* clicked) {
        if (!clicked)
            focusItem_ = nullptr;
        Seen seen;
        seen.picture = grab();
        Fleet& fleet = rig_->fleet();
        auto& state = seen.state;
        state["the screen"] = std::to_string(static_cast<int>(fleet.screen()));
        const auto agent = fleet.selectedAgent();
        state["the selected agent"] = agent ? agent->machine + "/" + agent->pane : "";
        state["the selected space"] = fleet.selectedSpace().value_or("");
        state["the configuration"] = readFile(fleet.config().path);
        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        state["the clipboard"] = clip ? clip->formats().join(",").toStdString() + ":" +
                                            QGuiApplication::clipboard()->text().toStdString()
                                      : "";
        state["the sounds played"] = sounds_;
        state["the notice"] = rig_->models().window().notice().toStdString();
        state["addresses handed to the system"] = std::to_string(opens_.urls().size());
        state["commands for the panes"] =
            std::to_string(fleet.outbox().unfinished("studio").size());
        for (const AgentRef& ref : panes)
            state["the draft of " + ref.pane] = fleet.prompts.drafts.text(ref);
        std::string popups;
        for (const std::string& popup : windowwalk::openPopups(rig_->window()))
            popups += popup + ";";
        state["the open popups"] = popups;
        int windows = 0;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            windows += window->isVisible() ? 1 : 0;
        state["the open windows"] = std::to_string(windows);
        QQuickItem* focus = rig_->window()->activeFocusItem();
        bool own = false;
        for (QQuickItem* up = focus; clicked && up; up = up->parentItem())
            own = own || up == clicked;
        state["the keyboard's focus"] = own ? focusBefore_ : describe(focus);
        if (!clicked) {
            focusBefore_ = state["the keyboard's focus"];
            focusItem_ = focus;
        }
        return seen;
    }

    static std::string describe(QQuickItem* item) {
        if (!item)
            return "";
        return windowwalk::sourceOf(item) + " " + item->objectName().toStdString();
    }

    const walkscene::Screen* screen_ = nullptr;
    // The recorder of the system's addresses is made in the application.
    bool application_ = (windowtest::window_rig::ensureApplication(), true);
    std::unique_ptr<walkscene::Props> props_;
    std::unique_ptr<windowtest::WindowRig> rig_;
    windowtest::SystemOpens opens_;
    Seen baseline_;
    QImage moving_;
    std::string focusBefore_;
    QPointer<QQuickItem> focusItem_;
    std::string sounds_;
    /// The controls as the screen was last looked over.
    std::vector<Control> found_;
};

/// One window for every screen of the walk, and the controls judged so far: a control the
/// screens share (the menu bar, the sidebar) is judged on the first screen that shows it.
/// A case of the walk: a screen, or a share of its controls when it has many.
struct WalkCase {
    std::string screen;
    int part = 0;
    int parts = 1;

    std::string name() const {
        return parts == 1 ? screen : screen + "_" + std::to_string(part + 1);
    }
    /// Whether the control is this case's to judge: its share, the same whatever order the
    /// cases run in.
    bool judges(const std::string& key) const {
        return std::hash<std::string>{}(key) % static_cast<std::size_t>(parts) ==
               static_cast<std::size_t>(part);
    }
};

void PrintTo(const WalkCase& walkCase, std::ostream* out) {
    *out << walkCase.name();
}

class ScreenWalk : public testing::TestWithParam<WalkCase> {
protected:
    static void SetUpTestSuite() {
        walkscene::holdStill();
        walk = new Walk;
        judged = new std::set<std::string>;
    }
    static void TearDownTestSuite() {
        delete walk;
        delete judged;
        walk = nullptr;
        judged = nullptr;
    }
    static Walk* walk;
    static std::set<std::string>* judged;
};
Walk* ScreenWalk::walk = nullptr;
std::set<std::string>* ScreenWalk::judged = nullptr;

TEST_P(ScreenWalk, EveryControlChangesSomethingTheUserSees) {
    const walkscene::Screen& screen = walkscene::screen(GetParam().screen);
    ASSERT_TRUE(walk->enter(screen)) << "the screen did not come up";
    std::vector<std::string> keys;
    for (const Control& control : walk->controls())
        if (!judged->count(control.key) && GetParam().judges(control.key))
            keys.push_back(control.key);
    walk->rig().picture("walk-" + GetParam().name() + ".png");

    std::vector<std::string> dead;
    std::vector<std::string> lost;
    for (const std::string& key : keys) {
        const std::optional<Control> control = walk->control(key);
        if (!control) {
            lost.push_back(key);
            continue;
        }
        judged->insert(key);
        Seen after;
        const std::vector<std::string> changed = walk->click(*control, after);
        if (changed.empty() && !excused(*control, screen))
            dead.push_back(control->where + " " + control->name);
        ASSERT_TRUE(walk->reset(after)) << "the screen did not come back after clicking "
                                        << control->where << " " << control->name;
    }
    EXPECT_TRUE(dead.empty()) << "a click on these changes nothing:\n"
                              << testing::PrintToString(dead);
    EXPECT_TRUE(lost.empty()) << "these controls were not there again when the screen was:\n"
                              << testing::PrintToString(lost);
}

std::vector<WalkCase> walkCases() {
    std::vector<WalkCase> cases;
    for (const walkscene::Screen& screen : walkscene::screens())
        for (int part = 0; part < screen.parts; ++part)
            cases.push_back({screen.name, part, screen.parts});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenWalk, testing::ValuesIn(walkCases()),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                             std::string name;
                             for (char c : info.param.name())
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace screenwalk

#endif
