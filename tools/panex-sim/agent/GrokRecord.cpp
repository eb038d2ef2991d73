/*
 * Chooses the session record for an agent and implements the Grok one. Agents other than Grok get
 * a thin wrapper that forwards each call to a ClaudeRecord, so callers work with one SessionRecord
 * interface. A Grok session is a folder holding chat_history.jsonl, which grows by a line per
 * message, and summary.json, which is replaced whole. GrokRecord's message methods all go through
 * write(), which appends the line and then refreshes the summary, so the summary's activity time
 * follows the history.
 */
#include "GrokRecord.hpp"

#include "ClaudeRecord.hpp"
#include "RecordFiles.hpp"

#include <chrono>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace panexsim {

using panex::PanexJSON;

namespace {

// Gives the current UTC time to the whole second, such as 2030-01-05T09:07:03Z. gmtime_r fills a
// local struct, so no static buffer is shared.
std::string nowISO() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64]; // room for any year the compiler can imagine
    // tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Claude Code's record keeps writing beside Grok's for agents that are not Grok.
class ClaudeSessionRecord final : public SessionRecord {
public:
    ClaudeSessionRecord(const std::string& home, const std::string& cwd, std::string id)
        : record_(home, cwd, std::move(id)) {}
    const std::string& path() const override { return record_.path(); }
    const std::string& sessionId() const override { return record_.sessionId(); }
    void user(const std::string& text) override { record_.user(text); }
    void assistantText(const std::string& text) override { record_.assistantText(text); }
    void apiError(const std::string& message) override { record_.apiError(message); }
    std::string toolUse(const std::string& name, const PanexJSON& input) override {
        return record_.toolUse(name, input);
    }
    void toolResult(const std::string& id, const std::string& content, bool isError) override {
        record_.toolResult(id, content, isError);
    }
    void userWithSelection(const std::string& text, const std::string& selection) override {
        record_.userWithSelection(text, selection);
    }
    void localCommand(const std::string& name, const std::string& args,
                      const std::string& output) override {
        record_.localCommand(name, args, output);
    }
    void interrupted(const std::string& id) override { record_.interrupted(id); }

private:
    // Held by value, so the wrapped record's file closes when this wrapper is destroyed.
    ClaudeRecord record_;
};

} // namespace

// Only the exact name "grok" selects the Grok format; any other string, an empty one included,
// gets the Claude format, which has no use for the title. The caller owns the result.
std::unique_ptr<SessionRecord> makeSessionRecord(const std::string& agent,
                                                 const std::string& recordsHome,
                                                 const std::string& cwd, std::string sessionId,
                                                 const std::string& title) {
    if (agent == "grok")
        return std::make_unique<GrokRecord>(recordsHome, cwd, std::move(sessionId), title);
    return std::make_unique<ClaudeSessionRecord>(recordsHome, cwd, std::move(sessionId));
}

GrokRecord::GrokRecord(const std::string& recordsHome, const std::string& cwd,
                       std::string sessionId, std::string title)
    : sessionId_(std::move(sessionId)), title_(std::move(title)) {
    // Reads sessionId_ because the parameter was moved from above. directory_ has to be set before
    // writeSummary(), which builds its paths from it.
    directory_ = recordsHome + "/.grok/sessions/" + projectFolder(cwd) + "/" + sessionId_;
    makeFolders(directory_);
    file_ = std::fopen((directory_ + "/chat_history.jsonl").c_str(), "a");
    // Gives the session a summary before its first message.
    writeSummary();
}

GrokRecord::~GrokRecord() {
    if (file_)
        std::fclose(file_);
}

// Percent-encodes the directory so that the whole path fits in one folder name: "/home/me/my app"
// becomes "%2Fhome%2Fme%2Fmy%20app". As "%" itself turns into "%25", different directories never
// share a name.
std::string GrokRecord::projectFolder(const std::string& cwd) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters for bytes above 0x7F: a negative char would index outside hex. An
    // "é" in UTF-8, bytes C3 A9, gives "%C3%A9".
    for (unsigned char c : cwd) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high four bits pick the first digit and the low four the second: "/" is 0x2F, so
            // digits 2 and F.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

// Translates the two tool names that are spelled differently in this format; others pass through
// unchanged.
std::string GrokRecord::toolName(const std::string& name) {
    if (name == "AskUserQuestion")
        return "ask_user_question";
    if (name == "ExitPlanMode")
        return "exit_plan_mode";
    return name;
}

void GrokRecord::write(PanexJSON::Object record) {
    // With no history file the summary is not refreshed either, so it keeps its earlier activity
    // time.
    if (!file_)
        return;
    std::string line = PanexJSON(std::move(record)).serialized();
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    writeSummary();
}

void GrokRecord::writeSummary() {
    // Written whole to a sibling and renamed, as Grok replaces it.
    std::string text = PanexJSON(PanexJSON::Object{{"generated_title", title_},
                                                   {"head_branch", "main"},
                                                   {"current_model_id", "grok-sim"},
                                                   {"reasoning_effort", "medium"},
                                                   {"last_active_at", nowISO()}})
                           .serialized();
    // The temporary file lies in the same folder, so the rename stays on one file system and a
    // reader finds either the old summary or the new one, not a half-written one. If it cannot be
    // opened, the previous summary stays.
    std::string temporary = directory_ + "/.summary.json.tmp";
    if (std::FILE* f = std::fopen(temporary.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::rename(temporary.c_str(), (directory_ + "/summary.json").c_str());
    }
}

void GrokRecord::user(const std::string& text) {
    write({{"type", "user"}, {"content", text}});
}

void GrokRecord::assistantText(const std::string& text) {
    write({{"type", "assistant"}, {"content", text}});
}

// Only the "Error: " prefix sets this apart from a normal reply; there is no flag as in the Claude
// record.
void GrokRecord::apiError(const std::string& message) {
    write({{"type", "assistant"}, {"content", "Error: " + message}});
}

std::string GrokRecord::toolUse(const std::string& name, const PanexJSON& input) {
    // The counter goes up before use, so successive calls on this object get different ids.
    std::string id = "call_" + std::to_string(++calls_);
    // The arguments are stored as a string of JSON, not as a nested object, so a reader has to
    // parse them a second time.
    PanexJSON::Object function{{"name", toolName(name)}, {"arguments", input.serialized()}};
    PanexJSON::Object call{{"id", id}, {"type", "function"}, {"function", PanexJSON(function)}};
    write({{"type", "assistant"},
           {"content", ""},
           {"tool_calls", PanexJSON(PanexJSON::Array{PanexJSON(call)})}});
    return id;
}

// toolUseId should be the id toolUse() returned, since tool_call_id is the only link from this
// line to its call.
void GrokRecord::toolResult(const std::string& toolUseId, const std::string& content,
                            bool isError) {
    write({{"type", "tool_result"},
           {"tool_call_id", toolUseId},
           {"content", content},
           {"is_error", isError}});
}

} // namespace panexsim
