// Output watches and layout templates: small requests the app makes of a machine's daemon and
// multiplexer on the user's behalf, each ending in a sentence for the user.

#include "app/fleet/Fleet.hpp"

#include "app/fleet/PanexCommandSession.hpp"
#include "core/overview/PanexAction.hpp"
#include "core/overview/PanexCatalog.hpp"
#include "core/panex/PanexClient.hpp"
#include "platform/Text.hpp"

#include <algorithm>
#include <thread>

namespace tolvan {

namespace FleetFeatures {

/// Trims spaces, tabs and line breaks from both ends.
std::string trimLines(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

/// A template or layout name: spaces and tabs trimmed, every colon removed.
std::string cleanName(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != ':')
            out += c;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto first = std::find_if_not(out.begin(), out.end(), blank);
    auto last = std::find_if_not(out.rbegin(), out.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

} // namespace FleetFeatures

void Fleet::daemonCall(
    const std::string& name, const std::string& method, JSON::Object params, double timeout,
    std::function<void(const std::optional<JSON>&, const std::string& error)> done) {
    MachineState* state = machine(name);
    if (state == nullptr) {
        done(std::nullopt, name + " is not connected");
        return;
    }
    std::weak_ptr<MainQueue> main = main_;
    std::weak_ptr<bool> alive = alive_;
    std::thread([opener = state->opener(), method, params = std::move(params), timeout, main, alive,
                 done = std::move(done)] {
        std::optional<JSON> result;
        std::string error;
        try {
            result = DaemonClient(opener).call(method, params, timeout);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        if (auto queue = main.lock())
            queue->post([alive, done, result = std::move(result), error = std::move(error)] {
                if (alive.lock())
                    done(result, error);
            });
    }).detach();
}

void Fleet::watchOutputResult(const AgentRef& ref, const std::string& text,
                              std::function<void(const std::string&)> done) {
    std::string trimmed = FleetFeatures::trimLines(text);
    if (trimmed.empty()) {
        done("Nothing to watch for");
        return;
    }
    daemonCall(ref.machine, "watch_output", JSON::Object{{"pane", ref.pane}, {"text", trimmed}}, 15,
               [ref, trimmed, done](const std::optional<JSON>& result, const std::string& error) {
                   if (result) {
                       done("Watching " + ref.pane + " for “" + trimmed + "”");
                   } else if (error.find("unknown_method") != std::string::npos ||
                              error.find("watch_output") != std::string::npos) {
                       done(ref.machine + "'s tolvand is too old to watch output");
                   } else {
                       done(error);
                   }
               });
}

void Fleet::watchOutput(const AgentRef& ref, const std::string& text) {
    watchOutputResult(ref, text, [this](const std::string& sentence) { flash(sentence); });
}

void Fleet::unwatchOutputResult(const std::string& name, const std::string& id,
                                std::function<void(const std::string&)> done) {
    daemonCall(name, "unwatch_output", JSON::Object{{"id", id}}, 15,
               [done](const std::optional<JSON>& result, const std::string& error) {
                   done(result ? "Stopped watching" : error);
               });
}

void Fleet::unwatchOutput(const std::string& name, const std::string& id) {
    unwatchOutputResult(name, id, [this](const std::string& sentence) {
        if (sentence != "Stopped watching")
            flash(sentence);
    });
}

std::vector<LayoutTemplate> Fleet::templates() const {
    std::vector<LayoutTemplate> out;
    for (const std::string& entry : config_.list("layout.templates"))
        if (auto read = LayoutTemplate::fromEntry(entry))
            out.push_back(std::move(*read));
    return out;
}

void Fleet::saveTemplate(const std::string& name, const std::string& tab,
                         const std::string& rawName) {
    std::string cleaned = FleetFeatures::cleanName(rawName);
    std::optional<TabLayout> tabLayout = cleaned.empty() ? std::nullopt : layout(name, tab);
    if (!tabLayout)
        return;
    std::vector<std::string> panes;
    for (const PaneFrame& frame : tabLayout->panes)
        panes.push_back(frame.paneID);
    panex(name, "layout.export", JSON::Object{{"tab_id", tab}},
          [this, name, cleaned, panes](const std::optional<JSON>& exported) {
              if (!exported) {
                  flash("panex on " + name + " could not export the tab");
                  return;
              }
              // Each pane's program, asked one pane after another; a pane that does not answer
              // keeps no command.
              struct Walk {
                  std::vector<std::string> panes;
                  std::size_t next = 0;
                  std::map<std::string, std::vector<std::string>> commands;
                  std::function<void()> step;
              };
              auto walk = std::make_shared<Walk>();
              walk->panes = panes;
              // The step holds the walk weakly; each pending answer holds it strongly.
              walk->step = [this, weak = std::weak_ptr<Walk>(walk), name, cleaned,
                            exported = *exported] {
                  std::shared_ptr<Walk> walk = weak.lock();
                  if (!walk)
                      return;
                  if (walk->next == walk->panes.size()) {
                      std::optional<LayoutTemplate> made =
                          LayoutTemplate::fromExport(cleaned, exported, walk->commands);
                      if (!made) {
                          flash("panex's export had no layout");
                          return;
                      }
                      std::vector<std::string> entries;
                      for (const std::string& entry : config_.list("layout.templates")) {
                          auto read = LayoutTemplate::fromEntry(entry);
                          if (!read || read->name != made->name)
                              entries.push_back(entry);
                      }
                      entries.push_back(made->entry());
                      JSON::Array list;
                      for (const std::string& entry : entries)
                          list.push_back(JSON(entry));
                      TolvanConfig copy = config_;
                      try {
                          copy.set("layout.templates", list);
                      } catch (const std::exception&) {
                          return;
                      }
                      setConfig(std::move(copy));
                      flash("Saved " + made->name + ": " + std::to_string(made->paneCount()) +
                            " panes");
                      return;
                  }
                  std::string pane = walk->panes[walk->next++];
                  std::optional<PanexAgent> found = agent({name, pane});
                  bool isAgent = found && found->shell != true;
                  panex(name, "pane.process_info", JSON::Object{{"pane_id", pane}},
                        [walk, pane, isAgent](const std::optional<JSON>& info) {
                            if (info)
                                if (auto command = LayoutTemplate::command(*info, isAgent))
                                    walk->commands[pane] = std::move(*command);
                            walk->step();
                        });
              };
              walk->step();
          });
}

void Fleet::openTemplate(const LayoutTemplate& layoutTemplate, const std::string& name,
                         const std::string& space) {
    JSON::Object params = layoutTemplate.applyParams(space);
    const JSON* root = params.find("root");
    if (root == nullptr || !root->asObject()) {
        flash(layoutTemplate.name + " is not a layout panex can open");
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    run(name, PanexAction("layout.apply", std::move(params)),
        [this, alive, name, templateName = layoutTemplate.name](const CommandReply& reply) {
            if (!alive.lock() || reply.status != CommandReply::Status::failed)
                return;
            flash("panex on " + name + " could not open " + templateName + ": " +
                  (reply.error && !reply.error->empty() ? *reply.error : std::string("failed")));
        });
}

void Fleet::panexCall(
    const std::string& name, const std::string& method, JSON::Object params,
    std::function<void(const std::optional<JSON>&, const std::string& error)> done) {
    // The multiplexer's own patience plus 5 seconds for the daemon.
    double timeout = PanexClient::patience(JSON(params)) + 5;
    daemonCall(name, "panex", JSON::Object{{"method", method}, {"params", std::move(params)}},
               timeout, std::move(done));
}

std::optional<std::string> Fleet::currentMachineName() const {
    if (selectedAgent_)
        return selectedAgent_->machine;
    if (selectedMachine_)
        return selectedMachine_;
    for (const auto& state : machines_)
        if (state->connected())
            return state->name();
    return std::nullopt;
}

PanexSelection Fleet::panexSelection() const {
    PanexSelection selection;
    if (selectedAgent_) {
        selection.pane = selectedAgent_->pane;
        if (std::optional<PanexAgent> found = agent(*selectedAgent_)) {
            selection.tab = found->tabID;
            selection.space = found->workspaceID;
            selection.cwd = found->cwd;
        }
        return selection;
    }
    selection.space = selectedSpace_;
    return selection;
}

std::shared_ptr<PanexCommandSession> Fleet::openPanexCommand(const std::string& method) {
    const PanexCommandSpec* spec = PanexCatalog::command(method);
    std::optional<std::string> name = currentMachineName();
    if (spec == nullptr || !name)
        return nullptr;
    auto session =
        std::make_shared<PanexCommandSession>(PanexCommandRequest{*spec, *name, panexSelection()});
    setPaletteCommand(session);
    setPaletteOpen(true);
    return session;
}

} // namespace tolvan
