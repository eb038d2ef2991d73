// The app's control socket: the methods outside tools call, each a thin layer over the fleet,
// the window models or the main window.

#include "app/shell/ui/AppDelegate.hpp"

#include "agentkit/PerfCounters.hpp"
#include "app/canvas/CanvasController.hpp"
#include "app/fleet/Fleet.hpp"
#include "app/fleet/diagnostics/MainThreadMeter.hpp"
#include "app/fleet/overview/OverviewModel.hpp"
#include "app/palette/PaletteController.hpp"
#include "app/relay/AgentIntents.hpp"
#include "app/settings/SettingsScreen.hpp"
#include "app/shell/ControlServer.hpp"
#include "app/shell/ControlServerParams.hpp"
#include "app/shell/ControlStateExport.hpp"
#include "app/shell/ui/PaneResizeObservation.hpp"
#include "app/shell/ui/SetupModel.hpp"
#include "app/shell/ui/WindowModels.hpp"
#include "app/sidebar/SearchController.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/editor/DaemonError.hpp"
#include "core/overview/LayoutTemplate.hpp"
#include "core/overview/PanexCatalog.hpp"
#include "platform/Numbers.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolvan {

namespace AppDelegateControl {

// Passes no length cap of its own, so the default of `text` applies; a method that wants another
// cap, as "search" does with `maxQuery`, calls `ControlServerParams::text` itself.
std::optional<std::string> stringParam(const JSON& params, std::string_view key) {
    return ControlServerParams::text(params, key);
}

// Empty when the member is absent, so each caller picks its own default or leaves a step out.
// Window numbers also come this way in `captureReply`, which then compares ids as doubles.
std::optional<double> numberParam(const JSON& params, std::string_view key) {
    return params.doubleMember(key);
}

std::optional<bool> boolParam(const JSON& params, std::string_view key) {
    return params.boolMember(key);
}

std::vector<std::string> stringList(const JSON& params, std::string_view key) {
    return ControlServerParams::texts(params, key);
}

// Builds the address of a pane from the params without asking whether such a pane exists; a method
// that must know, as "open" does, looks it up afterwards. For example {"pane": "p3"} gives p3 on
// this computer's machine, while a call without "pane" throws before the fleet is used.
AgentRef paneRef(Fleet& fleet, const JSON& params) {
    std::optional<std::string> pane = stringParam(params, "pane");
    if (!pane)
        throw DaemonError::missing("pane");
    return AgentRef{stringParam(params, "machine").value_or(fleet.localMachineName()), *pane};
}

/// The state outside tools read, with the item that has the keyboard when asked for.
JSON exported(AppDelegate& app, bool keyboard) {
    // There may be no main window, for instance once it is closed. The state is still exported
    // then, with no window id and no keyboard members.
    QQuickWindow* window = app.findMainWindow();
    JSON state = controlState(app.fleet(), window ? std::optional<std::int64_t>(
                                                        static_cast<std::int64_t>(window->winId()))
                                                  : std::nullopt);
    // The keyboard members appear only when an item in the main window has the focus, so their
    // absence tells the caller that nothing there takes keys.
    if (keyboard && window && window->activeFocusItem())
        if (JSON::Object* object = state.asObject()) {
            QQuickItem* item = window->activeFocusItem();
            // The control's own type ("TextArea"), not the name the QML engine generates for a
            // type a QML file declares ("TextArea_QMLTYPE_170_QML_192").
            std::string name = item->metaObject()->className();
            // The cut runs from the marker to the end of the name. "TextArea_QMLTYPE_170_QML_192"
            // is cut at position 8 by the first marker, which leaves the second nothing to find; a
            // name carrying only "_QML_" is cut by the second. The `at > 0` test keeps a name that
            // starts with a marker from becoming empty.
            for (const char* generated : {"_QMLTYPE_", "_QML_"})
                if (const std::size_t at = name.find(generated); at != std::string::npos && at > 0)
                    name.erase(at);
            object->insert_or_assign("keyboard", name);
            // An item can hold the focus while it is hidden, so the type alone would not tell the
            // caller whether the user sees where the keys go.
            object->insert_or_assign("keyboard_shown", item->isVisible());
        }
    return state;
}

// The list is wrapped in an object, so no match is answered as an empty "agents" list and not as
// an error.
JSON entityList(const std::vector<AgentEntity>& entities) {
    JSON::Array list;
    for (const AgentEntity& entity : entities)
        list.push_back(entity.encode());
    return JSON::Object{{"agents", list}};
}

} // namespace AppDelegateControl

// Intents ----------------------------------------------------------------------------------------

