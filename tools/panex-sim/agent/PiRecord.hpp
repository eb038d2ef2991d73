#pragma once
// Writes a pi session file: a header line, then one record per line, each naming its parent so
// that the file is a tree. Records go under
// home/.pi/agent/sessions/--<cwd with "/" as "-">--/<time>_<session id>.jsonl and are flushed as
// the scripted agent goes.

#include "panexkit/PanexJSON.hpp"

#include <cstdio>
#include <string>

namespace panexsim {

class PiRecord {
public:
    /// A session under pi's sessions folder, or in `file` when one is given (pi started with the
    /// path of its session).
    PiRecord(const std::string& recordsHome, const std::string& cwd, std::string sessionId,
             const std::string& file = "");
    ~PiRecord();
    PiRecord(const PiRecord&) = delete;
    PiRecord& operator=(const PiRecord&) = delete;

    const std::string& path() const { return path_; }
    const std::string& sessionId() const { return sessionId_; }
    /// The id of the last record written (the branch leaf).
    const std::string& leaf() const { return leaf_; }

    void modelChange(const std::string& model);
    void user(const std::string& text);
    void assistantText(const std::string& text, const std::string& stopReason);
    /// Writes an assistant tool call; returns its id.
    std::string toolCall(const std::string& name, const panex::PanexJSON& arguments);
    void toolResult(const std::string& callId, const std::string& name, const std::string& text,
                    bool isError);
    /// The next record hangs under `parent` instead of the leaf: a new branch.
    void branchFrom(const std::string& parent) { leaf_ = parent; }

    /// The session folder name for a working directory.
    static std::string folderName(const std::string& cwd);

private:
    void write(panex::PanexJSON::Object record);
    void message(panex::PanexJSON message);

    std::string path_;
    std::string sessionId_;
    std::string model_ = "sim-model";
    std::string leaf_;
    int counter_ = 0;
    std::FILE* file_ = nullptr;
};

} // namespace panexsim
