/*
 * Builds what an agent needs at start-up to use the editor shim as its editor. startup turns the
 * launch's token, pane and socket paths into settings text through settingsJSON, writes that text
 * to a new file and returns arguments naming the file. settingsJSON takes the executable path as
 * it comes, so a caller whose path may hold white space passes it through executablePathForEditor
 * first. No state is kept in memory between calls; what lasts is on disk.
 */
#include "core/editor/PromptEditorLaunch.hpp"

#include "agentkit/JSONCoding.hpp"
#include "core/editor/ExactPromptEditors.hpp"
#include "platform/Files.hpp"
#include "platform/Random.hpp"
#include "platform/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tolvan {
namespace {

// Tests Unicode white space by code point, so a no-break space counts as much as a plain one.
// U8_NEXT moves i past each code point and sets c negative for ill-formed bytes, which are skipped
// and never count as white space.
bool hasWhiteSpace(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t length = std::int32_t(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c))
            return true;
    }
    return false;
}

JSON strings(const std::vector<std::string>& items) {
    JSON::Array out;
    for (const std::string& item : items)
        out.emplace_back(item);
    return out;
}

std::vector<std::string> stringList(const JSON::Object& o, std::string_view key) {
    std::vector<std::string> out;
    for (const JSON& item : coding::requiredArray(o, key))
        out.push_back(coding::string(item, key));
    return out;
}

} // namespace

JSON PromptEditorStartup::encode() const {
    return JSON::object(
        {{"args", strings(args)}, {"scopes", strings(scopes)}, {"launchID", launchID}});
}

PromptEditorStartup PromptEditorStartup::decode(const JSON& json) {
    const JSON::Object& o = coding::object(json, "a prompt editor startup");
    return {stringList(o, "args"), stringList(o, "scopes"), coding::requiredString(o, "launchID")};
}

// No quoting is added: "/opt/tolvand" gives "/opt/tolvand editor", which splits into the program
// and its one argument only while the path itself has no white space.
std::string PromptEditorLaunch::editorCommand(const std::string& executablePath) {
    return executablePath + " editor";
}

std::string PromptEditorLaunch::executablePathForEditor(const std::string& executablePath) {
    if (!hasWhiteSpace(executablePath))
        return executablePath;
    // A random name, and a mkdir that fails if anything already has it, make sure the link goes
    // into a folder this call created.
    std::string folder = "/tmp/tolvan-editor-" + randomUUID();
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw ExactPromptEditorError(ExactPromptEditorError::Code::missing);
    std::string link = folder + "/tolvand";
    if (::symlink(executablePath.c_str(), link.c_str()) != 0) {
        // Kept before rmdir, which may overwrite errno; the exception must report why symlink
        // failed.
        int error = errno;
        ::rmdir(folder.c_str());
        throw std::system_error(error, std::generic_category(), "symlink " + link);
    }
    return link;
}

std::string PromptEditorLaunch::settingsJSON(const std::string& launchID, const std::string& pane,
                                             const std::string& daemonSocketPath,
                                             const std::string& panexSocketPath,
                                             const std::string& executablePath) {
    // The writer would quietly replace invalid UTF-8; a path changed that way would point
    // elsewhere, so such settings are refused instead.
    for (const std::string* text :
         {&launchID, &pane, &daemonSocketPath, &panexSocketPath, &executablePath})
        if (!text::isValidUTF8(*text))
            throw ExactPromptEditorError(ExactPromptEditorError::Code::conflict);
    std::string editor = editorCommand(executablePath);
    JSON env = JSON::object({{"EDITOR", editor},
                             {"VISUAL", editor},
                             {"TOLVAN_EDITOR_SOCKET", daemonSocketPath},
                             {"TOLVAN_EDITOR_TOKEN", launchID},
                             {"TOLVAN_EDITOR_PANE", pane},
                             {"TOLVAN_EDITOR_PANEX_SOCKET", panexSocketPath}});
    return JSON::object({{"env", env}}).serialized();
}

PromptEditorStartup PromptEditorLaunch::startup(const std::string& launchID,
                                                const std::string& pane,
                                                const std::string& daemonSocketPath,
                                                const std::string& panexSocketPath,
                                                const std::string& executablePath,
                                                const std::string& settingsDirectory) {
    std::string settings =
        settingsJSON(launchID, pane, daemonSocketPath, panexSocketPath, executablePath);
    // The file's name is not the token: the command line shows the name.
    std::string path = settingsDirectory + "/settings-" + randomUUID() + ".json";
    // Written before the startup is returned, so the path in args names a finished file; a failed
    // write throws and no startup comes back.
    writePrivateFileAtomically(path, settings);
    return PromptEditorStartup{{"--settings", path}, {"env"}, launchID};
}

} // namespace tolvan