void AppDelegate::startIntent(const JSON& params,
                              std::function<void(const std::string&, JSON)> finish) {
    using AppDelegateControl::stringParam;
    AgentIntents& intents = *intents_;
    std::optional<std::string> name = stringParam(params, "intent");
    if (!name)
        throw DaemonError::missing("intent");
    // There are two ways to end. The branches that only read call `result` before this method
    // returns; "reply" and "answer" hand `ended` to the intent, which may call it later. Both
    // lambdas therefore hold their own copy of `finish`. A branch that throws has not called
    // `finish`, so the caller must turn the exception into a reply.
    auto result = [finish](JSON value) { finish("result", std::move(value)); };
    auto ended = [finish](const IntentResult& outcome) {
        // A cancelled intent goes out as an error with the code "cancelled" and carries the labels
        // that were on offer, so the caller can ask again with one of them.
        if (!outcome.cancelled) {
            finish("result", JSON::Object{{"dialog", outcome.dialog}});
            return;
        }
        JSON::Array options;
        for (const std::string& label : outcome.options)
            options.push_back(JSON(label));
        finish(
            "error",
            JSON::Object{{"code", "cancelled"}, {"message", outcome.dialog}, {"options", options}});
    };
    // The presence of "ids" decides first: with both "ids" and "matching" given, the text is
    // ignored, and an empty "ids" list still means a lookup by id, not all agents. The argument
    // type picks the overload of `entities`: a vector looks up ids, a string view matches text.
    if (*name == "agents") {
        if (params.member("ids"))
            result(AppDelegateControl::entityList(
                intents.entities(AppDelegateControl::stringList(params, "ids"))));
        else if (std::optional<std::string> text = stringParam(params, "matching"))
            result(AppDelegateControl::entityList(intents.entities(std::string_view(*text))));
        else
            result(AppDelegateControl::entityList(intents.allEntities()));
    } else if (*name == "shortcuts") {
        JSON::Array list;
        for (const AppShortcut& shortcut : AgentIntents::appShortcuts("Tolvan")) {
            JSON::Array phrases;
            for (const std::string& phrase : shortcut.phrases)
                phrases.push_back(JSON(phrase));
            list.push_back(JSON::Object{{"intent", shortcut.intent},
                                        {"phrases", phrases},
                                        {"title", shortcut.shortTitle},
                                        {"symbol", shortcut.symbol}});
        }
        result(JSON::Object{{"shortcuts", list}});
    } else if (*name == "check") {
        // One glance feeds both the spoken text and the snippet, so the two cannot describe
        // different moments.
        std::optional<FleetGlance> glance = intents.glance();
        result(JSON::Object{
            {"dialog", AgentIntents::spokenSummary(glance)},
            {"snippet", GlanceSnippet::make(glance).encode(std::chrono::system_clock::now())}});
    } else if (*name == "open") {
        std::optional<std::string> id = stringParam(params, "agent");
        if (!id)
            throw DaemonError::missing("agent");
        // The explicit vector selects the lookup by id; a bare string would not say which overload
        // is meant. The result is kept so that the window can come forward before an empty result
        // is refused.
        std::vector<AgentEntity> found = intents.entities(std::vector<std::string>{*id});
        // Opening brings the app forward even when there is nothing to select.
        showMainWindow();
        if (found.empty())
            throw ControlError("no agent " + *id);
        intents.openAgent(found.front());
        result(JSON::Object{{"opened", found.front().id}});
    } else if (*name == "reply" || *name == "answer") {
        // What an intent sends is typed into the agent: keys such as Escape or Ctrl+C must not
        // ride in on it, as the phone's answers may not carry them either.
        std::vector<std::string> answers = AppDelegateControl::stringList(params, "answers");
        // All three checks come before either intent starts, so a refused message, choice or
        // answer means that nothing was typed. They must also stay above the `std::move` of
        // `answers`, which leaves nothing in the vector to check.
        ControlServerParams::refuseControls(stringParam(params, "message"), "message", true);
        ControlServerParams::refuseControls(stringParam(params, "choice"), "choice", false);
        for (const std::string& answer : answers)
            ControlServerParams::refuseControls(answer, "answers", true);
        // Shared because the intent can go on after this method has returned and still need the
        // answers the caller supplied up front.
        auto asker = std::make_shared<ScriptedIntentAsker>(std::move(answers));
        if (*name == "reply")
            intents.replyToAgent(stringParam(params, "message"), asker, ended);
        else
            intents.answerNextAgent(stringParam(params, "choice"), asker, ended);
    } else {
        throw ControlError("no intent " + *name);
    }
}

