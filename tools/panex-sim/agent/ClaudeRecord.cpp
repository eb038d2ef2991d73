/*
 * Builds Claude-style session records and appends them to a per-session file. The public methods
 * each shape one message, or two for a slash command or an interrupted tool call, and pass it to
 * write(), which adds the shared fields and puts it on disk. Records form a chain through
 * lastUuid_: each names the one before it as its parent, so call order is the conversation order.
 * A tool call and its answer are tied by the id that toolUse() returns and the caller hands back
 * to toolResult() or interrupted().
 */
#include "ClaudeRecord.hpp"
#include "RecordFiles.hpp"

#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace panexsim {

using panex::PanexJSON;

std::string randomUUID() {
    std::random_device rd;
    // Two 32-bit draws fill the 64-bit seed, and the process id is mixed into its low bits. The
    // generator is rebuilt on every call, so no state is shared between calls.
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                        static_cast<std::uint64_t>(getpid()));
    std::uint64_t a = gen(), b = gen();
    // Clears bits 12 to 15 and sets them to 4, so the third group always starts with the version
    // digit: a low half of 1234abcd becomes 12344bcd, printed as 1234-4bcd.
    a = (a & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
    // Forces the top two bits to binary 10, the UUID variant, so the fourth group starts with 8,
    // 9, a or b.
    b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    // The text takes 36 characters and a terminator, so 40 bytes hold it.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx",
                  static_cast<unsigned long long>(a >> 32),
                  static_cast<unsigned long long>((a >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(a & 0xFFFF),
                  static_cast<unsigned long long>(b >> 48),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

std::string ClaudeRecord::projectFolder(const std::string& cwd) {
    std::string out = cwd;
    for (auto& c : out) {
        // "/home/me/my_app.v2" becomes "-home-me-my-app-v2". The mapping cannot be reversed:
        // "/a/b" and "/a.b" both give "-a-b", and then only the session id in the file name keeps
        // their records apart.
        if (c == '/' || c == '.' || c == '_')
            c = '-';
    }
    return out;
}

ClaudeRecord::ClaudeRecord(const std::string& recordsHome, const std::string& cwd,
                           std::string sessionId)
    : cwd_(cwd), sessionId_(std::move(sessionId)) {
    std::string dir = recordsHome + "/.claude/projects/" + projectFolder(cwd);
    makeFolders(dir);
    // Uses the member, since the sessionId parameter has already been moved from.
    path_ = dir + "/" + sessionId_ + ".jsonl";
    // Appending keeps the lines of an earlier run with the same session id. The file is readable
    // by its owner only, and the descriptor is closed across exec. If opening fails, file_ stays
    // null and path() still gives the intended name.
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0)
        file_ = fdopen(fd, "a");
}

ClaudeRecord::~ClaudeRecord() {
    if (file_)
        std::fclose(file_);
}

// Completes a record with the fields common to all and appends it as one line. These assignments
// replace any value a caller put under the same key.
void ClaudeRecord::write(PanexJSON::Object record) {
    std::string uuid = randomUUID();
    // Must read lastUuid_ before it is overwritten below, or the record would become its own
    // parent. The first record has no predecessor and gets null.
    record["parentUuid"] = lastUuid_.empty() ? PanexJSON(nullptr) : PanexJSON(lastUuid_);
    record["isSidechain"] = false;
    record["userType"] = "external";
    record["cwd"] = cwd_;
    record["sessionId"] = sessionId_;
    record["version"] = "2.0.0-panex-sim";
    record["gitBranch"] = "";
    record["uuid"] = uuid;
    record["timestamp"] = nowISOWithMilliseconds();
    // The chain moves on even when there is no file to write to.
    lastUuid_ = uuid;
    if (!file_)
        return;
    std::string line = PanexJSON(std::move(record)).serialized() + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    // Flushing after each line lets a reader following the file see the record at once, not when
    // the buffer fills.
    std::fflush(file_);
}

// Wraps content blocks in the envelope that text, errors and tool calls share. The token counts
// are fixed, and the id takes the UUID's first group, eight hex digits.
PanexJSON ClaudeRecord::assistantMessage(PanexJSON::Array content) {
    return PanexJSON::object(
        {{"id", "msg_" + randomUUID().substr(0, 8)},
         {"type", "message"},
         {"role", "assistant"},
         {"model", "claude-panex-sim"},
         {"content", content},
         {"stop_reason", nullptr},
         {"usage", PanexJSON::object({{"input_tokens", 10}, {"output_tokens", 10}})}});
}

void ClaudeRecord::user(const std::string& text) {
    write(
        {{"type", "user"}, {"message", PanexJSON::object({{"role", "user"}, {"content", text}})}});
}

void ClaudeRecord::assistantText(const std::string& text) {
    write({{"type", "assistant"},
           {"message", assistantMessage({PanexJSON::object({{"type", "text"}, {"text", text}})})}});
}

// An error is an ordinary assistant text; the flag that marks it sits on the record, beside the
// message and not inside it.
void ClaudeRecord::apiError(const std::string& message) {
    write({{"type", "assistant"},
           {"isApiErrorMessage", true},
           {"message", assistantMessage({PanexJSON::object(
                           {{"type", "text"}, {"text", "API Error: " + message}})})}});
}

std::string ClaudeRecord::toolUse(const std::string& name, const PanexJSON& input) {
    // Joins the first groups of two UUIDs into 16 hex digits.
    std::string id = "toolu_" + randomUUID().substr(0, 8) + randomUUID().substr(0, 8);
    write(
        {{"type", "assistant"},
         {"message", assistantMessage({PanexJSON::object(
                         {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}})})}});
    return id;
}

// The result goes out as a user record and holds the content twice: in the tool_result block and
// in toolUseResult at the top level.
void ClaudeRecord::toolResult(const std::string& toolUseId, const std::string& content,
                              bool isError) {
    write({{"type", "user"},
           {"message",
            PanexJSON::object(
                {{"role", "user"},
                 {"content", PanexJSON::array({PanexJSON::object({{"type", "tool_result"},
                                                                  {"tool_use_id", toolUseId},
                                                                  {"content", content},
                                                                  {"is_error", isError}})})}})},
           {"toolUseResult", content}});
}

void ClaudeRecord::userWithSelection(const std::string& text, const std::string& selection) {
    // The selection comes first and the typed prompt second, as separate blocks. The file name and
    // line range are fixed, whatever the selection holds.
    PanexJSON::Array content{
        PanexJSON::object({{"type", "text"},
                           {"text", "<ide_selection>The user selected the lines 1 to 3 from " +
                                        cwd_ + "/notes.md:\n" + selection +
                                        "\n\nThis may or may not be related to the current "
                                        "task.</ide_selection>"}}),
        PanexJSON::object({{"type", "text"}, {"text", text}})};
    write({{"type", "user"},
           {"message", PanexJSON::object({{"role", "user"}, {"content", content}})}});
}

void ClaudeRecord::localCommand(const std::string& name, const std::string& args,
                                const std::string& output) {
    // Drops one leading slash, so "/clear" and "clear" both give "clear" and the tag below adds
    // the slash back exactly once. An empty name stays empty.
    std::string bare = name.rfind('/', 0) == 0 ? name.substr(1) : name;
    write(
        {{"type", "user"},
         {"message", PanexJSON::object(
                         {{"role", "user"},
                          {"content", "<command-name>/" + bare +
                                          "</command-name>\n            <command-message>" + bare +
                                          "</command-message>\n            "
                                          "<command-args>" +
                                          args + "</command-args>"}})}});
    write({{"type", "user"},
           {"message", PanexJSON::object({{"role", "user"},
                                          {"content", "<local-command-stdout>" + output +
                                                          "</local-command-stdout>"}})}});
}

void ClaudeRecord::interrupted(const std::string& toolUseId) {
    if (!toolUseId.empty()) {
        // Answers the open call with an error result first, so the marker that follows it does not
        // leave the tool_use without a result.
        toolResult(toolUseId, "[Request interrupted by user for tool use]", true);
        write({{"type", "user"},
               {"message",
                PanexJSON::object(
                    {{"role", "user"},
                     {"content",
                      PanexJSON::array({PanexJSON::object(
                          {{"type", "text"},
                           {"text", "[Request interrupted by user for tool use]"}})})}})}});
        // Without this return a second marker, the one for a turn with no running tool, would
        // follow.
        return;
    }
    write({{"type", "user"},
           {"message",
            PanexJSON::object({{"role", "user"},
                               {"content", PanexJSON::array({PanexJSON::object(
                                               {{"type", "text"},
                                                {"text", "[Request interrupted by user]"}})})}})}});
}

} // namespace panexsim
