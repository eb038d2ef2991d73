/*
 * Keeps a session as a tree of JSON lines in one file opened for appending. The constructor picks
 * the path, makes the folders and writes the header; after that the public methods build a JSON
 * body and pass it, mostly through message(), to write(), which numbers it, links it to the
 * current leaf and becomes the new leaf itself. Moving the leaf between two writes is therefore
 * all that a branch takes.
 */
#include "PiRecord.hpp"

#include "ClaudeRecord.hpp"
#include "RecordFiles.hpp"

namespace panexsim {

using panex::PanexJSON;

// Drops one leading separator, then turns the remaining slashes, backslashes and colons into
// dashes: "/home/u/app" gives "--home-u-app--", and an empty cwd gives "----".
std::string PiRecord::folderName(const std::string& cwd) {
    std::string rest = cwd;
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\'))
        rest.erase(0, 1);
    for (auto& c : rest) {
        if (c == '/' || c == '\\' || c == ':')
            c = '-';
    }
    return "--" + rest + "--";
}

PiRecord::PiRecord(const std::string& recordsHome, const std::string& cwd, std::string sessionId,
                   const std::string& file)
    : sessionId_(std::move(sessionId)) {
    if (!file.empty()) {
        makeFolders(file.substr(0, file.rfind('/')));
        path_ = file;
    } else {
        std::string dir = recordsHome + "/.pi/agent/sessions/" + folderName(cwd);
        makeFolders(dir);
        std::string stamp = nowISOWithMilliseconds();
        // The time becomes part of a file name, so "03:04:05.678Z" is written as "03-04-05-678Z".
        for (auto& c : stamp) {
            if (c == ':' || c == '.')
                c = '-';
        }
        path_ = dir + "/" + stamp + "_" + sessionId_ + ".jsonl";
    }
    file_ = std::fopen(path_.c_str(), "a");
    std::string header = PanexJSON::object({{"type", "session"},
                                            {"version", 3},
                                            {"id", sessionId_},
                                            {"timestamp", nowISOWithMilliseconds()},
                                            {"cwd", cwd}})
                             .serialized();
    // When the open failed, file_ stays null and the session goes on without a file.
    if (file_) {
        std::fprintf(file_, "%s\n", header.c_str());
        std::fflush(file_);
    }
}

PiRecord::~PiRecord() {
    if (file_)
        std::fclose(file_);
}

// The id and the leaf advance even without a file, so leaf() and the call ids work the same either
// way. An empty leaf gives a null parentId, which marks a root.
void PiRecord::write(PanexJSON::Object record) {
    std::string id = "r" + std::to_string(++counter_);
    record["id"] = id;
    record["parentId"] = leaf_.empty() ? PanexJSON(nullptr) : PanexJSON(leaf_);
    record["timestamp"] = nowISOWithMilliseconds();
    leaf_ = id;
    if (!file_)
        return;
    std::string text = PanexJSON(std::move(record)).serialized();
    std::fprintf(file_, "%s\n", text.c_str());
    std::fflush(file_);
}

void PiRecord::message(PanexJSON message) {
    write({{"type", "message"}, {"message", std::move(message)}});
}

void PiRecord::modelChange(const std::string& model) {
    model_ = model;
    write({{"type", "model_change"}, {"provider", "sim"}, {"modelId", model}});
}

void PiRecord::user(const std::string& text) {
    message(PanexJSON::object(
        {{"role", "user"},
         {"content", PanexJSON::array({PanexJSON::object({{"type", "text"}, {"text", text}})})}}));
}

void PiRecord::assistantText(const std::string& text, const std::string& stopReason) {
    PanexJSON::Object body{
        {"role", "assistant"},
        {"model", model_},
        {"content", PanexJSON::array({PanexJSON::object({{"type", "text"}, {"text", text}})})},
        {"usage",
         PanexJSON::object({{"input", 1200}, {"output", 80}, {"cacheRead", 0}, {"cacheWrite", 0}})},
        {"stopReason", stopReason}};
    // A failed request carries its message twice, as the text content and as errorMessage.
    if (stopReason == "error")
        body["errorMessage"] = text;
    message(PanexJSON(std::move(body)));
}

std::string PiRecord::toolCall(const std::string& name, const PanexJSON& arguments) {
    // write() increments counter_ before using it, so the + 1 gives the call the number of the
    // record that holds it: with counter_ at 4, "call_5" sits in record "r5".
    std::string id = "call_" + std::to_string(counter_ + 1);
    message(PanexJSON::object(
        {{"role", "assistant"},
         {"model", model_},
         {"content",
          PanexJSON::array({PanexJSON::object(
              {{"type", "toolCall"}, {"id", id}, {"name", name}, {"arguments", arguments}})})},
         {"stopReason", "toolUse"}}));
    return id;
}

void PiRecord::toolResult(const std::string& callId, const std::string& name,
                          const std::string& text, bool isError) {
    message(PanexJSON::object(
        {{"role", "toolResult"},
         {"toolCallId", callId},
         {"toolName", name},
         {"content", PanexJSON::array({PanexJSON::object({{"type", "text"}, {"text", text}})})},
         {"isError", isError}}));
}

} // namespace panexsim