// Bridges a main-thread intent to a connection's thread: it starts the intent on the main thread,
// then sleeps until `finish` has stored a reply. It must not be called on the main thread, because
// the wait would hold up the event loop that a later `finish` may depend on.
JSON AppDelegate::intentReply(const JSON& id, const JSON& params) {
    struct Waiter {
        std::mutex lock;
        std::condition_variable ready;
        std::optional<std::pair<std::string, JSON>> reply;
    };
    // Held by this call and by each copy of `finish`. If the two minutes pass and this method
    // returns, an intent that ends afterwards still writes into a live `Waiter`, and the last copy
    // frees it.
    auto waiter = std::make_shared<Waiter>();
    auto finish = [waiter](const std::string& member, JSON value) {
        std::lock_guard<std::mutex> guard(waiter->lock);
        // The first reply wins. Without the test, a second call, such as the catch below after an
        // intent that already answered, would replace a reply the connection's thread may be about
        // to send.
        if (!waiter->reply)
            waiter->reply.emplace(member, std::move(value));
        waiter->ready.notify_all();
    };
    // Capturing by reference is allowed here because `runOnMainAndWait` returns only when the work
    // has run, so `params` and `finish` outlive it.
    runOnMainAndWait([&] {
        try {
            // Exceptions are caught on the main thread, inside the work, so a missing member or an
            // unknown intent becomes an error reply and does not unwind into the event loop.
            startIntent(params, finish);
        } catch (const std::exception& error) {
            finish("error", JSON::Object{{"code", "failed"}, {"message", controlErrorText(error)}});
        }
    });
    // The reply may already be there, as it is for "agents" or "check". The predicate is tested
    // before sleeping, so such a call returns at once and a notification sent before the wait is
    // not lost.
    std::unique_lock<std::mutex> guard(waiter->lock);
    // An answer ends at the fleet's command deadline; two minutes leave it room.
    if (!waiter->ready.wait_for(guard, std::chrono::minutes(2),
                                [&] { return waiter->reply.has_value(); }))
        return JSON::Object{
            {"id", id},
            {"error", JSON::Object{{"code", "failed"}, {"message", "the intent did not end"}}}};
    // The stored member name becomes the key of the reply: "result" or "error". The lock is still
    // held here, so no late `finish` can touch the reply while it is copied.
    return JSON::Object{{"id", id}, {waiter->reply->first, waiter->reply->second}};
}

// The control socket ---------------------------------------------------------------------------

const ControlMethodTable& AppDelegate::controlMethods() {
    // Built on first use and constant from then on. The language runs a local static's
    // initialisation once even when several threads arrive together, so connection threads can
    // look methods up without a lock.
    static const ControlMethodTable table = [] {
        ControlMethodTable made;
        addMainThreadControlMethods(made);
        addWindowControlMethods(made);
        // The three methods registered here run on the connection's thread because they wait: for
        // a resize, for an intent, or for a fixed pause. On the main thread those waits would
        // freeze the window they wait for.
        made.onConnection("capture", [](AppDelegate& app, const JSON& id, const JSON& params) {
            return app.captureReply(id, params);
        });
        made.onConnection("intent", [](AppDelegate& app, const JSON& id, const JSON& params) {
            return app.intentReply(id, params);
        });
        made.onConnection("screenshot", [](AppDelegate& app, const JSON& id, const JSON& params) {
            return app.screenshotReply(id, params);
        });
        return made;
    }();
    return table;
}

JSON AppDelegate::handleControl(const std::string& method, const JSON& params) {
    // A method that has no main-thread handler is refused like an unknown name, so "capture",
    // "intent" and "screenshot" cannot be run through this path.
    const ControlMethod* found = controlMethods().find(method);
    if (found == nullptr || !found->onMain)
        throw DaemonError::unknownMethod(method);
    // What a handler throws passes through to the caller, which has to turn it into the error
    // reply; the handlers rely on this and report bad params by throwing.
    return found->onMain(*this, params);
}

