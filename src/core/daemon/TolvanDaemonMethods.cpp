// The one-shot socket methods and the daemon's side of command execution.

#include "agentkit/PerfCounters.hpp"
#include "agentkit/SearchText.hpp"
#include "core/daemon/DaemonMethods.hpp"
#include "core/daemon/TolvanDaemon.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "core/editor/DaemonError.hpp"
#include "core/panex/PanexChecks.hpp"
#include "core/plugins/AgentCommandPlugin.hpp"
#include "core/plugins/AgentInputPlugin.hpp"
#include "core/plugins/AgentPromptText.hpp"
#include "core/plugins/claude/LiveReplyReading.hpp"
#include "core/records/Attachments.hpp"
#include "core/records/RecordLocator.hpp"
#include "core/review/ReviewFeedback.hpp"
#include "panexkit/PanexError.hpp"
#include "panexkit/generated/PanexAPI.hpp"
#include "platform/Files.hpp"
#include "platform/Text.hpp"

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tolvan {

namespace {

/// How long typing a draft waits for the agent's prompt box to be drawn: an agent draws its
/// first screen within a second even on a loaded machine; a pane that shows none by then has
/// no prompt to type into.
constexpr auto promptDrawTimeout = std::chrono::seconds(5);

std::string requireString(const JSON& params, std::string_view key) {
    const auto* value = params.stringMember(key);
    if (value == nullptr)
        throw DaemonError::missing(std::string(key));
    return *value;
}

std::vector<std::string> stringList(const JSON::Array& array) {
    std::vector<std::string> out;
    for (const JSON& item : array)
        if (const auto* text = item.asString())
            out.push_back(*text);
    return out;
}

JSON fileLimits() {
    return JSON::Object{{"cache_bytes", 536870912},
                        {"max_file_bytes", 104857600},
                        {"max_files_per_send", 10},
                        {"max_staged_bytes", 1073741824},
                        {"max_transfer_chunk_bytes", 4194304}};
}

bool isWorking(const PanexAgent& agent) {
    return agent.status.kind == panex::AgentStatus::Case::working;
}
bool isBlocked(const PanexAgent& agent) {
    return agent.status.kind == panex::AgentStatus::Case::blocked;
}

std::string renderList(const std::vector<std::string>& items) {
    return fmt::format("[{}]", fmt::join(items, ", "));
}

} // namespace

const DaemonMethodTable& TolvanDaemon::methods() {
    static const DaemonMethodTable table = [] {
        DaemonMethodTable made;
        addConnectionMethods(made);
        addStateMethods(made);
        addPaneIOMethods(made);
        DaemonMethods::addPaneMethods(made);
        DaemonMethods::addTransferMethods(made);
        DaemonMethods::addOutputWatchMethods(made);
        DaemonMethods::addReviewMethods(made);
        return made;
    }();
    return table;
}

const DaemonMethod* TolvanDaemon::prepare(const std::string& method, const JSON& params) {
    const DaemonMethod* entry = methods().find(method);
    if (entry && entry->traced) {
        const auto* pane = params.stringMember("pane");
        const auto* inner = params.stringMember("method");
        trace("request " + method + " " +
              (pane    ? std::string(*pane)
               : inner ? std::string(*inner)
                       : std::string()));
    }
    if (!entry || !entry->keepsPaneReads) {
        // Whatever else names a pane may type into it: what was read of it is not kept.
        const auto* pane = params.stringMember("pane");
        const JSON* inner = params.member("params");
        if (pane == nullptr && inner)
            pane = inner->stringMember("pane_id");
        if (pane)
            polledReads_.forget(std::string(*pane));
    }
    return entry;
}

JSON TolvanDaemon::handle(const std::string& method, const JSON& params) {
    const DaemonMethod* entry = prepare(method, params);
    if (!entry || !entry->answer)
        throw DaemonError::unknownMethod(method);
    return entry->answer(*this, params);
}

JSONWriter::Write TolvanDaemon::handleWritten(const std::string& method, const JSON& params) {
    const DaemonMethod* entry = prepare(method, params);
    if (!entry || !entry->written)
        throw DaemonError::unknownMethod(method);
    return entry->written(*this, params);
}

void TolvanDaemon::addStateMethods(DaemonMethodTable& table) {
    table.answer("ping", [](TolvanDaemon& d, const JSON&) -> JSON {
        JSON panexReply;
        JSON warning;
        try {
            panexReply = d.engine_->panex().ping();
            std::optional<std::string> text;
            if (auto protocol = panexReply.intMember("protocol"))
                text = PanexProtocolCheck::warning(*protocol, tolvanPanexProtocol);
            if (text) {
                warning = *text;
                bool first;
                {
                    std::lock_guard guard(d.lock_);
                    first = !d.loggedProtocolWarning_;
                    d.loggedProtocolWarning_ = true;
                }
                if (first)
                    d.log(*text);
            }
        } catch (const std::exception&) {
            panexReply = nullptr;
        }
        JSON::Object capabilities;
        for (const std::string& capability : methods().capabilities())
            capabilities.insert_or_assign(capability, true);
        return JSON::Object{{"binary", d.binary_ ? JSON(*d.binary_) : JSON()},
                            {"capabilities", capabilities},
                            {"file_limits", fileLimits()},
                            {"machine", d.engine_->machine()},
                            {"panex", panexReply},
                            {"panex_protocol_warning", warning},
                            {"storage_root", TolvanPaths::directory()},
                            {"version", tolvanVersion}};
    });
    table.answer("review.receipt",
                 [](TolvanDaemon& d, const JSON& params) -> JSON {
                     auto reply = d.commands().reviewReceipt(requireString(params, "id"));
                     return reply ? reply->encode() : JSON();
                 },
                 {"repository_review"});
    table.answer("snapshot", [](TolvanDaemon& d, const JSON&) -> JSON {
        auto fresh = d.refresh();
        if (!fresh)
            fresh = d.snapshot();
        return fresh ? fresh->encode() : JSON();
    });
    table.answer("devices", [](TolvanDaemon& d, const JSON&) -> JSON {
        JSON::Array list;
        for (const ConnectedDevice& device : d.devices_.devices(d.engine_->now()))
            list.push_back(device.encode());
        return list;
    });
    table.answer("queue", [](TolvanDaemon& d, const JSON&) -> JSON {
        JSON::Array list;
        for (const AttentionItem& item : d.freshQueue())
            list.push_back(item.encode());
        return list;
    });
    table.answer("next", [](TolvanDaemon& d, const JSON& params) -> JSON {
        std::vector<AttentionItem> queue = d.freshQueue();
        std::optional<std::string> after;
        if (const auto* text = params.stringMember("after"))
            after = *text;
        auto next = AttentionEngine::next(queue, after,
                                          params.boolMember("include_finished").value_or(false));
        return next ? next->encode() : JSON();
    });
    table.answer("counters", [](TolvanDaemon&, const JSON& params) -> JSON {
        return PerfCounters::shared().json(params.boolMember("reset").value_or(false));
    });
    table.written("conversation",
                  [](TolvanDaemon& d, const JSON& params) -> JSONWriter::Write {
                      std::string pane = requireString(params, "pane");
                      PerfCounters::shared().add("rpc.conversation", 1);
                      PerfCounters::shared().add("rpc.conversation:" + pane, 1);
                      // Written from the transcript itself: a long message in it is held once,
                      // by the reading, not again by an encoded value and its line.
                      auto transcript = std::make_shared<const Transcript>(
                          d.conversation(pane, params.intMember("limit").value_or(200)));
                      return [transcript](JSONWriter& out) { transcript->write(out); };
                  },
                  {"conversations"});
    table.answer("commands",
                 [](TolvanDaemon& d, const JSON& params) -> JSON {
                     std::string pane = requireString(params, "pane");
                     std::optional<PanexAgent> found;
                     for (PanexAgent& agent : d.engine_->panex().agents())
                         if (agent.paneID == pane) {
                             found = std::move(agent);
                             break;
                         }
                     JSON::Array list;
                     if (!found)
                         return list;
                     auto plugin = d.engine_->extensions().commandPlugins.plugin(found->agent);
                     if (!plugin)
                         return list;
                     AgentCommandContext context{found->foregroundCwd.value_or(found->cwd),
                                                 d.engine_->locator() ? d.engine_->locator()->home()
                                                                      : homeDirectory()};
                     for (const AgentCommand& command : plugin->commands(context))
                         list.push_back(command.encode());
                     return list;
                 },
                 {"commands"});
}

void TolvanDaemon::addPaneIOMethods(DaemonMethodTable& table) {
    table.answer("screen", [](TolvanDaemon& d, const JSON& params) -> JSON {
        std::string pane = requireString(params, "pane");
        const auto* source = params.stringMember("source");
        std::optional<int> lines;
        if (auto count = params.intMember("lines"))
            lines = static_cast<int>(std::clamp<std::int64_t>(*count, 0, 100000));
        return d.engine_->panex().read(pane, source ? *source : "visible", lines, "text");
    });
    table
        .answer("answer",
                [](TolvanDaemon& d, const JSON& params) -> JSON {
                    AnswerRequest request = AnswerRequest::decode(params);
                    JSON outcome = d.answers_.answer(request).encode();
                    d.scheduleRefresh(0.1);
                    return outcome;
                })
        .traced = true;
    table
        .answer("prompt",
                [](TolvanDaemon& d, const JSON& params) -> JSON {
                    const auto* pane = params.stringMember("pane");
                    const auto* text = params.stringMember("text");
                    if (pane == nullptr || text == nullptr)
                        throw DaemonError::missing("pane, text");
                    PanexAgent target = d.agent(*pane);
                    JSON reply = d.engine_->panex().prompt(*pane, *text);
                    d.didSendPrompt(*text, target);
                    d.scheduleRefresh(0.1);
                    return reply;
                })
        .traced = true;
    for (std::string_view name : DaemonEditorMethods::names()) {
        std::string method(name);
        DaemonMethod& editor =
            method == "editor.status"
                // A client's poll: through the reads the daemon keeps, which it leaves valid.
                ? table.answer(method,
                               [](TolvanDaemon& d, const JSON& params) -> JSON {
                                   const JSON::Object* object = params.asObject();
                                   return d.editorMethods().polledStatus(object ? *object
                                                                                : JSON::Object{});
                               },
                               {"exact_prompt_editor"})
                : table.answer(method,
                               [method](TolvanDaemon& d, const JSON& params) -> JSON {
                                   const JSON::Object* object = params.asObject();
                                   return d.editorMethods().call(method,
                                                                 object ? *object : JSON::Object{});
                               },
                               {"exact_prompt_editor"});
        editor.keepsPaneReads = method == "editor.status";
    }
    table
        .answer("agent_prompt",
                [](TolvanDaemon& d, const JSON& params) -> JSON {
                    std::string pane = requireString(params, "pane");
                    const auto* kind = params.stringMember("kind");
                    std::string screen = d.polledScreen(pane, "recent_unwrapped", 40);
                    auto plugin = d.engine_->extensions().inputPlugins.plugin(
                        kind ? std::string(*kind) : std::string());
                    if (!plugin)
                        return nullptr;
                    auto prompt = plugin->readPrompt(screen);
                    return prompt ? JSON(*prompt) : JSON();
                })
        .keepsPaneReads = true;
    table
        .answer("input",
                [](TolvanDaemon& d, const JSON& params) -> JSON {
                    std::string pane = requireString(params, "pane");
                    const auto* text = params.stringMember("text");
                    std::vector<std::string> keys;
                    if (const JSON::Array* array = params.arrayMember("keys"))
                        keys = stringList(*array);
                    const PanexClient& panex = d.engine_->panex();
                    if (text && !text->empty())
                        panex.sendText(pane, *text);
                    if (!keys.empty())
                        panex.sendKeys(pane, keys);
                    d.scheduleRefresh(0);
                    return JSON::Object{{"sent", true}};
                })
        .traced = true;
    table
        .answer("keys",
                [](TolvanDaemon& d, const JSON& params) -> JSON {
                    const auto* pane = params.stringMember("pane");
                    const JSON::Array* keys = params.arrayMember("keys");
                    if (pane == nullptr || keys == nullptr)
                        throw DaemonError::missing("pane, keys");
                    d.engine_->panex().sendKeys(*pane, stringList(*keys));
                    d.scheduleRefresh(0);
                    return JSON::Object{{"sent", true}};
                })
        .traced = true;
    table
        .answer("focus",
                [](TolvanDaemon& d, const JSON& params) -> JSON {
                    d.engine_->panex().focus(requireString(params, "pane"));
                    d.scheduleRefresh(0);
                    return JSON::Object{{"focused", true}};
                })
        .traced = true;
    table.answer("search", [](TolvanDaemon& d, const JSON& params) -> JSON {
        return d.searchConversations(requireString(params, "query"));
    });
    DaemonMethod& passThrough =
        table.answer("panex", [](TolvanDaemon& d, const JSON& params) -> JSON {
            std::string inner = requireString(params, "method");
            const JSON* innerParams = params.member("params");
            JSON sent =
                innerParams && innerParams->asObject() ? *innerParams : JSON(JSON::Object{});
            JSON reply = d.engine_->panex().request(inner, sent, PanexClient::patience(sent));
            d.scheduleRefresh(0);
            return reply;
        });
    passThrough.traced = true;
    passThrough.keepsPanexCode = true;
}

std::vector<AttentionItem> TolvanDaemon::freshQueue() {
    auto fresh = refresh();
    if (!fresh)
        fresh = snapshot();
    return fresh ? fresh->queue.toVector() : std::vector<AttentionItem>{};
}

namespace {

/// The most hits one pane's conversation gives a search.
constexpr std::size_t hitsPerPane = 50;

/// A hit for each entry whose text, as it reads, holds the (lower-cased) query, newest first,
/// at most hitsPerPane; each names its entry by its number in the record (`base` + index).
JSON::Array searchHits(const PanexAgent& found, const EntryList& entries, std::int64_t base,
                       const std::string& query) {
    JSON::Array hits;
    for (std::size_t i = entries.size(); i-- > 0 && hits.size() < hitsPerPane;) {
        const TranscriptEntry& entry = entries[i];
        if (entry.text.empty())
            continue;
        const std::string plain = SearchText::plain(entry.text);
        const std::size_t at = text::lowercased(plain).find(query);
        if (at == std::string::npos)
            continue;
        hits.push_back(JSON::Object{{"pane", found.paneID},
                                    {"role", entryRoleText(entry.role)},
                                    {"snippet", SearchText::snippet(plain, at, 40, 140)},
                                    {"title", found.title()},
                                    {"entry", base + static_cast<std::int64_t>(i)}});
    }
    return hits;
}

} // namespace

JSON TolvanDaemon::searchConversations(const std::string& text) {
    std::string query = text::lowercased(text);
    JSON::Array hits;
    if (query.empty())
        return hits;
    for (const PanexAgent& found : engine_->panex().agents()) {
        auto reading = engine_->recordReading(found);
        if (!reading)
            continue;
        JSON::Array paneHits =
            searchHits(found, reading->transcript.entries, reading->entryBase, query);
        // Older entries are read again only when the newest held ones leave room for more.
        if (paneHits.size() < hitsPerPane && !reading->whole)
            if (auto whole = engine_->wholeRecordReading(found, false))
                paneHits = searchHits(found, whole->transcript.entries, whole->entryBase, query);
        for (JSON& hit : paneHits)
            hits.push_back(std::move(hit));
    }
    return hits;
}

Transcript TolvanDaemon::conversation(const std::string& pane, std::int64_t limit) {
    std::optional<PanexAgent> found;
    {
        std::lock_guard guard(lock_);
        if (current_)
            for (const PanexAgent& agent : std::as_const(current_->agents))
                if (agent.paneID == pane) {
                    found = agent;
                    break;
                }
    }
    if (!found)
        for (PanexAgent& agent : engine_->panex().agents())
            if (agent.paneID == pane) {
                found = std::move(agent);
                break;
            }
    if (!found)
        return Transcript();
    // A client may ask for any part of the window; it is likely to ask again while it shows it.
    auto reading = engine_->wholeRecordReading(*found, true);
    std::optional<Transcript> recorded;
    if (reading)
        recorded = std::move(reading->transcript);
    // What the agent is writing now is on its screen before it is in its record; it is read
    // against the whole reading, before the window is cut from it. The window is that reading
    // itself, not a copy: a long message is then held once more at most, by the reply.
    std::optional<std::string> liveReply, liveStatus;
    const bool working = isWorking(*found);
    if (working) {
        try {
            std::string screen = engine_->panex().read(pane, "recent_unwrapped", 200, "text");
            const AgentScreenPlugins& plugins = engine_->extensions().screenPlugins;
            liveReply = LiveReply::read(screen, found->agent, recorded, plugins);
            liveStatus = LiveStatus::read(screen, found->agent, plugins);
        } catch (const std::exception&) {
        }
    }
    Transcript transcript = recorded ? std::move(*recorded) : Transcript();
    recorded.reset();
    std::int64_t n = static_cast<std::int64_t>(transcript.entries.size());
    // A negative limit keeps no entries.
    std::int64_t start = std::clamp<std::int64_t>(n - std::max<std::int64_t>(limit, 0), 0, n);
    std::int64_t usersDropped = 0;
    for (std::int64_t i = 0; i < start; ++i)
        if (transcript.entries[static_cast<std::size_t>(i)].role == EntryRole::user)
            ++usersDropped;
    transcript.entries.eraseFront(static_cast<std::size_t>(start));
    transcript.generation = reading ? reading->generation : std::nullopt;
    transcript.entryStart = (reading ? reading->entryBase : 0) + start;
    transcript.userEntriesBefore = (reading ? reading->usersBeforeBase : 0) + usersDropped;
    reading.reset();
    if (working) {
        transcript.liveReply = std::move(liveReply);
        transcript.liveStatus = std::move(liveStatus);
    }
    return transcript;
}

// ---- command execution ----

PanexAgent TolvanDaemon::agent(const std::string& pane) {
    {
        std::lock_guard guard(lock_);
        if (current_)
            for (const PanexAgent& agent : std::as_const(current_->agents))
                if (agent.paneID == pane)
                    return agent;
    }
    for (PanexAgent& agent : engine_->panex().agents())
        if (agent.paneID == pane)
            return agent;
    throw DaemonError::notFound(pane);
}

PanexAgent TolvanDaemon::focusedPane() {
    for (PanexAgent& pane : engine_->panex().panes())
        if (pane.focused)
            return pane;
    throw DaemonError::notFound("focused pane");
}

std::vector<std::string> TolvanDaemon::attachmentPaths(const std::vector<CommandImage>& images) {
    std::vector<std::string> paths;
    for (const CommandImage& image : images) {
        if (!image.staged) {
            if (!image.data)
                throw AttachmentTransferError(
                    AttachmentTransferError::MissingUpload{image.name.value_or("attachment")});
            paths.push_back(Attachments::save(*image.data, image.type, image.name, engine_->now()));
            continue;
        }
        const StagedAttachmentReference& staged = *image.staged;
        if (staged.state != AttachmentTransferState::ready || !fileExists(staged.path))
            throw AttachmentTransferError(AttachmentTransferError::MissingUpload{staged.id});
        std::string digest = Attachments::sha256OfFile(staged.path, 4194304);
        if (digest != staged.sha256)
            throw AttachmentTransferError(
                AttachmentTransferError::DigestMismatch{staged.sha256, digest});
        paths.push_back(staged.path);
    }
    return paths;
}

std::string TolvanDaemon::traceLabel(const CommandAction& action) {
    using namespace CommandActions;
    if (auto* a = action.as<Panex>())
        return "panex " + a->method + " " + JSON(a->params).serialized();
    if (auto* a = action.as<BeginPromptEditor>())
        return "begin exact editor " + a->pane;
    if (auto* a = action.as<Input>())
        return fmt::format("input {} {} chars keys {}", a->pane,
                           a->text ? text::graphemeCount(*a->text) : 0, renderList(a->keys));
    if (auto* a = action.as<Prompt>())
        return fmt::format("prompt {} {} chars {}", a->pane, text::graphemeCount(a->text),
                           rawValue(a->mode));
    if (auto* a = action.as<Answer>())
        return "answer " + a->request.fingerprint.paneID;
    if (auto* a = action.as<SwapAgent>())
        return "swap agent " + a->pane + " to " + a->kind;
    if (auto* a = action.as<PrepareAgentSwap>())
        return "swap agent " + a->pane + " to " + a->kind;
    if (auto* a = action.as<ConfirmAgentSwap>())
        return "confirm agent swap " + a->pane;
    if (auto* a = action.as<CancelAgentSwap>())
        return "cancel agent swap " + a->pane;
    if (auto* a = action.as<AgentSwapStatus>())
        return "agent swap status " + a->pane;
    if (action.as<Shell>())
        return "shell";
    return "send now";
}

void TolvanDaemon::trace(const std::string& message) {
    std::string line = isoDateText(std::chrono::system_clock::now()) + " " + message + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

std::string TolvanDaemon::polledScreen(const std::string& pane, const std::string& source,
                                       std::optional<std::int64_t> lines) {
    const std::string key = "read " + source + " " + (lines ? std::to_string(*lines) : "all");
    if (auto kept = polledReads_.find(pane, key))
        if (const auto* text = kept->asString())
            return *text;
    // The read as the multiplexer client makes it, keeping the revision it was taken at.
    panex::PaneReadRequest request{};
    request.params.paneId = pane;
    request.params.source = panex::ReadSource::fromText(source);
    request.params.lines = lines;
    request.params.format = panex::ReadFormat::fromText("ansi");
    request.params.stripAnsi = false;
    const auto began = PaneReadMemo::Clock::now();
    auto result = engine_->panex().send(request, PanexClient::callTimeout);
    polledReads_.keep(pane, key, result.read.revision, began, JSON(result.read.text));
    return std::move(result.read.text);
}

JSON TolvanDaemon::polledPaneGet(const std::string& pane) {
    if (auto kept = polledReads_.find(pane, "pane.get"))
        return *kept;
    const auto began = PaneReadMemo::Clock::now();
    JSON result = engine_->panex().request("pane.get", JSON::object({{"pane_id", pane}}),
                                           PanexClient::callTimeout);
    if (const JSON* info = result.member("pane"))
        if (auto revision = info->intMember("revision"))
            polledReads_.keep(pane, "pane.get", *revision, began, result);
    return result;
}

void TolvanDaemon::checkReviewTarget(const Command& command) {
    if (!command.expectedReviewTarget)
        return;
    const CommandActions::Prompt* prompt = command.action.as<CommandActions::Prompt>();
    bool holds = false;
    if (prompt && prompt->pane == command.expectedReviewTarget->pane)
        for (const PanexAgent& found : engine_->panex().agents())
            if (found.paneID == prompt->pane) {
                holds = matches(*command.expectedReviewTarget, found);
                break;
            }
    if (!holds)
        throw panex::PanexError("review_target_changed",
                                "The agent session changed. Your feedback was not sent.");
}

CommandExecutor::Outcome TolvanDaemon::runCommand(const Command& command) {
    using namespace CommandActions;
    using Outcome = CommandExecutor::Outcome;
    // A command types into panes: nothing read before it is kept.
    polledReads_.clear();
    checkReviewTarget(command);
    trace("command " + traceLabel(command.action));
    const PanexClient& panex = engine_->panex();
    if (auto* a = command.action.as<Panex>()) {
        JSON::Object object = a->params;
        std::optional<std::string> focused;
        std::vector<std::string> keys;
        for (const auto& [key, value] : object) {
            const auto* text = value.asString();
            if (text && *text == "$focused")
                keys.push_back(key);
        }
        if (!keys.empty()) {
            focused = focusedPane().paneID;
            for (const std::string& key : keys)
                object.insert_or_assign(key, *focused);
        }
        JSON params = std::move(object);
        return Outcome::done(panex.request(a->method, params, PanexClient::patience(params)));
    }
    if (auto* a = command.action.as<BeginPromptEditor>())
        return Outcome::done(editorMethods().beginExactEdit(a->pane));
    if (auto* a = command.action.as<Input>())
        return runInput(*a);
    if (auto* a = command.action.as<Prompt>())
        return runPrompt(*a);
    if (auto* a = command.action.as<Answer>()) {
        AnswerRequest request = a->request;
        if (request.text || !a->images.empty())
            request.text =
                AgentPromptText::message(request.text.value_or(""), attachmentPaths(a->images));
        return Outcome::done(answers_.answer(request).encode());
    }
    if (auto outcome = DaemonMethods::runCommand(*this, command))
        return std::move(*outcome);
    if (command.action.as<SendNow>())
        return Outcome::done();
    throw std::runtime_error("this tolvand cannot carry out " +
                             std::string(command.action.caseName()) + " commands");
}

std::string TolvanDaemon::eraseKeystrokes(const PanexAgent& target, const std::string& from,
                                          const std::string& to) {
    auto plugin = engine_->extensions().inputPlugins.plugin(target.agent);
    return plugin ? plugin->keystrokes(from, to) : AgentPromptText::keystrokes(from, to, "\n");
}

void TolvanDaemon::pressEnter(const std::string& pane) {
    engine_->panex().sendKeys(pane, {"enter"});
}

CommandExecutor::Outcome TolvanDaemon::runInput(const CommandActions::Input& input) {
    const PanexClient& panex = engine_->panex();
    if (input.edit) {
        const PromptEdit& edit = *input.edit;
        if (edit.leaseID || edit.exact == true) {
            if (!input.keys.empty())
                throw std::runtime_error("keys cannot be sent with an exact prompt edit");
            JSON active = editorMethods().call("editor.active", JSON::Object{{"pane", input.pane}});
            std::optional<std::string> lease = edit.leaseID;
            if (!lease)
                if (const auto* text = active.stringMember("leaseID"))
                    lease = *text;
            if (!lease)
                throw std::runtime_error("no exact prompt editor is open in pane " + input.pane);
            if (!edit.finish)
                return CommandExecutor::Outcome::done(editorMethods().call(
                    "editor.update",
                    JSON::Object{{"lease_id", *lease}, {"pane", input.pane}, {"text", edit.to}}));
            if (*edit.finish)
                editorMethods().completeExactEdit(input.pane, *lease, edit.to);
            else
                editorMethods().call(
                    "editor.finish",
                    JSON::Object{{"lease_id", *lease}, {"pane", input.pane}, {"save", false}});
            return CommandExecutor::Outcome::done();
        }
        // A pane the daemon has not seen as an agent yet may be one a moment later.
        auto pluginNow = [&](bool fresh) {
            std::string kind;
            if (!fresh) {
                try {
                    kind = agent(input.pane).agent;
                } catch (const DaemonError&) {
                }
            } else {
                for (const PanexAgent& seen : panex.agents())
                    if (seen.paneID == input.pane)
                        kind = seen.agent;
            }
            return engine_->extensions().inputPlugins.plugin(kind);
        };
        auto plugin = pluginNow(false);
        auto readPrompt = [&]() -> std::optional<std::string> {
            std::string screen = panex.read(input.pane, "visible", std::nullopt, "ansi");
            return plugin ? plugin->readPrompt(screen) : std::nullopt;
        };
        // A draft may be typed the moment an agent starts, before it has said what it is or
        // drawn its prompt box: look again until it has, for a bounded while.
        const auto drawn = std::chrono::steady_clock::now() + promptDrawTimeout;
        std::optional<std::string> prompt = readPrompt();
        while (!prompt) {
            if (std::chrono::steady_clock::now() >= drawn)
                throw DaemonError::noPrompt(input.pane, plugin != nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!plugin)
                plugin = pluginNow(true);
            prompt = readPrompt();
        }
        std::string baseline = plugin->shows(*prompt, edit.from) ? edit.from : *prompt;
        std::string keys = plugin->keystrokes(baseline, edit.to);
        if (!keys.empty()) {
            panex.sendText(input.pane, keys);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            for (;;) {
                auto now = readPrompt();
                if (now && plugin->shows(*now, edit.to))
                    break;
                if (std::chrono::steady_clock::now() >= deadline)
                    throw DaemonError::editNotShown(input.pane);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    } else if (input.text && !input.text->empty()) {
        panex.sendText(input.pane, *input.text);
    }
    if (!input.keys.empty())
        panex.sendKeys(input.pane, input.keys);
    return CommandExecutor::Outcome::done();
}

CommandExecutor::Outcome TolvanDaemon::runPrompt(const CommandActions::Prompt& prompt) {
    using Outcome = CommandExecutor::Outcome;
    const PanexClient& panex = engine_->panex();
    PanexAgent target = agent(prompt.pane);
    bool working = isWorking(target);
    bool blocked = isBlocked(target);
    // An agent waiting on a question, a plan or a permission shows that wait where its prompt
    // box was: a message typed now would become the wait's answer (and lose its line breaks to
    // the answer field). A message for after the turn waits until the wait is answered and the
    // turn has ended, and nothing is typed into the pane meanwhile.
    bool hold =
        AgentDeliveries::choose(target.kind(), target.status, prompt.mode) == AgentDelivery::hold;
    if (hold && blocked && !prompt.editorLease)
        return Outcome::hold();
    // A message written for the agent's prompt line that meets a wait (it was kept while its
    // machine was away, or the agent started over and asks again): typed now, its text would be
    // the wait's answer and its Enter would pick the highlighted choice (approve a permission no
    // one was asked). Nothing reaches the pane; it waits as a message for after the turn does,
    // and goes into the prompt once the wait is answered. A message already to be held for the
    // turn takes the road of the held below, which takes the draft typed into the box out of it
    // (left there, it stood before the message once the message was typed).
    const bool forPromptLine = prompt.forPrompt == true && !prompt.editorLease;
    std::optional<std::string> seenRun;
    if (forPromptLine && (blocked || (!hold && !showsItsPrompt(target, prompt.mode, seenRun)))) {
        trace("held " + prompt.pane + ": it waits on a question");
        return Outcome::hold();
    }
    std::string sentText = prompt.images.empty() ? prompt.text : std::string();

    std::optional<std::string> lease = prompt.editorLease;
    if (!lease && target.kind() == AgentKind::claude) {
        JSON status = editorMethods().call("editor.status", JSON::Object{{"pane", prompt.pane}});
        if (status.boolMember("configured") == true) {
            const JSON* active = status.member("active");
            if (active && active->stringMember("leaseID"))
                lease = *active->stringMember("leaseID");
            else if (status.boolMember("ready") == true) {
                JSON begun = editorMethods().beginExactEdit(prompt.pane);
                if (const auto* id = begun.stringMember("leaseID"))
                    lease = *id;
            }
        }
    }
    if (lease) {
        if (hold) {
            editorMethods().completeExactEdit(prompt.pane, *lease, "");
            return Outcome::hold();
        }
        std::string full = AgentPromptText::message(prompt.text, attachmentPaths(prompt.images));
        editorMethods().completeExactEdit(prompt.pane, *lease, full);
        pressEnter(prompt.pane);
        didSendPrompt(sentText, target);
        return Outcome::done();
    }
    if (hold) {
        if (prompt.typed && !prompt.typed->empty())
            panex.sendText(prompt.pane, eraseKeystrokes(target, *prompt.typed, ""));
        return Outcome::hold();
    }
    // The agent may have started over since its box was seen (a new run reads what is typed
    // into the pane once it runs, and may first ask).
    if (forPromptLine && !stillRuns(prompt.pane, seenRun)) {
        trace("held " + prompt.pane + ": its agent started over");
        return Outcome::hold();
    }
    if (!prompt.typed || prompt.typed->empty()) {
        submitPrompt(prompt.text, prompt.images, target);
    } else if (blocked) {
        std::string full = AgentPromptText::message(prompt.text, attachmentPaths(prompt.images));
        std::string keys = eraseKeystrokes(target, *prompt.typed, full);
        if (!keys.empty())
            panex.sendText(prompt.pane, keys);
        pressEnter(prompt.pane);
    } else {
        panex.sendText(prompt.pane, eraseKeystrokes(target, *prompt.typed, ""));
        submitPrompt(prompt.text, prompt.images, target);
    }
    didSendPrompt(sentText, target);
    return working ? Outcome::queued() : Outcome::done();
}

CommandExecutor::Outcome TolvanDaemon::deliverHeld(const Command& command) {
    const CommandActions::Prompt* prompt = command.action.as<CommandActions::Prompt>();
    if (!prompt)
        return CommandExecutor::Outcome::done();
    // The agent's session may have changed while the message waited for its turn.
    checkReviewTarget(command);
    PanexAgent target = agent(prompt->pane);
    // Sent now by the user, or released as a turn ended, while the pane waits on a question:
    // a message for the prompt line still waits for it.
    std::optional<std::string> seenRun;
    if (prompt->forPrompt == true &&
        (isBlocked(target) || !showsItsPrompt(target, prompt->mode, seenRun) ||
         !stillRuns(prompt->pane, seenRun)))
        return CommandExecutor::Outcome::hold();
    submitPrompt(prompt->text, prompt->images, target);
    didSendPrompt(prompt->images.empty() ? prompt->text : std::string(), target);
    return isWorking(target) ? CommandExecutor::Outcome::queued()
                             : CommandExecutor::Outcome::done();
}

bool TolvanDaemon::stillRuns(const std::string& pane, const std::optional<std::string>& session) {
    for (const PanexAgent& seen : engine_->panex().agents())
        if (seen.paneID == pane)
            return seen.sessionID == session && !isBlocked(seen);
    return false;
}

bool TolvanDaemon::showsItsPrompt(const PanexAgent& target, SendMode mode,
                                  std::optional<std::string>& session) {
    // The snapshot's status lags the agent: one that starts over tells it rests before it asks
    // (a permission asked again, a question), and a message typed on that word reached the
    // question it drew a moment later, whose Enter picked the highlighted choice. The agent's
    // own screen says whether its prompt box is there; until it is (an agent draws it a moment
    // after it starts, and may not have said yet what it is), look again for a bounded while,
    // and hold the message once the agent tells it waits on something (or, for a message meant
    // for after the turn, works). The while counts from what the pane last told: an agent that
    // starts over tells it rests only once it runs, and its wait comes right after; counted from
    // the send, a start slower than the look had the message typed on its word of rest into the
    // permission it drew next. With no agent in the pane at the end, nothing is typed.
    const PanexClient& panex = engine_->panex();
    std::optional<std::string> told;
    auto drawn = std::chrono::steady_clock::now();
    for (;;) {
        std::optional<PanexAgent> live;
        for (PanexAgent& seen : panex.agents())
            if (seen.paneID == target.paneID)
                live = std::move(seen);
        std::string now = !live ? std::string("none")
                                : live->agent + "|" + std::string(live->status.text()) + "|" +
                                      live->sessionID.value_or("");
        if (now != told) {
            told = std::move(now);
            drawn = std::chrono::steady_clock::now() + promptDrawTimeout;
        }
        // A wait holds the message whatever its mode, as the snapshot's does: a message sent
        // now (as the composer sends) reached the permission of an agent that started over.
        if (live && (isBlocked(*live) || AgentDeliveries::choose(live->kind(), live->status,
                                                                 mode) == AgentDelivery::hold)) {
            trace("prompt " + target.paneID + ": held on its status " + *told);
            return false;
        }
        const std::string& kind = live && !live->agent.empty() ? live->agent : target.agent;
        auto plugin = engine_->extensions().inputPlugins.plugin(kind);
        // A kind whose box cannot be read (one without an input plugin, as Grok's) leaves its
        // status to decide, as before; only a kind not told yet is waited for.
        if (!kind.empty() && (!plugin || !plugin->readsPrompt())) {
            session = live ? live->sessionID : target.sessionID;
            return true;
        }
        if (plugin &&
            plugin->readPrompt(panex.read(target.paneID, "visible", std::nullopt, "ansi"))) {
            trace("prompt " + target.paneID + ": its box is drawn, " + *told);
            session = live ? live->sessionID : std::nullopt;
            return true;
        }
        // So does a box the screen never shows (an agent drawn otherwise).
        if (std::chrono::steady_clock::now() >= drawn) {
            trace("prompt " + target.paneID + ": no box drawn, " + *told);
            session = live ? live->sessionID : std::nullopt;
            return live.has_value();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void TolvanDaemon::submitPrompt(const std::string& text, const std::vector<CommandImage>& images,
                                const PanexAgent& target) {
    const PanexClient& panex = engine_->panex();
    std::vector<std::string> paths = attachmentPaths(images);
    auto plugin = engine_->extensions().inputPlugins.plugin(target.agent);
    std::vector<AgentInputStep> steps =
        plugin ? plugin->submission(text, paths, isBlocked(target))
               : std::vector<AgentInputStep>{
                     {AgentInputPrompt{AgentPromptText::message(text, paths)}}};
    for (const AgentInputStep& step : steps) {
        if (auto* typed = std::get_if<AgentInputText>(&step.value))
            panex.sendText(target.paneID, typed->text);
        else if (auto* sent = std::get_if<AgentInputPrompt>(&step.value))
            panex.prompt(target.paneID, sent->text);
        else if (auto* pause = std::get_if<AgentInputPause>(&step.value))
            std::this_thread::sleep_for(
                std::chrono::duration<double>(std::clamp(pause->seconds, 0.0, 10.0)));
    }
}

void TolvanDaemon::didSendPrompt(const std::string& text, const PanexAgent& target) {
    auto plugin = engine_->extensions().inputPlugins.plugin(target.agent);
    if (!plugin || !plugin->startsNewConversation(text))
        return;
    engine_->resetConversation(target);
    conversationChanged(target.paneID);
}

} // namespace tolvan