void AppDelegate::addMainThreadControlMethods(ControlMethodTable& table) {
    using AppDelegateControl::boolParam;
    using AppDelegateControl::exported;
    using AppDelegateControl::numberParam;
    using AppDelegateControl::paneRef;
    using AppDelegateControl::stringParam;
    // Handlers capture nothing and receive the `AppDelegate` as an argument, because the table is
    // static and belongs to no instance. Being written inside a member function, they may use
    // private members such as `fleet_`.
    table.onMain("ping", [](AppDelegate& app, const JSON&) -> JSON {
        Fleet& fleet = *app.fleet_;
        JSON::Array names;
        for (const auto& machine : fleet.machines())
            names.push_back(JSON(machine->name()));
        return JSON::Object{{"app", "Tolvan"},
                            {"version", tolvanVersion},
                            {"machines", names},
                            {"menu_bar", app.trayVisible()},
                            {"hub_starting", app.hubStarting_},
                            {"hub_error", app.hubError_ ? JSON(*app.hubError_) : JSON()}};
    });
    table.onMain("state",
                 [](AppDelegate& app, const JSON&) -> JSON { return exported(app, true); });
    table.onMain("next", [](AppDelegate& app, const JSON&) -> JSON {
        Fleet& fleet = *app.fleet_;
        // The order matters: the fleet moves to the next agent first and the state is exported
        // last, so the "attention" member returned describes the agent moved to. A state without
        // that member is answered as null.
        fleet.next();
        app.showMainWindow();
        JSON state = exported(app, false);
        const JSON* attention = state.member("attention");
        return attention ? *attention : JSON();
    });
    table.onMain("open", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        AgentRef ref = paneRef(fleet, params);
        // An unknown pane is refused rather than answered "opened" when nothing opened.
        if (!fleet.agent(ref))
            throw DaemonError::notFound(ref.pane);
        fleet.open(ref);
        app.showMainWindow();
        return JSON::Object{{"opened", ref.pane}};
    });
    table.onMain("focus", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        AgentRef ref = paneRef(fleet, params);
        // The time covers `fleet.focus` alone, without the param parsing or the trip to the main
        // thread. Unlike "open", this method neither looks the pane up first nor brings the window
        // forward, which would add to what is measured.
        auto start = std::chrono::steady_clock::now();
        fleet.focus(ref);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return JSON::Object{{"picked", ms}};
    });
    table.onMain("search", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        // A missing query counts as an empty one, so a call without params replaces the current
        // search with empty text.
        fleet.setSearch(
            ControlServerParams::text(params, "query", ControlServerParams::maxQuery).value_or(""));
        // The controller is a temporary and the hits are read back from the fleet, so the search's
        // state lives in the fleet and not in the object that ran it.
        SearchController(fleet).runSearch();
        // What the fleet holds matches at once; the daemons' conversation hits come later.
        return JSON::Object{
            {"query", fleet.search()},
            {"hits", static_cast<std::int64_t>(SearchController::hits(fleet).size())}};
    });
    table.onMain("palette", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        // Opens unless told otherwise; {"open": false} closes the palette but still brings the
        // main window forward. The reply reads the flag back from the fleet.
        fleet.setPaletteOpen(boolParam(params, "open").value_or(true));
        app.showMainWindow();
        // Plugin actions and agent kinds load only on screen; the count leaves them out.
        return JSON::Object{{"open", fleet.paletteOpen()},
                            {"items", static_cast<std::int64_t>(
                                          PaletteController(fleet).paletteItems({}, {}).size())}};
    });
    table.onMain("panex_feature", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        // The machine is settled in steps: the one named, else the selected one, else the first in
        // the fleet, else an empty name. With machines "a" and "b", "b" selected and no "machine"
        // given, the actions below work on "b".
        std::optional<std::string> machineName = stringParam(params, "machine");
        if (!machineName)
            machineName = fleet.selectedMachine();
        if (!machineName && !fleet.machines().empty())
            machineName = fleet.machines().front()->name();
        std::string name = machineName.value_or("");
        std::string action = stringParam(params, "action").value_or("");
        std::optional<std::string> tab = stringParam(params, "tab");
        std::optional<std::string> templateName = stringParam(params, "name");
        std::optional<std::string> space = stringParam(params, "space");
        std::optional<std::string> pane = stringParam(params, "pane");
        std::optional<std::string> text = stringParam(params, "text");
        // At most one action runs, and a missing or unknown one changes nothing, so a call without
        // params is a plain read of the lists below.
        if (action == "save_template") {
            if (!tab || !templateName)
                throw DaemonError::missing("tab, name");
            CanvasController(fleet).saveTemplate(name, *tab, *templateName);
        } else if (action == "open_template") {
            if (!templateName || !space)
                throw DaemonError::notFound("template");
            std::optional<LayoutTemplate> found;
            for (LayoutTemplate& saved : CanvasController(fleet).templates())
                if (saved.name == *templateName) {
                    // Names are compared exactly and the search stops at the first match, so of
                    // two templates with the same name the earlier one is opened.
                    found = std::move(saved);
                    break;
                }
            if (!found)
                throw DaemonError::notFound("template");
            CanvasController(fleet).openTemplate(*found, name, *space);
        } else if (action == "watch_output") {
            if (!pane || !text)
                throw DaemonError::missing("pane, text");
            PaletteController(fleet).watchOutput(AgentRef{name, *pane}, *text);
        }
        // The lists are gathered after the action, so the caller sees its effect in the same
        // reply, for example a template just saved.
        JSON::Array templates;
        for (const LayoutTemplate& saved : CanvasController(fleet).templates())
            templates.push_back(JSON::Object{{"name", saved.name}, {"panes", saved.paneCount()}});
        JSON::Array queue;
        for (const AttentionEntry& entry : fleet.queue())
            queue.push_back(JSON(entry.item.card.title));
        // Watches come from every machine, not only the one chosen above. A machine that has no
        // snapshot yet, or whose snapshot has no watch list, adds nothing.
        JSON::Array watches;
        for (const auto& machine : fleet.machines())
            if (machine->snapshot() && machine->snapshot()->watches)
                for (const OutputWatch& watch : *machine->snapshot()->watches)
                    watches.push_back(JSON::Object{{"pane", watch.pane},
                                                   {"text", watch.text},
                                                   {"fired", watch.firedAt.has_value()}});
        return JSON::Object{{"templates", templates},
                            {"notice", fleet.notice() ? JSON(*fleet.notice()) : JSON()},
                            {"queue", queue},
                            {"watches", watches}};
    });
    table.onMain("meter", [](AppDelegate&, const JSON& params) -> JSON {
        MainThreadMeter& meter = MainThreadMeter::shared();
        // Only the exact action "start" starts the meter; everything else, a missing action
        // included, stops it and returns what it measured. A measurement is therefore two calls:
        // {"action": "start"}, the work to be measured, then a call without params.
        if (stringParam(params, "action") == std::optional<std::string>("start")) {
            meter.start(boolParam(params, "stacks").value_or(false), false);
            return JSON::Object{{"started", true}};
        }
        return meter.stop().json();
    });
    table.onMain("panex_command", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        // One call can open a form, fill it and run it, in that order, and each step is optional.
        // A caller may also open a form with "method" in one call, send "values" in a second and
        // "run" in a third.
        if (std::optional<std::string> name = stringParam(params, "method")) {
            // Opening can fail for two reasons, and the catalogue tells them apart: a name it
            // knows means there was no machine to run the command on, any other name means there
            // is no such command.
            if (!PaletteController(fleet).openPanexCommand(*name))
                throw DaemonError::invalid("method",
                                           PanexCatalog::command(*name)
                                               ? "no machine to run panex command " + *name + " on"
                                               : "no panex command " + *name);
            app.showMainWindow();
        }
        // The form is fetched from the fleet and not from the step above, which lets a call
        // without "method" go on with the form that is already open.
        std::shared_ptr<PanexCommandSession> session = PaletteController::paletteCommand(fleet);
        if (!session)
            throw DaemonError::missing("method (no panex command form is open)");
        if (const JSON* values = params.member("values"); values && values->asObject()) {
            // The number of members is checked before the first one is set, so an oversized object
            // leaves the form as it was. The length of names and values is checked in the loop, in
            // bytes and not in characters.
            if (values->asObject()->size() > ControlServerParams::maxItems)
                throw DaemonError::invalid(
                    "values",
                    "more than " + std::to_string(ControlServerParams::maxItems) + " members");
            for (const auto& [name, value] : *values->asObject()) {
                if (std::string_view(name).size() > ControlServerParams::maxText ||
                    (value.asString() &&
                     std::string_view(*value.asString()).size() > ControlServerParams::maxText))
                    throw DaemonError::invalid(
                        "values", "a member longer than " +
                                      std::to_string(ControlServerParams::maxText) + " bytes");
                // The form takes text only: {"count": "3"} sets "3", while {"count": 3}, a number,
                // sets an empty string.
                session->set(std::string(name),
                             value.asString() ? std::string(*value.asString()) : std::string());
            }
        }
        // Submitting has to follow the loop above, or the command would run without this call's
        // values. The state returned is the form's as `submit` leaves it.
        if (boolParam(params, "run").value_or(false))
            session->submit(fleet);
        return session->state();
    });
}

void AppDelegate::addWindowControlMethods(ControlMethodTable& table) {
    using AppDelegateControl::boolParam;
    using AppDelegateControl::exported;
    using AppDelegateControl::numberParam;
    using AppDelegateControl::paneRef;
    using AppDelegateControl::stringParam;
    table.onMain("space", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        // The n-th space (1-based) of the fleet-wide order; an index below 1 names none (and the
        // subtraction never runs past the smallest integer).
        const std::int64_t index = params.intMember("index").value_or(1);
        // For example index 3 selects position 2, no index selects position 0, and index 0 or -5
        // both pass -1.
        fleet.selectSpace(index >= 1 ? index - 1 : -1);
        // The selection is read back from the fleet and not echoed from the request, so the reply
        // shows where the fleet stands after the call.
        return JSON::Object{
            {"machine", fleet.selectedMachine() ? JSON(*fleet.selectedMachine()) : JSON()},
            {"space", fleet.selectedSpace() ? JSON(*fleet.selectedSpace()) : JSON()}};
    });
    table.onMain("show", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        std::string screen = stringParam(params, "screen").value_or("");
        // "attention" is not a screen of its own but a move to the next agent, and a name not
        // listed here, or none, goes home. The reply therefore gives the screen the fleet ended
        // on: "nonsense" is answered with the home screen's name.
        if (screen == "attention") {
            fleet.next();
        } else if (screen == "settings") {
            // The category is left with the fleet before the screen changes, so the request is
            // already there when the settings come up.
            SettingsRequests::askCategory(fleet, stringParam(params, "category"));
            fleet.setScreen(Screen::settings);
        } else if (screen == "overview") {
            fleet.setScreen(Screen::overview);
        } else {
            fleet.setScreen(Screen::home);
        }
        app.showMainWindow();
        return JSON::Object{{"screen", std::string(rawValue(fleet.screen()))}};
    });
    table.onMain("overview", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        return fleet.overview().control(params);
    });
    table.onMain("answer", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        AgentRef ref = paneRef(fleet, params);
        std::optional<AttentionEntry> entry = fleet.entry(ref);
        if (!entry)
            throw DaemonError::notFound("nothing waiting on " + ref.pane);
        std::optional<std::string> text = stringParam(params, "text");
        std::optional<std::string> choice = stringParam(params, "choice");
        // The choice was made for what the caller saw waiting; when the pane has moved on (a
        // finished turn now, or another question), a choice its entry does not offer would be
        // typed as a new prompt. Refused, nothing sent.
        const std::vector<std::string>& offered = entry->item.choices;
        // The comparison is exact: with "Yes" and "No" on offer, "yes" is refused. An entry that
        // offers no choices refuses every choice, and only text can answer it.
        if (choice && std::find(offered.begin(), offered.end(), *choice) == offered.end())
            throw ControlError("\"" + *choice + "\" is not one of the choices of what waits on " +
                               ref.pane + " now; nothing was sent");
        // A call that gives only the pane takes the first choice: with "Allow" and "Deny" on
        // offer, "Allow" is sent, and the reply's "choice" says so. When text is given no default
        // is filled in, so the text goes alone.
        if (!choice && !text && !entry->item.choices.empty())
            choice = entry->item.choices.front();
        fleet.answer(*entry, choice, text, {}, std::nullopt, nullptr);
        return JSON::Object{{"answering", ref.pane}, {"choice", choice ? JSON(*choice) : JSON()}};
    });
    table.onMain("resize_probe", [](AppDelegate&, const JSON& params) -> JSON {
        return PaneResizeObservation::shared().control(params);
    });
    table.onMain("pane", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        const std::string machine =
            stringParam(params, "machine").value_or(fleet.localMachineName());
        std::optional<std::string> pane = stringParam(params, "pane");
        // Looks the tab up by id in the machine's latest snapshot. An unknown machine, a machine
        // without a snapshot or an unknown id all leave `tab` empty, and the actions that need a
        // tab then report it as missing.
        std::optional<PanexTab> tab;
        if (std::optional<std::string> tabID = stringParam(params, "tab"))
            if (MachineState* state = fleet.machine(machine);
                state && state->snapshot() && state->snapshot()->tabs)
                for (const PanexTab& candidate : *state->snapshot()->tabs)
                    if (candidate.tabID == *tabID) {
                        tab = candidate;
                        break;
                    }
        std::optional<std::string> action = stringParam(params, "action");
        const std::string name = action.value_or("");
        if (name == "popout") {
            if (!pane)
                throw DaemonError::missing("pane");
            // The position counts only when both coordinates are given; with "x" alone the pane
            // pops out as if no position had been asked for.
            std::optional<double> x = numberParam(params, "x"), y = numberParam(params, "y");
            if (x && y)
                CanvasController(fleet).popOut(AgentRef{machine, *pane}, ScreenPoint{*x, *y});
            else
                CanvasController(fleet).popOut(AgentRef{machine, *pane});
        } else if (name == "popout_tab") {
            if (!tab)
                throw DaemonError::missing("tab");
            CanvasController(fleet).popOut(machine, *tab);
        } else if (name == "move") {
            static const std::map<std::string, PaneDropZone> zones = {
                {"left", PaneDropZone::left},
                {"right", PaneDropZone::right},
                {"top", PaneDropZone::top},
                {"bottom", PaneDropZone::bottom},
                {"center", PaneDropZone::center}};
            std::optional<std::string> onto = stringParam(params, "onto");
            std::optional<std::string> zone = stringParam(params, "zone");
            // The `count` test also covers the lookup below: `at` would throw a standard exception
            // for an unknown zone, where the caller should get an error that names the params.
            if (!pane || !onto || !zone || !zones.count(*zone))
                throw DaemonError::missing("pane, onto, zone");
            // The three move actions share the name `movePane` and differ by target: a pane and a
            // zone here, a tab for "to_tab", a space and its machine for "new_tab". One "machine"
            // param serves both panes, so this action moves a pane within one machine.
            CanvasController(fleet).movePane(AgentRef{machine, *pane}, AgentRef{machine, *onto},
                                             zones.at(*zone));
        } else if (name == "to_tab") {
            if (!pane || !tab)
                throw DaemonError::missing("pane, tab");
            CanvasController(fleet).movePane(AgentRef{machine, *pane}, *tab);
        } else if (name == "new_tab") {
            std::optional<std::string> space = stringParam(params, "space");
            if (!pane || !space)
                throw DaemonError::missing("pane, space");
            CanvasController(fleet).movePane(AgentRef{machine, *pane}, *space, machine);
        } else {
            throw DaemonError::missing("action: popout, popout_tab, move, to_tab, new_tab");
        }
        return JSON::Object{{"action", action ? JSON(*action) : JSON()}};
    });
    // Can close, activate and toggle full screen in one call, in that order, and then lists the
    // windows as they are afterwards. Without params it only lists.
    table.onMain("windows", [](AppDelegate& app, const JSON& params) -> JSON {
        // Finds a window by the "number" the list below gives out. Asking a `QWindow` for its
        // `winId` creates its platform window if it has none yet, so even a lookup touches hidden
        // windows.
        auto numbered = [](std::int64_t number) -> QWindow* {
            for (QWindow* window : QGuiApplication::topLevelWindows())
                if (static_cast<std::int64_t>(window->winId()) == number)
                    return window;
            return nullptr;
        };
        if (std::optional<std::int64_t> number = params.intMember("close")) {
            QWindow* window = numbered(*number);
            if (window == nullptr)
                throw DaemonError::notFound("window " + std::to_string(*number));
            window->close();
        }
        // A number that matches no window is passed over here, while "close" and "fullscreen"
        // answer it with an error.
        if (std::optional<std::int64_t> number = params.intMember("key"))
            if (QWindow* window = numbered(*number)) {
                window->raise();
                window->requestActivate();
            }
        if (std::optional<std::int64_t> number = params.intMember("fullscreen")) {
            QWindow* window = numbered(*number);
            if (window == nullptr)
                throw DaemonError::notFound("window " + std::to_string(*number));
            // A toggle: the same call takes the window in and out of full screen, so a caller that
            // needs a given state should read "fullscreen" in the list first.
            if (window->visibility() == QWindow::FullScreen)
                window->showNormal();
            else
                window->showFullScreen();
        }
        QQuickWindow* mainWindow = app.findMainWindow();
        JSON::Array list;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            // Leaves out hidden windows and those at most 100 wide: a width of 100 is skipped, 101
            // is listed.
            if (!window->isVisible() || window->width() <= 100)
                continue;
            // "number" is the id that "close", "key" and "fullscreen" take, and also "window" of
            // the "capture" method. The sheet test compares the whole masked value because
            // `Qt::Sheet` includes the bit for a plain window; testing for non-zero would call
            // ordinary windows sheets too.
            list.push_back(JSON::Object{{"number", static_cast<std::int64_t>(window->winId())},
                                        {"title", window->title().toStdString()},
                                        {"key", window->isActive()},
                                        {"identifier", window->objectName().toStdString()},
                                        {"main", window == mainWindow},
                                        {"sheet", (window->flags() & Qt::Sheet) == Qt::Sheet},
                                        {"fullscreen", window->visibility() == QWindow::FullScreen},
                                        {"frame", JSON::Object{{"x", window->x()},
                                                               {"y", window->y()},
                                                               {"width", window->width()},
                                                               {"height", window->height()}}}});
        }
        return list;
    });
    table.onMain("counters", [](AppDelegate& app, const JSON& params) -> JSON {
        JSON counters = PerfCounters::shared().json(boolParam(params, "reset").value_or(false));
        // Text layout still waiting for a frame with room: the app's one shared allowance.
        const auto& budget = app.fleet_->overview().budget();
        // Without a budget there is nothing to wait for, so the counter reads 0. It is added as 1
        // or 0 to sit among the other numbers, and a caller can poll it until the layout has
        // settled.
        const bool pending = budget && !budget->idle();
        if (JSON::Object* object = counters.asObject())
            object->insert_or_assign("layout.pending", pending ? 1 : 0);
        return counters;
    });
    table.onMain("prompt", [](AppDelegate& app, const JSON&) -> JSON {
        Fleet& fleet = *app.fleet_;
        fleet.raisePromptRequest();
        std::optional<AgentRef> pane = fleet.keyboardPane();
        return JSON::Object{{"pane", pane ? JSON(pane->pane) : JSON()}};
    });
    table.onMain("zoom", [](AppDelegate& app, const JSON& params) -> JSON {
        Fleet& fleet = *app.fleet_;
        // A missing "step" is passed on as an empty optional and not as 0, so the fleet can tell
        // the two apart.
        fleet.zoom(numberParam(params, "step"));
        return JSON::Object{{"screen", std::string(rawValue(fleet.screen()))}};
    });
    table.onMain("setup", [](AppDelegate& app, const JSON& params) -> JSON {
        // With "show" false the checks are refreshed without bringing the window forward, which
        // suits a caller that only wants to read them.
        if (boolParam(params, "show").value_or(true))
            app.showSetup();
        else
            app.windowModels_->setup().refresh(false);
        JSON::Array checks;
        for (const SetupCheck& check : app.windowModels_->setup().current())
            checks.push_back(JSON::Object{{"id", check.id},
                                          {"title", check.title},
                                          {"detail", check.detail},
                                          {"status", check.status}});
        return JSON::Object{{"checks", checks}};
    });
}

// Works on the connection's thread and goes to the main thread in short hops: find and resize the
// window, poll its size, grab the picture. Between hops the event loop runs, which is what lets
// the resize take effect. Failures leave as exceptions, not as an error reply.
JSON AppDelegate::captureReply(const JSON& id, const JSON& params) {
    using AppDelegateControl::numberParam;
    const std::string path = ControlServerParams::picturePath(params);
    const std::optional<double> number = numberParam(params, "window");
    const std::optional<double> width = numberParam(params, "width");
    const std::optional<double> height = numberParam(params, "height");
    // A size beyond any screen would only ask the scene graph for a picture it cannot allocate.
    constexpr int largestSide = 8192;
    // Both sides are needed; with only one given the window is pictured at its present size.
    const bool resized = width && height;
    // One capture at a time: two that resize the window in turn would each wait for the other's
    // size and give the window back the other's.
    static std::mutex capturing;
    // Held until the file is written, not just during the resize. Only connection threads take
    // this lock; work sent to the main thread must not, since a capture holds it while waiting for
    // that thread.
    std::lock_guard<std::mutex> one(capturing);
    // The window can be closed between two hops, and a `QPointer` then turns null where a plain
    // pointer would dangle. That is why each hop tests it again, and why it is read only on the
    // main thread.
    QPointer<QQuickWindow> window;
    QSize asked;
    runOnMainAndWait([&] {
        window = findMainWindow();
        // A number replaces the main window only if it belongs to a Qt Quick window; otherwise the
        // main window stays the one pictured.
        if (number)
            for (QWindow* w : QGuiApplication::topLevelWindows())
                if (static_cast<double>(w->winId()) == *number)
                    if (auto* quick = qobject_cast<QQuickWindow*>(w))
                        window = quick;
        if (!window)
            return;
        if (resized) {
            // The window's own limits are applied here so that `asked` is a size it can really
            // reach, as the wait below compares against it. Asked for 20000 by 0 with a minimum of
            // 800 by 600, the clamp gives 8192 by 1 and the minimum makes it 8192 by 600, before
            // the maximum is applied.
            asked = QSize(std::clamp(clampToInteger<int>(*width), 1, largestSide),
                          std::clamp(clampToInteger<int>(*height), 1, largestSide))
                        .expandedTo(window->minimumSize())
                        .boundedTo(window->maximumSize());
            window->resize(asked);
        }
    });
    if (resized) {
        // The new size reaches the window's items with the window system's answer, which the
        // main loop takes after this call: grabbed at once, the picture would have the asked
        // size and the old size's layout. A window manager may refuse the size; the wait is
        // bounded and the picture is then what the window shows.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (bool laidOut = false; !laidOut && std::chrono::steady_clock::now() < until;) {
            runOnMainAndWait([&] {
                // Both sizes must match, because the window can report its new size before its
                // content item has followed. A window that has gone ends the wait at once, and the
                // grab below reports it.
                laidOut = !window || (window->size() == asked &&
                                      window->contentItem()->size() == QSizeF(asked));
            });
            if (!laidOut)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    QImage image;
    bool found = false;
    // `found` keeps two failures apart: a window that is gone, and a window whose grab gave an
    // empty image.
    runOnMainAndWait([&] {
        if (!window)
            return;
        found = true;
        // The window keeps the size the capture asked for (held within its own minimum and
        // maximum), as a resize through the window system would leave it.
        image = window->grabWindow();
    });
    if (!found)
        throw DaemonError::notFound("main window");
    if (image.isNull())
        throw DaemonError::notFound("window contents");
    // Encoded and written here, on the connection's worker: a slow disk never holds the window.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw DaemonError::notFound("png");
    // The view points into `png`, which must stay alive and unchanged until the write returns. The
    // size is passed explicitly because PNG data contains zero bytes.
    ControlServerParams::writePicture(
        path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    // The sizes are the image's, in device pixels: a window 800 wide on a display with a scale of
    // 2 is reported as 1600.
    return JSON::Object{
        {"id", id},
        {"result",
         JSON::Object{{"path", path}, {"width", image.width()}, {"height", image.height()}}}};
}

// Takes no picture itself: it brings the asked view on screen and returns the window's id, which
// the caller can use to picture it. "view" defaults to "window", which is meant to leave the
// current screen as it is.
JSON AppDelegate::screenshotReply(const JSON& id, const JSON& params) {
    const auto* viewText = params.stringMember("view");
    std::string view = viewText ? std::string(*viewText) : "window";
    std::optional<std::int64_t> windowID;
    runOnMainAndWait([&] {
        // Moves on only when the selected agent has nothing waiting, so asking for "attention"
        // twice shows the same agent and does not step through the queue.
        if (view == "attention") {
            if (!fleet_->selectedAgent() || !fleet_->entry(*fleet_->selectedAgent()))
                fleet_->next();
        } else if (auto screen = screenFromRawValue(view)) {
            // A view that names no screen changes nothing, and the window is shown as it stands.
            fleet_->setScreen(*screen);
        }
        showMainWindow();
        if (QQuickWindow* window = findMainWindow())
            windowID = static_cast<std::int64_t>(window->winId());
    });
    if (!windowID)
        return JSON::Object{
            {"id", id},
            {"error", JSON::Object{{"code", "no_window"}, {"message", "Tolvan has no window"}}}};
    // Gives the window time to draw the new screen. The pause is on the connection's thread, after
    // the main-thread work has returned, so the event loop is free to draw; it is a fixed time and
    // does not check that drawing has finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return JSON::Object{{"id", id},
                        {"result", JSON::Object{{"window_id", *windowID}, {"view", view}}}};
}

} // namespace tolvan
